// Characters and strings drawn at the text cursor, as the panel receives them.
#include <gtest/gtest.h>

#include <string>

#include "OLED.h"
#include "frame.h"
#include "recording_hal.h"

using namespace test_support;
using namespace hal_recording;

namespace {

const std::string kLetterA = rows({
    "...#...",
    "..#.#..",
    "..#.#..",
    "..#.#..",
    "..#.#..",
    ".#####.",
    ".#...#.",
    ".#...#.",
    ".......",
    ".......",
});

std::string inverse(std::string picture)
{
    for (char& c : picture) c = c == '#' ? '.' : c == '.' ? '#' : c;
    return picture;
}

// A glyph's cell as a picture, read straight from the font's table.
std::string cellOf(const FontDef& font, char ch)
{
    std::string out;
    for (int row = 0; row < font.FontHeight; ++row) {
        const uint16_t word = font.data[(ch - 32) * font.FontHeight + row];
        for (int col = 0; col < font.FontWidth; ++col) out += (word >> (15 - col)) & 1U ? '#' : '.';
        out += '\n';
    }
    return out;
}

// Where the cursor stands: a space written on a lit panel darkens exactly its cell.
// Meant for the end of a test: the frame buffer is overwritten.
int cursorColumn(const FontDef& font, int y)
{
    OLED_Fill(WHITE);
    EXPECT_EQ(OLED_WriteChar(' ', font, WHITE), ' ');
    const Frame f = sentFrame();
    for (int x = 0; x < Frame::defaultWidth; ++x)
        if (!f.at(x, y)) return x;
    return -1;
}

class Text : public ::testing::Test {
protected:
    void SetUp() override
    {
        OLED_Fill(BLACK);
        OLED_SetCursor(0, 0);
        clearTransactions();
    }
};

TEST_F(Text, CharacterFillsItsWholeCellAndAdvancesTheCursor)
{
    OLED_Fill(WHITE);
    EXPECT_EQ(OLED_WriteChar('A', Font_7x10, WHITE), 'A');
    const Frame f = sentFrame();
    EXPECT_EQ(f.picture(0, 0, 7, 10), kLetterA);
    EXPECT_EQ(f.litCount(), 128 * 64 - 70 + 18) << "only the 70 pixels of the cell change";

    EXPECT_EQ(OLED_WriteChar('A', Font_7x10, WHITE), 'A');
    EXPECT_EQ(sentFrame().picture(7, 0, 7, 10), kLetterA) << "the next cell starts at column 7, row 0";
    EXPECT_EQ(cursorColumn(Font_7x10, 0), 14);
}

TEST_F(Text, CodesOutsidePrintableAsciiAreRefused)
{
    OLED_SetCursor(10, 20);
    for (int code : {0, 10, 31, 127, 128, 200, 255}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(OLED_WriteChar(static_cast<char>(code), Font_7x10, WHITE), 0);
        EXPECT_EQ(sentFrame().litCount(), 0);
    }
    EXPECT_EQ(cursorColumn(Font_7x10, 20), 10);
}

TEST_F(Text, CellsMustEndInsideThePanel)
{
    struct Case {
        const char* font_name;
        FontDef font;
        uint8_t x, y;
        bool drawn;
    };
    for (const Case c : {Case{"7x10", Font_7x10, 121, 0, true}, Case{"7x10", Font_7x10, 122, 0, false},
                         Case{"6x8", Font_6x8, 0, 56, true}, Case{"6x8", Font_6x8, 0, 57, false},
                         Case{"16x26", Font_16x26, 112, 38, true}, Case{"16x26", Font_16x26, 113, 38, false},
                         Case{"16x26", Font_16x26, 0, 39, false}, Case{"6x8", Font_6x8, 200, 100, false}}) {
        SCOPED_TRACE(std::string(c.font_name) + " at " + std::to_string(c.x) + "," + std::to_string(c.y));
        OLED_Fill(BLACK);
        OLED_SetCursor(c.x, c.y);
        EXPECT_EQ(OLED_WriteChar('A', c.font, WHITE), c.drawn ? 'A' : 0);
        const Frame f = sentFrame();
        if (c.drawn) {
            EXPECT_EQ(f.picture(c.x, c.y, c.font.FontWidth, c.font.FontHeight), cellOf(c.font, 'A'));
        } else {
            EXPECT_EQ(f.litCount(), 0);
        }
    }
}

TEST_F(Text, SpaceClearsItsCell)
{
    OLED_Fill(WHITE);
    OLED_SetCursor(3, 4);
    EXPECT_EQ(OLED_WriteChar(' ', Font_11x18, WHITE), ' ');
    const Frame f = sentFrame();
    EXPECT_EQ(f.picture(3, 4, 11, 18), cellOf(Font_11x18, ' '));
    EXPECT_EQ(f.litCount(), 128 * 64 - 11 * 18);
}

TEST_F(Text, BlackTextIsTheInverseCell)
{
    EXPECT_EQ(OLED_WriteChar('A', Font_7x10, BLACK), 'A');
    const Frame f = sentFrame();
    EXPECT_EQ(f.picture(0, 0, 7, 10), inverse(kLetterA));
    EXPECT_EQ(f.litCount(), 70 - 18);
}

TEST_F(Text, StringStopsAtTheFirstCharacterThatDoesNotFit)
{
    OLED_SetCursor(50, 10);
    EXPECT_EQ(OLED_WriteString("HELLO", Font_16x26, WHITE), 'O');
    const Frame f = sentFrame();
    int x = 50;
    for (char ch : std::string("HELL")) {
        EXPECT_EQ(f.picture(x, 10, 16, 26), cellOf(Font_16x26, ch)) << ch;
        x += 16;
    }
    EXPECT_EQ(f.picture(114, 10, 14, 26), Frame().picture(0, 0, 14, 26)) << "nothing of the O";
    EXPECT_EQ(cursorColumn(Font_6x8, 10), 114);
}

TEST_F(Text, StringStopsAtAControlCharacter)
{
    EXPECT_EQ(OLED_WriteString("ab\ncd", Font_6x8, WHITE), '\n');
    const Frame f = sentFrame();
    EXPECT_EQ(f.picture(0, 0, 6, 8), cellOf(Font_6x8, 'a'));
    EXPECT_EQ(f.picture(6, 0, 6, 8), cellOf(Font_6x8, 'b'));
    EXPECT_EQ(cursorColumn(Font_6x8, 0), 12);
}

TEST_F(Text, EmptyStringDrawsNothing)
{
    OLED_SetCursor(20, 0);
    EXPECT_EQ(OLED_WriteString("", Font_7x10, WHITE), 0);
    EXPECT_EQ(sentFrame().litCount(), 0);
    EXPECT_EQ(cursorColumn(Font_7x10, 0), 20);
}

TEST_F(Text, RedrawingTheSameTextChangesNothing)
{
    OLED_SetCursor(4, 30);
    EXPECT_EQ(OLED_WriteString("Hi 42!", Font_11x18, WHITE), 0);
    const Frame first = sentFrame();
    OLED_SetCursor(4, 30);
    EXPECT_EQ(OLED_WriteString("Hi 42!", Font_11x18, WHITE), 0);
    EXPECT_EQ(sentFrame(), first);
}

}  // namespace
