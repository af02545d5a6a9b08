/* Display configuration: bus, address, panel size and the fonts built in. */
#ifndef OLED_CONF_H
#define OLED_CONF_H

#define OLED_I2C_PORT hi2c1
#define OLED_I2C_ADDR (0x3C << 1)

#define OLED_WIDTH 128
#define OLED_HEIGHT 64
#define OLED_BUFFER_SIZE (OLED_WIDTH * OLED_HEIGHT / 8)

#define OLED_INCLUDE_FONT_6x8
#define OLED_INCLUDE_FONT_7x10
#define OLED_INCLUDE_FONT_11x18
#define OLED_INCLUDE_FONT_16x26

#endif
