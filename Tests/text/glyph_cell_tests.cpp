// Glyph cells written into the page buffer a page at a time, against the plain route
// that draws every pixel of the cell with OLED_DrawPixel: the same frame, bit for bit,
// over a noisy background, for every cell width 1..16 (and wider), heights up to the
// panel's, every row offset within a page and both colours.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "OLED.h"
#include "frame.h"
#include "plain_route.h"

using namespace test_support;

namespace {

const OLED_Color colours[] = {WHITE, BLACK, static_cast<OLED_Color>(2)};

// A font over random rows, the low bits beyond its width included: they must not show.
class RandomFont {
public:
    RandomFont(uint8_t width, uint8_t height, uint32_t seed) : rows_(95 * size_t{height}), width_(width)
    {
        std::mt19937 random(seed);
        for (uint16_t& row : rows_) row = static_cast<uint16_t>(random());
    }
    FontDef font() const { return FontDef{width_, static_cast<uint8_t>(rows_.size() / 95), rows_.data()}; }

private:
    std::vector<uint16_t> rows_;
    uint8_t width_;
};

void expectCellAsPlain(const FontDef& font, int x, int y, char ch, OLED_Color color, uint32_t seed)
{
    SCOPED_TRACE(testing::Message() << int(font.FontWidth) << "x" << int(font.FontHeight) << " '" << ch << "' at (" << x
                                    << "," << y << ") colour " << int(color));
    plain::paintNoise(seed);
    OLED_SetCursor(static_cast<uint8_t>(x), static_cast<uint8_t>(y));
    ASSERT_EQ(OLED_WriteChar(ch, font, color), ch);
    const Frame actual = sentFrame();
    plain::paintNoise(seed);
    plain::glyphCell(x, y, font, ch, color);
    const Frame expected = sentFrame();
    ASSERT_EQ(plain::difference(actual, expected), "");
}

TEST(GlyphCells, EveryWidthAndRowOffsetMatchesThePlainRoute)
{
    uint32_t seed = 1;
    for (uint8_t width = 1; width <= 16; ++width)
        for (int height : {1, 7, 8, 9, 16, 17, 26}) {
            const RandomFont f(width, static_cast<uint8_t>(height), seed);
            for (int y = 0; y < 9; ++y)
                for (OLED_Color c : colours)
                    expectCellAsPlain(f.font(), 3 * width, y + 8 * (width % 4), '#', c, seed++);
        }
}

TEST(GlyphCells, CellsAtThePanelsEdgesAndSizesMatchThePlainRoute)
{
    struct Case {
        uint8_t width, height;
        int x, y;
    };
    const Case cases[] = {
        {16, 64, 0, 0},
        {16, 64, 112, 0},
        {1, 64, 127, 0},
        {16, 63, 50, 1},
        {16, 56, 50, 7},
        {7, 10, 121, 54},
        {6, 8, 122, 56},
        {16, 1, 112, 63},
        {1, 1, 127, 63},
        {11, 18, 0, 46},
        // Wider than a row holds: the columns past the 16th are background.
        {17, 8, 0, 0},
        {20, 9, 108, 3},
        {128, 8, 0, 5},
    };
    uint32_t seed = 500;
    for (const Case& k : cases) {
        const RandomFont f(k.width, k.height, seed);
        for (OLED_Color c : colours)
            for (char ch : {' ', 'A', '~'}) expectCellAsPlain(f.font(), k.x, k.y, ch, c, seed++);
    }
}

TEST(GlyphCells, RandomCellsOfTheBuiltInAndRandomFontsMatchThePlainRoute)
{
    std::mt19937 random(4);
    const FontDef builtIn[] = {Font_6x8, Font_7x10, Font_11x18, Font_16x26};
    for (int i = 0; i < 600; ++i) {
        const RandomFont own(static_cast<uint8_t>(1 + i % 16), static_cast<uint8_t>(1 + random() % 64),
                             static_cast<uint32_t>(i));
        const FontDef font = i % 2 == 0 ? builtIn[i / 2 % 4] : own.font();
        const int x = static_cast<int>(random() % static_cast<uint32_t>(129 - font.FontWidth));
        const int y = static_cast<int>(random() % static_cast<uint32_t>(65 - font.FontHeight));
        const char ch = static_cast<char>(32 + random() % 95);
        expectCellAsPlain(font, x, y, ch, colours[i % 3], static_cast<uint32_t>(i));
    }
}

}  // namespace
