/* The description of the controller OLED_CONTROLLER names, for the driver: its RAM
 * columns and the panel's column offset in them, the supply, the addressing set up at
 * power-up and the commands that bring back the reset values before the panel is set
 * up again. A controller is one header of these facts and one line here. */
#ifndef OLED_CONTROLLER_H
#define OLED_CONTROLLER_H

#include "OLED.h"

#if OLED_CONTROLLER == OLED_SSD1306
#include "OLED_ssd1306.h"
#elif OLED_CONTROLLER == OLED_SH1106
#include "OLED_sh1106.h"
#else
#error "OLED_CONTROLLER is OLED_SSD1306 or OLED_SH1106"
/* The build fails here. The driver is still read against a description, so that this
 * error is the only one the compiler reports. */
#include "OLED_ssd1306.h"
#endif

/* Unless the settings place the panel elsewhere in RAM, where the controller's
 * modules have it. */
#ifndef OLED_COLUMN_OFFSET
#define OLED_COLUMN_OFFSET OLED_CONTROLLER_COLUMN_OFFSET
#endif

#endif
