/* The SSD1306 as the driver sets it up: what differs from one controller to another.
 * Included through OLED_controller.h, by the driver alone. */
#ifndef OLED_SSD1306_H
#define OLED_SSD1306_H

#include "OLED_commands.h"

/* 128 columns of RAM, as many as the glass has: the panel's left edge is column 0. */
#define OLED_RAM_COLUMNS 128
#define OLED_CONTROLLER_COLUMN_OFFSET 0

/* The glass's supply is the charge pump, off after reset. */
#define OLED_CMD_SUPPLY OLED_CMD_CHARGE_PUMP
#define OLED_SUPPLY_ON OLED_CHARGE_PUMP_ON
#define OLED_SUPPLY_ON_AFTER_RESET 0

/* Horizontal addressing, in the power-up sequence before page 0 and the first column:
 * a frame's pages follow one another in RAM without a wrap at the page's end. */
#define OLED_ADDRESSING_COMMANDS OLED_CMD_SET_ADDRESSING_MODE, OLED_ADDRESSING_HORIZONTAL,

/* What the panel may hold that the power-up sequence leaves at the reset values, sent
 * before it when the panel is set up again. First display off as many times as a
 * command has arguments at most (six, horizontal scroll set-up): a command still
 * waiting for arguments, from a stray or half-sent write, takes them, and every later
 * byte arrives as the command it is. Then scrolling off and the whole RAM as the
 * column and page windows. */
#define OLED_RESET_VALUE_COMMANDS                                                                                   \
    OLED_CMD_DISPLAY_OFF, OLED_CMD_DISPLAY_OFF, OLED_CMD_DISPLAY_OFF, OLED_CMD_DISPLAY_OFF, OLED_CMD_DISPLAY_OFF,   \
        OLED_CMD_DISPLAY_OFF, OLED_CMD_SCROLL_OFF, OLED_CMD_SET_COLUMN_WINDOW, OLED_COLUMN_FIRST, OLED_COLUMN_LAST, \
        OLED_CMD_SET_PAGE_WINDOW, OLED_PAGE_FIRST, OLED_PAGE_LAST

#endif
