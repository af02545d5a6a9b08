// UTF-8 text in a font of one's own: the decoder, the index that Tools/fontgen makes
// from the small BDF font fixtures/tiny.bdf (through oled_add_font), and what the
// writer draws with it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Font_Tiny.h"
#include "OLED_utf8.h"
#include "frame.h"

using namespace test_support;

namespace {

constexpr uint32_t kReplacement = OLED_REPLACEMENT_CHARACTER;

// The code points of `bytes`, one OLED_DecodeUTF8 after the other, from a buffer that
// ends at the terminator: AddressSanitizer traps any read past it.
std::vector<uint32_t> decode(const std::string& bytes)
{
    std::vector<char> buffer(bytes.begin(), bytes.end());
    buffer.push_back('\0');
    std::vector<uint32_t> codes;
    const char* at = buffer.data();
    // Every call moves on by a byte at least: more calls than bytes would be a loop.
    for (size_t calls = 0; calls <= bytes.size(); ++calls) {
        const char* before = at;
        const uint32_t code = OLED_DecodeUTF8(&at);
        if (code == 0) {
            EXPECT_EQ(at, buffer.data() + bytes.size()) << "stops on the terminator";
            return codes;
        }
        EXPECT_GT(at, before);
        codes.push_back(code);
    }
    ADD_FAILURE() << "does not come to the terminator";
    return codes;
}

TEST(Utf8Decoding, SequencesWellFormedAndMalformed)
{
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<uint32_t> codes;
    };
    const uint32_t R = kReplacement;
    const Case cases[] = {
        {"empty", "", {}},
        {"ASCII", "Az~\x7F", {'A', 'z', '~', 0x7F}},
        {"2 bytes", "\xC3\xA9", {0xE9}},
        {"3 bytes", "\xE2\x82\xAC", {0x20AC}},
        {"4 bytes", "\xF0\x9D\x84\x9E", {0x1D11E}},
        {"the ends of each length",
         "\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
         {0x80, 0x7FF, 0x800, 0xFFFF, 0x10000, 0x10FFFF}},
        {"around the surrogates", "\xED\x9F\xBF\xEE\x80\x80", {0xD7FF, 0xE000}},
        {"truncated at the end: 2 of 3 bytes", "\xE2\x82", {R}},
        {"truncated at the end: 3 of 4 bytes", "A\xF0\x9D\x84", {'A', R}},
        {"truncated before ASCII",
         "\xC3"
         "A\xE2\x82"
         "B",
         {R, 'A', R, 'B'}},
        {"truncated before another lead", "\xC3\xC3\xA9", {R, 0xE9}},
        {"overlong 2 bytes (C0, C1 never lead)", "\xC0\xAF\xC1\xBF", {R, R, R, R}},
        {"overlong 3 bytes", "\xE0\x80\xAF", {R, R, R}},
        {"overlong 4 bytes", "\xF0\x8F\xBF\xBF", {R, R, R, R}},
        {"a surrogate", "\xED\xA0\x80", {R, R, R}},
        {"above U+10FFFF", "\xF4\x90\x80\x80", {R, R, R, R}},
        {"leads that never are", "\xF5\x80\xF8\x88\x80\x80\x80\xFE\xFF", {R, R, R, R, R, R, R, R, R}},
        {"stray continuation bytes",
         "A\x80\xBF"
         "B",
         {'A', R, R, 'B'}},
        {"a continuation byte too many", "\xC3\xA9\xA9", {0xE9, R}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(decode(c.bytes), c.codes);
    }
}

TEST(Utf8Fonts, TheGeneratorIndexesTheGlyphsOfTheRanges)
{
    // Asked for U+0000-U+007F U+00E9 U+0301 U+03A9 U+2000-U+25FF; the fixture has glyphs
    // for LF (a control: never drawn), '?', 'A', 'B', '_', '|', 'é', a combining acute
    // (no advance: left out), 'Ω', '€', a 17-column rule (too wide: left out) and a full
    // block, and a default character ('?') but no U+FFFD.
    struct Range {
        uint32_t first;
        uint16_t count, glyph;
        bool operator==(const Range&) const = default;
    };
    const std::vector<Range> expected{{0x3F, 1, 0}, {0x41, 2, 1},  {0x5F, 1, 3},   {0x7C, 1, 4},
                                      {0xE9, 1, 5}, {0x3A9, 1, 6}, {0x20AC, 1, 7}, {0x2588, 1, 8}};
    std::vector<Range> ranges;
    for (uint16_t i = 0; i < Font_Tiny.RangeCount; ++i)
        ranges.push_back({Font_Tiny.Ranges[i].FirstCode, Font_Tiny.Ranges[i].Count, Font_Tiny.Ranges[i].FirstGlyph});
    EXPECT_EQ(ranges, expected);
    EXPECT_EQ(Font_Tiny.Replacement, 0) << "the default character, '?'";
    EXPECT_EQ(Font_Tiny.FontHeight, 8) << "ascent 6 + descent 2";
    EXPECT_EQ(Font_Tiny.FontWidth, 7) << "the widest, the euro sign";
    ASSERT_NE(Font_Tiny.Widths, nullptr);
    EXPECT_EQ(std::vector<int>(Font_Tiny.Widths, Font_Tiny.Widths + 9), (std::vector<int>{5, 5, 5, 5, 1, 5, 6, 7, 5}));
}

class Utf8Text : public ::testing::Test {
protected:
    void SetUp() override
    {
        OLED_Fill(BLACK);
        OLED_SetCursor(0, 0);
    }

