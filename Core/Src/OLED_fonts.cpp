/* The built-in fonts. */
#include "OLED_fonts.h"

#ifdef OLED_INCLUDE_FONT_6x8
static const uint16_t Font6x8[95 * 8] = {};
FontDef Font_6x8 = {6, 8, Font6x8};
#endif

#ifdef OLED_INCLUDE_FONT_7x10
static const uint16_t Font7x10[95 * 10] = {};
FontDef Font_7x10 = {7, 10, Font7x10};
#endif

#ifdef OLED_INCLUDE_FONT_11x18
static const uint16_t Font11x18[95 * 18] = {};
FontDef Font_11x18 = {11, 18, Font11x18};
#endif

#ifdef OLED_INCLUDE_FONT_16x26
static const uint16_t Font16x26[95 * 26] = {};
FontDef Font_16x26 = {16, 26, Font16x26};
#endif
