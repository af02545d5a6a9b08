/* Display configuration: bus, address, panel size and the fonts built in.
 *
 * Each setting is a default: a compile definition of the same name (-D, or CONFIG in
 * oled_add_firmware) takes its place. A project's own OLED_conf.h, found before this
 * one on the include path, replaces the file as a whole. */
#ifndef OLED_CONF_H
#define OLED_CONF_H

#ifndef OLED_I2C_PORT
#define OLED_I2C_PORT hi2c1
#endif
#ifndef OLED_I2C_ADDR
#define OLED_I2C_ADDR (0x3C << 1)
#endif

#ifndef OLED_WIDTH
#define OLED_WIDTH 128
#endif
#ifndef OLED_HEIGHT
#define OLED_HEIGHT 64
#endif
#ifndef OLED_BUFFER_SIZE
#define OLED_BUFFER_SIZE (OLED_WIDTH * OLED_HEIGHT / 8)
#endif

/* A font left out costs no flash; defining OLED_NO_FONT_<size> leaves it out here. */
#ifndef OLED_NO_FONT_6x8
#define OLED_INCLUDE_FONT_6x8
#endif
#ifndef OLED_NO_FONT_7x10
#define OLED_INCLUDE_FONT_7x10
#endif
#ifndef OLED_NO_FONT_11x18
#define OLED_INCLUDE_FONT_11x18
#endif
#ifndef OLED_NO_FONT_16x26
#define OLED_INCLUDE_FONT_16x26
#endif

#endif
