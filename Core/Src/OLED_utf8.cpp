/* UTF-8 text in fonts indexed by code point. */
#include "OLED_utf8.h"

/* The bytes that may follow a lead byte: 10xxxxxx. */
#define UTF8_CONTINUATION_FIRST 0x80
#define UTF8_CONTINUATION_LAST 0xBF
#define UTF8_CONTINUATION_BITS 6

uint32_t OLED_DecodeUTF8(const char** str)
{
    const uint8_t* bytes = (const uint8_t*)*str;
    const uint8_t lead = bytes[0];
    if (lead < 0x80) {
        if (lead != 0) {
            (*str)++;
        }
        return lead;
    }

    /* The well-formed sequences (Unicode, table 3-7): the lead byte gives the length
     * and its payload bits; the second byte's range excludes overlong forms (E0, F0),
     * surrogates (ED) and code points above U+10FFFF (F4). C0, C1 and F5..FF never
     * lead, and a continuation byte never does either. */
    uint8_t length;
    uint32_t code;
    uint8_t second_first = UTF8_CONTINUATION_FIRST;
    uint8_t second_last = UTF8_CONTINUATION_LAST;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1FU;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0FU;
        if (lead == 0xE0) {
            second_first = 0xA0;
        } else if (lead == 0xED) {
            second_last = 0x9F;
        }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07U;
        if (lead == 0xF0) {
            second_first = 0x90;
        } else if (lead == 0xF4) {
            second_last = 0x8F;
        }
    } else {
        (*str)++;
        return OLED_REPLACEMENT_CHARACTER;
    }

    /* A byte is read only after the one before it proved a continuation byte, never
     * the terminator: a sequence cut short by the end stops at it. */
    uint8_t first = second_first;
    uint8_t last = second_last;
    for (uint8_t i = 1; i < length; i++) {
        const uint8_t byte = bytes[i];
        if (byte < first || byte > last) {
            *str += i;
            return OLED_REPLACEMENT_CHARACTER;
        }
        code = (code << UTF8_CONTINUATION_BITS) | (byte & 0x3FU);
        first = UTF8_CONTINUATION_FIRST;
        last = UTF8_CONTINUATION_LAST;
    }
    *str += length;
    return code;
}

/* The control characters, Unicode's category Cc: refused as the built-in fonts refuse
 * the codes below 32 and 127. */
static bool OLED_IsControl(uint32_t code) { return code < 0x20 || (code >= 0x7F && code <= 0x9F); }

/* The glyph of a code point: a binary search of the sorted ranges; the replacement
 * glyph where none holds it. */
static uint16_t OLED_GlyphOf(uint32_t code, const UnicodeFontDef& Font)
{
    uint16_t low = 0;
    uint16_t high = Font.RangeCount;
    while (low < high) {
        const uint16_t middle = (uint16_t)(low + (high - low) / 2);
        const UnicodeRange& range = Font.Ranges[middle];
        if (code < range.FirstCode) {
            high = middle;
        } else if (code - range.FirstCode >= range.Count) {
            low = (uint16_t)(middle + 1);
        } else {
            return (uint16_t)(range.FirstGlyph + (code - range.FirstCode));
        }
    }
    return Font.Replacement;
}

static uint8_t OLED_GlyphWidth(uint16_t glyph, const UnicodeFontDef& Font)
{
    return (Font.Widths != nullptr) ? Font.Widths[glyph] : Font.FontWidth;
}

/* One glyph at the cursor, through the built-in fonts' writer: a table of one glyph is
 * written as its first code, the space. The cell is drawn and the cursor moved when it
 * fits on the panel, as for any character. */
static bool OLED_WriteGlyph(const uint16_t* glyph, uint8_t width, uint8_t height, OLED_Color color)
{
    const FontDef cell = {width, height, glyph};
    return OLED_WriteChar(' ', cell, color) == ' ';
}

uint32_t OLED_WriteChar(uint32_t code, const UnicodeFontDef& Font, OLED_Color color)
{
    if (OLED_IsControl(code)) {
        return 0;
    }
    const uint16_t glyph = OLED_GlyphOf(code, Font);
    if (!OLED_WriteGlyph(&Font.data[(size_t)glyph * Font.FontHeight], OLED_GlyphWidth(glyph, Font), Font.FontHeight,
                         color)) {
        return 0;
    }
    return code;
}

uint32_t OLED_WriteString(const char* str, const UnicodeFontDef& Font, OLED_Color color)
{
    if (str == nullptr) {
        return 0;
    }
    while (true) {
        const uint32_t code = OLED_DecodeUTF8(&str);
        if (code == 0 || OLED_WriteChar(code, Font, color) != code) {
            return code;
        }
    }
}

uint16_t OLED_StringWidth(const char* str, const UnicodeFontDef& Font)
{
    uint32_t width = 0;
    if (str == nullptr) {
        return 0;
    }
    while (true) {
        const uint32_t code = OLED_DecodeUTF8(&str);
        if (code == 0 || OLED_IsControl(code)) {
            return (uint16_t)width;
        }
        width += OLED_GlyphWidth(OLED_GlyphOf(code, Font), Font);
        if (width >= UINT16_MAX) {
            return UINT16_MAX;
        }
    }
}