    // Where the cursor stands on row y: the one-column bar written on a dark panel.
    // Meant for the end of a test: the frame buffer is overwritten.
    static int cursorColumn(int y)
    {
        OLED_Fill(BLACK);
        EXPECT_EQ(OLED_WriteChar(U'|', Font_Tiny, WHITE), U'|');
        const Frame f = sentFrame();
        for (int x = 0; x < Frame::defaultWidth; ++x)
            if (f.at(x, y)) return x;
        return -1;
    }
};

TEST_F(Utf8Text, GlyphsOfEachWidthStandSideBySideInOpaqueCells)
{
    OLED_Fill(WHITE);
    EXPECT_EQ(OLED_WriteString("AéΩ€B", Font_Tiny, WHITE), 0U);
    // Cells of 5, 5, 6, 7 and 5 columns, dark but for the ink; around them the panel
    // stays lit.
    const std::string expected = rows({
        ".##....#...###....####.###..##",
        "#..#..#...#...#..#.....#..#.##",
        "#..#..##..#...#.####...###..##",
        "####.#..#.#...#..#.....#..#.##",
        "#..#.####..#.#..####...#..#.##",
        "#..#.#....##.##...####.###..##",
        "......###...................##",
        "............................##",
        "##############################",
    });
    EXPECT_EQ(sentFrame().picture(0, 0, 30, 9), expected);
    EXPECT_EQ(cursorColumn(0), 28);
}

TEST_F(Utf8Text, WhatTheFontLacksAndMalformedBytesDrawTheReplacement)
{
    // 'C' and the snowman are not in the font; C3 is a sequence cut short by 'B'.
    EXPECT_EQ(OLED_WriteString("AC☃\xC3"
                               "B",
                               Font_Tiny, WHITE),
              0U);
    const std::string expected = rows({
        ".##...##...##...##..###..",
        "#..#.#..#.#..#.#..#.#..#.",
        "#..#...#....#....#..###..",
        "####..#....#....#...#..#.",
        "#..#................#..#.",
        "#..#..#....#....#...###..",
        ".........................",
        ".........................",
    });
    EXPECT_EQ(sentFrame().picture(0, 0, 25, 8), expected);
    EXPECT_EQ(cursorColumn(0), 25);
}

TEST_F(Utf8Text, BlackInkIsTheInverseCell)
{
    EXPECT_EQ(OLED_WriteChar(U'Ω', Font_Tiny, BLACK), U'Ω');
    const std::string expected = rows({
        "#...##.",
        ".###.#.",
        ".###.#.",
        ".###.#.",
        "#.#.##.",
        "..#..#.",
        "######.",
        "######.",
    });
    EXPECT_EQ(sentFrame().picture(0, 0, 7, 8), expected);
}

// Where a string stops, what it returns and where the cursor stands then; how wide
// OLED_StringWidth says it is: as far as the cursor moves where it is written whole.
TEST_F(Utf8Text, StringsStopAtAControlOrACellThatDoesNotFit)
{
    struct Case {
        const char* what;
        uint8_t x, y;
        std::string text;
        uint32_t returned;
        int cursor;  // column after the string; -1: nothing fits there to show it
        int width;
    };
    const Case cases[] = {
        {"written whole", 0, 0, "AB", 0, 10, 10},
        {"empty", 20, 0, "", 0, 20, 0},
        {"a line feed ends it", 0, 0, "AB\nA", '\n', 10, 10},
        {"a C1 control ends it", 0, 0,
         "A\xC2\x85"
         "B",
         0x85, 5, 5},
        {"a malformed sequence is drawn and goes on", 0, 0,
         "A\xE2\x82"
         "B",
         0, 15, 15},
        {"the last cell ends on column 127", 118, 0, "AB", 0, -1, 10},
        {"an ASCII cell past the right edge", 120, 0, "AB", 'B', 125, 10},
        {"a 3-byte character past the right edge", 117, 0, "AB€", 0x20AC, 127, 17},
        {"a malformed sequence past the right edge", 117, 0, "AB\xF0\x9D", kReplacement, 127, 15},
        {"a missing character past the right edge", 117, 0, "AB☃", U'☃', 127, 15},
        {"the last row is 63", 0, 56, "A", 0, 5, 5},
        {"a cell past the bottom", 0, 57, "A", 'A', -1, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OLED_Fill(BLACK);
        OLED_SetCursor(c.x, c.y);
        EXPECT_EQ(OLED_StringWidth(c.text.c_str(), Font_Tiny), c.width);
        const uint32_t returned = OLED_WriteString(c.text.c_str(), Font_Tiny, WHITE);
        EXPECT_EQ(returned, c.returned);
        if (returned == static_cast<unsigned char>(c.text[0])) {
            EXPECT_EQ(sentFrame().litCount(), 0) << "the first refused: nothing drawn";
        }
        if (c.cursor >= 0) {
            EXPECT_EQ(cursorColumn(c.y), c.cursor);
        }
    }
}

TEST_F(Utf8Text, CodePointsOneByOne)
{
    struct Case {
        const char* what;
        uint32_t code;
        uint32_t returned;
        int width;  // columns the cursor moves
    };
    const Case cases[] = {
        {"a glyph of the font", U'€', U'€', 7},
        {"one it lacks: the replacement", U'☃', U'☃', 5},
        {"a surrogate: the replacement", 0xD800, 0xD800, 5},
        {"past U+10FFFF: the replacement", 0x110000, 0x110000, 5},
        {"NUL is refused", 0, 0, 0},
        {"a control is refused", 0x1B, 0, 0},
        {"DEL is refused", 0x7F, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OLED_Fill(BLACK);
        OLED_SetCursor(10, 0);
        EXPECT_EQ(OLED_WriteChar(c.code, Font_Tiny, WHITE), c.returned);
        if (c.returned == 0) {
            EXPECT_EQ(sentFrame().litCount(), 0);
        }
        EXPECT_EQ(cursorColumn(0), 10 + c.width);
    }
}

TEST_F(Utf8Text, NullIsAnEmptyString)
{
    OLED_SetCursor(30, 8);
    EXPECT_EQ(OLED_WriteString(nullptr, Font_Tiny, WHITE), 0U);
    EXPECT_EQ(OLED_StringWidth(nullptr, Font_Tiny), 0);
    EXPECT_EQ(sentFrame().litCount(), 0);
    EXPECT_EQ(cursorColumn(8), 30);
}

TEST(Utf8Width, WiderThanSixteenBitsSaysSo)
{
    std::string euros;
    for (int i = 0; i < 10000; ++i) euros += "€";
    EXPECT_EQ(OLED_StringWidth(euros.c_str(), Font_Tiny), 65535);
    EXPECT_EQ(OLED_StringWidth(euros.c_str() + 3 * (10000 - 9362), Font_Tiny), 9362 * 7);
}

}  // namespace
