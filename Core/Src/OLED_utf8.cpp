/* UTF-8 text in fonts indexed by code point. */
#include "OLED_utf8.h"

/* The bytes that may follow a lead byte: 10xxxxxx, six bits of the code point each. */
#define UTF8_CONTINUATION_FIRST 0x80
#define UTF8_CONTINUATION_LAST 0xBF
#define UTF8_CONTINUATION_BITS 6
#define UTF8_CONTINUATION_PAYLOAD 0x3FU

/* The well-formed sequences of two bytes and more, Unicode's table 3-7: the lead bytes,
 * the length they start, and the range of the second byte, which keeps out overlong
 * forms (after E0, F0), surrogates (after ED) and code points above U+10FFFF (after
 * F4). C0, C1, F5..FF and the continuation bytes lead none. */
typedef struct {
    uint8_t LeadFirst;
    uint8_t LeadLast;
    uint8_t Length;
    uint8_t SecondFirst;
    uint8_t SecondLast;
} OLED_Utf8Form;

static const OLED_Utf8Form OLED_Utf8Forms[] = {
    {0xC2, 0xDF, 2, 0x80, 0xBF}, {0xE0, 0xE0, 3, 0xA0, 0xBF}, {0xE1, 0xEC, 3, 0x80, 0xBF}, {0xED, 0xED, 3, 0x80, 0x9F},
    {0xEE, 0xEF, 3, 0x80, 0xBF}, {0xF0, 0xF0, 4, 0x90, 0xBF}, {0xF1, 0xF3, 4, 0x80, 0xBF}, {0xF4, 0xF4, 4, 0x80, 0x8F},
};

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

    const OLED_Utf8Form* form = nullptr;
    for (const OLED_Utf8Form& candidate : OLED_Utf8Forms) {
        if (lead >= candidate.LeadFirst && lead <= candidate.LeadLast) {
            form = &candidate;
            break;
        }
    }
    if (form == nullptr) {
        (*str)++;
        return OLED_REPLACEMENT_CHARACTER;
    }

    /* The lead byte's payload lies below its length's marker bits (110, 1110, 11110).
     * A byte is read only after the one before it proved a continuation byte, never
     * the terminator: a sequence cut short by the end stops there. */
    uint32_t code = lead & (0xFFU >> (form->Length + 1));
    uint8_t first = form->SecondFirst;
    uint8_t last = form->SecondLast;
    for (uint8_t i = 1; i < form->Length; i++) {
        const uint8_t byte = bytes[i];
        if (byte < first || byte > last) {
            *str += i;
            return OLED_REPLACEMENT_CHARACTER;
        }
        code = (code << UTF8_CONTINUATION_BITS) | (byte & UTF8_CONTINUATION_PAYLOAD);
        first = UTF8_CONTINUATION_FIRST;
        last = UTF8_CONTINUATION_LAST;
    }
    *str += form->Length;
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
