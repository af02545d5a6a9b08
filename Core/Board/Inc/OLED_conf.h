/* Display configuration: bus, address, controller, panel size and mounting, the
 * update and refresh options, and the fonts built in.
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

/* The panel's controller and its place in the controller's RAM default in the library
 * (OLED.h and the controller's description), so that a project's own OLED_conf.h may
 * leave them out too; a definition here or a compile definition chooses.
 * OLED_CONTROLLER: OLED_SSD1306, this board's, or OLED_SH1106 of the 1.3" modules
 * (132-column RAM, page addressing only, a DC-DC converter in place of the charge pump).
 * OLED_COLUMN_OFFSET: the RAM column of the panel's left edge, 0 on the SSD1306 and 2 on
 * the SH1106, whose 132 columns drive a 128-column glass from column 2. */

#ifndef OLED_WIDTH
#define OLED_WIDTH 128
#endif
/* 64 or 32 rows: the multiplex ratio and the COM pin configuration follow. */
#ifndef OLED_HEIGHT
#define OLED_HEIGHT 64
#endif
#ifndef OLED_BUFFER_SIZE
#define OLED_BUFFER_SIZE (OLED_WIDTH * OLED_HEIGHT / 8)
#endif

/* 1: the controller turns the picture 180 degrees (segment remap and COM scan
 * direction), for a panel mounted upside down. The frame buffer stays as it is. */
#ifndef OLED_FLIP
#define OLED_FLIP 0
#endif

/* 1: OLED_UpdateChangedPages, which sends only the pages that differ from what the
 * panel last received; it keeps a copy of that, OLED_BUFFER_SIZE bytes of RAM. */
#ifndef OLED_UPDATE_CHANGED_PAGES
#define OLED_UPDATE_CHANGED_PAGES 0
#endif

/* n > 0: every n-th frame the set-up goes to the panel again before the frame, with
 * the display left on, so that a panel whose supply was cut between two frames, which
 * no failed write reports, shows the picture again within n frames. 0: off. */
#ifndef OLED_REFRESH_FRAMES
#define OLED_REFRESH_FRAMES 0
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
