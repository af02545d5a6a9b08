#include "plain_route.h"

#include <cstdlib>
#include <sstream>

namespace test_support::plain {

void pixel(int x, int y, OLED_Color color)
{
    if (x < 0 || x > 255 || y < 0 || y > 255) return;
    OLED_DrawPixel(static_cast<uint8_t>(x), static_cast<uint8_t>(y), color);
}

void line(int x1, int y1, int x2, int y2, OLED_Color color)
{
    const int deltaX = std::abs(x2 - x1), deltaY = std::abs(y2 - y1);
    const int signX = x1 < x2 ? 1 : -1, signY = y1 < y2 ? 1 : -1;
    int error = deltaX - deltaY;
    pixel(x2, y2, color);
    while (x1 != x2 || y1 != y2) {
        pixel(x1, y1, color);
        const int error2 = 2 * error;
        if (error2 > -deltaY) {
            error -= deltaY;
            x1 += signX;
        }
        if (error2 < deltaX) {
            error += deltaX;
            y1 += signY;
        }
    }
}

void rectangle(int x1, int y1, int x2, int y2, OLED_Color color)
{
    line(x1, y1, x2, y1, color);
    line(x2, y1, x2, y2, color);
    line(x2, y2, x1, y2, color);
    line(x1, y2, x1, y1, color);
}

void circle(int cx, int cy, int radius, OLED_Color color)
{
    if (cx >= OLED_WIDTH || cy >= OLED_HEIGHT) return;
    int x = -radius, y = 0, error = 2 - 2 * radius;
    do {
        pixel(cx - x, cy + y, color);
        pixel(cx + x, cy + y, color);
        pixel(cx + x, cy - y, color);
        pixel(cx - x, cy - y, color);
        int error2 = error;
        if (error2 <= y) {
            ++y;
            error += 2 * y + 1;
            if (-x == y && error2 <= x) error2 = 0;
        }
        if (error2 > x) {
            ++x;
            error += 2 * x + 1;
        }
    } while (x <= 0);
}

void glyphCell(int x, int y, const FontDef& font, char ch, OLED_Color color)
{
    const OLED_Color background = color == BLACK ? WHITE : BLACK;
    const uint16_t* glyph = &font.data[(static_cast<uint8_t>(ch) - 32) * font.FontHeight];
    for (int i = 0; i < font.FontHeight; ++i)
        for (int j = 0; j < font.FontWidth; ++j) {
            // A row holds 16 columns; any further column of a wider cell is background.
            const bool ink = j < 16 && ((glyph[i] >> (15 - j)) & 1U);
            pixel(x + j, y + i, ink ? color : background);
        }
}

void paintNoise(uint32_t seed)
{
    uint32_t s = seed * 2654435761U + 1;
    for (int y = 0; y < OLED_HEIGHT; ++y)
        for (int x = 0; x < OLED_WIDTH; ++x) {
            s ^= s << 13;
            s ^= s >> 17;
            s ^= s << 5;
            OLED_DrawPixel(static_cast<uint8_t>(x), static_cast<uint8_t>(y), (s >> 7) & 1U ? WHITE : BLACK);
        }
}

std::string difference(const Frame& actual, const Frame& expected)
{
    if (!actual.sameSize(expected)) return "a " + actual.sizeText() + " frame, not " + expected.sizeText();
    int count = 0;
    std::ostringstream first;
    for (int y = 0; y < actual.height(); ++y)
        for (int x = 0; x < actual.width(); ++x)
            if (actual.at(x, y) != expected.at(x, y) && count++ == 0)
                first << "pixel (" << x << "," << y << ") is " << (actual.at(x, y) ? "lit" : "dark");
    if (count == 0) return "";
    first << ", " << count << " pixels differ";
    return first.str();
}

}  // namespace test_support::plain
