/* Fonts indexed by Unicode code point, and UTF-8 text drawn in them.
 *
 * A font's source and header come from Tools/fontgen (oled_add_font in CMake); its
 * header includes this one. The writers overload those of the built-in fonts, so text
 * is written the same way in both: OLED_WriteString("Grüße", Font_Unifont, WHITE). */
#ifndef OLED_UTF8_H
#define OLED_UTF8_H

#include <stdint.h>

#include "OLED.h"

/* What a malformed UTF-8 sequence decodes to, and what a font draws for a code point
 * it lacks. */
#define OLED_REPLACEMENT_CHARACTER 0xFFFDU

/* Count code points from FirstCode on, whose glyphs are Count consecutive glyphs of the
 * font from FirstGlyph on. */
typedef struct {
    uint32_t FirstCode;
    uint16_t Count;
    uint16_t FirstGlyph;
} UnicodeRange;

/* A bitmap font indexed by code point. Glyphs are in the built-in fonts' row format:
 * FontHeight row words each, top row first, bit 15 the leftmost column; glyph g starts
 * at data[g * FontHeight]. The ranges are sorted by FirstCode and do not overlap. */
typedef struct {
    uint8_t FontWidth;     /* every glyph's width; the widest where Widths is given */
    uint8_t FontHeight;    /* every glyph's height */
    const uint16_t* data;  /* the glyphs */
    const uint8_t* Widths; /* each glyph's width, 1..16; null when all are FontWidth */
    const UnicodeRange* Ranges;
    uint16_t RangeCount;
    uint16_t Replacement; /* the glyph drawn for a code point the font lacks */
} UnicodeFontDef;

/* The code point at *str, and *str moved past its sequence. 0 at the terminator, which
 * *str stays on. A malformed sequence gives OLED_REPLACEMENT_CHARACTER and moves on by
 * its longest valid beginning, at least one byte (one replacement for each, as Unicode
 * recommends): overlong forms, surrogates and code points above U+10FFFF included.
 * Never reads past the terminator. */
uint32_t OLED_DecodeUTF8(const char** str);

/* One code point (not a byte: U'é' or 0xE9) at the cursor in its glyph, or in the
 * replacement glyph when the font lacks it; the cursor moves right by the glyph's
 * width. Returns the code point, or 0 when it was refused: a control character (U+0000
 * to U+001F, U+007F to U+009F) or a cell that would not fit on the panel; nothing is
 * drawn then and the cursor stays. */
uint32_t OLED_WriteChar(uint32_t code, const UnicodeFontDef& Font, OLED_Color color);

/* A zero-terminated UTF-8 string at the cursor, one code point after the other as
 * OLED_WriteChar draws them, malformed sequences as the replacement glyph. Returns 0
 * when the whole string was written, otherwise the code point it stopped at (U+FFFD
 * for a malformed sequence): the characters before it stay drawn and the cursor stands
 * right behind them. A null string is an empty one. */
uint32_t OLED_WriteString(const char* str, const UnicodeFontDef& Font, OLED_Color color);

/* Pixels OLED_WriteString moves the cursor for str on a panel wide enough: up to the
 * terminator or the first control character; 65535 for anything wider, 0 for null. */
uint16_t OLED_StringWidth(const char* str, const UnicodeFontDef& Font);

#endif
