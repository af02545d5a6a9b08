/* Command bytes of the SSD1306 and the SH1106 that the driver sends, and the arguments
 * it gives them. Commands that take arguments get them as further command bytes, each
 * its own command write. The SH1106 knows the SSD1306's fundamental and hardware
 * commands with the same bytes, but none of its addressing-mode, window, scrolling or
 * charge-pump commands: it has page addressing only and a DC-DC converter of its own. */
#ifndef OLED_COMMANDS_H
#define OLED_COMMANDS_H

/* Control byte before the bytes of a transaction: Co = 0, D/C# selects command (0)
 * or display data (1). */
#define OLED_CONTROL_COMMAND 0x00
#define OLED_CONTROL_DATA 0x40

/* Fundamental commands */
#define OLED_CMD_SET_CONTRAST 0x81       /* + contrast 0..255 */
#define OLED_CMD_DISPLAY_FOLLOW_RAM 0xA4 /* entire display on: resume (A5 lights every pixel) */
#define OLED_CMD_NORMAL_DISPLAY 0xA6
#define OLED_CMD_INVERSE_DISPLAY 0xA7
#define OLED_CMD_DISPLAY_OFF 0xAE /* sleep */
#define OLED_CMD_DISPLAY_ON 0xAF
#define OLED_CMD_SCROLL_OFF 0x2E

/* Addressing */
#define OLED_CMD_SET_LOWER_COLUMN 0x00  /* + low nibble of the start column */
#define OLED_CMD_SET_HIGHER_COLUMN 0x10 /* + high nibble of the start column */
#define OLED_CMD_SET_ADDRESSING_MODE 0x20
#define OLED_ADDRESSING_HORIZONTAL 0x00
#define OLED_CMD_SET_PAGE_START 0xB0    /* + page 0..7 */
#define OLED_CMD_SET_COLUMN_WINDOW 0x21 /* horizontal and vertical modes: first, last column */
#define OLED_COLUMN_FIRST 0x00
#define OLED_COLUMN_LAST 0x7F
#define OLED_CMD_SET_PAGE_WINDOW 0x22 /* horizontal and vertical modes: first, last page */
#define OLED_PAGE_FIRST 0x00
#define OLED_PAGE_LAST 0x07

/* Hardware configuration */
#define OLED_CMD_SET_START_LINE 0x40     /* + line 0..63 */
#define OLED_CMD_SEGMENT_NORMAL 0xA0     /* column 0 drives segment 0 */
#define OLED_CMD_SEGMENT_REMAP 0xA1      /* the last column drives segment 0 */
#define OLED_CMD_SET_MULTIPLEX 0xA8      /* + ratio - 1 */
#define OLED_CMD_COM_SCAN_NORMAL 0xC0    /* scan from COM0 up */
#define OLED_CMD_COM_SCAN_REMAPPED 0xC8  /* scan from the last COM down to COM0 */
#define OLED_CMD_SET_DISPLAY_OFFSET 0xD3 /* + offset 0..63 */
#define OLED_DISPLAY_OFFSET_NONE 0x00
#define OLED_CMD_SET_COM_PINS 0xDA
#define OLED_COM_PINS_SEQUENTIAL 0x02  /* sequential configuration (32-row panels) */
#define OLED_COM_PINS_ALTERNATIVE 0x12 /* alternative configuration, no left/right remap */

/* Timing and driving */
#define OLED_CMD_SET_CLOCK 0xD5 /* + oscillator frequency << 4 | divide ratio - 1 */
#define OLED_CLOCK_FASTEST_DIVIDE_1 0xF0
#define OLED_CMD_SET_PRECHARGE 0xD9 /* + phase 2 << 4 | phase 1, in display clocks */
#define OLED_PRECHARGE_2_2 0x22
#define OLED_CMD_SET_VCOMH 0xDB
#define OLED_VCOMH_077_VCC 0x20
#define OLED_CMD_CHARGE_PUMP 0x8D /* SSD1306 */
#define OLED_CHARGE_PUMP_ON 0x14
#define OLED_CMD_DC_DC 0xAD /* SH1106 */
#define OLED_DC_DC_ON 0x8B
#define OLED_CMD_PUMP_VOLTAGE_8_0V 0x32     /* SH1106: 30..33 select 6.4, 7.4, 8.0, 9.0 V; 8.0 V at reset */
#define OLED_CMD_END_READ_MODIFY_WRITE 0xEE /* SH1106: leaves the mode that E0 starts */

#define OLED_CONTRAST_RESET 0x7F /* the controller's own after a reset */
#define OLED_CONTRAST_MAX 0xFF

#endif
