/* Monospaced bitmap fonts for the text operations. */
#ifndef OLED_FONTS_H
#define OLED_FONTS_H

#include <stdint.h>

#include "OLED_conf.h"

/* A glyph is FontHeight row words, top row first; bit 15 is the leftmost column.
 * The table holds the 95 glyphs of the codes 32..126 in code order. */
typedef struct {
    const uint8_t FontWidth;
    uint8_t FontHeight;
    const uint16_t* data;
} FontDef;

#ifdef OLED_INCLUDE_FONT_6x8
extern FontDef Font_6x8;
#endif
#ifdef OLED_INCLUDE_FONT_7x10
extern FontDef Font_7x10;
#endif
#ifdef OLED_INCLUDE_FONT_11x18
extern FontDef Font_11x18;
#endif
#ifdef OLED_INCLUDE_FONT_16x26
extern FontDef Font_16x26;
#endif

#endif
