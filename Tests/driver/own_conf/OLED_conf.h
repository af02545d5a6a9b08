/* A project's own display settings, in place of the board's: another handle, the
 * panel strapped to 0x3D, and one font. */
#ifndef OLED_CONF_H
#define OLED_CONF_H

#define OLED_I2C_PORT hi2c_panel
#define OLED_I2C_ADDR (0x3D << 1)

#define OLED_WIDTH 128
#define OLED_HEIGHT 64
#define OLED_BUFFER_SIZE (OLED_WIDTH * OLED_HEIGHT / 8)

#define OLED_INCLUDE_FONT_7x10

#endif
