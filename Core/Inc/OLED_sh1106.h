/* The SH1106 of the 1.3" modules as the driver sets it up: what differs from one
 * controller to another. Included through OLED_controller.h, by the driver alone. */
#ifndef OLED_SH1106_H
#define OLED_SH1106_H

#include "OLED_commands.h"

/* 132 columns of RAM for a 128-column glass, which the modules wire to columns 2 to
 * 129: written from column 0, the picture would sit two columns off and two columns
 * of noise would show. */
#define OLED_RAM_COLUMNS 132
#define OLED_CONTROLLER_COLUMN_OFFSET 2

/* The glass's supply is a DC-DC converter, on after reset. It wants the display off
 * while it is switched. */
#define OLED_CMD_SUPPLY OLED_CMD_DC_DC
#define OLED_SUPPLY_ON OLED_DC_DC_ON
#define OLED_SUPPLY_ON_AFTER_RESET 1

/* Page addressing alone, the controller's only mode: no command chooses it. */
#define OLED_ADDRESSING_COMMANDS

/* What the panel may hold that the power-up sequence leaves at the reset values, sent
 * before it when the panel is set up again. Its commands take one argument at most:
 * display off once takes an argument still awaited. It has no scrolling or windows,
 * but a pump voltage and a read-modify-write mode. */
#define OLED_RESET_VALUE_COMMANDS OLED_CMD_DISPLAY_OFF, OLED_CMD_PUMP_VOLTAGE_8_0V, OLED_CMD_END_READ_MODIFY_WRITE

#endif
