// The figures and glyph cells drawn the plain way, one OLED_DrawPixel call per pixel
// in the order the drawing rules give: the oracle that the driver's faster routes are
// held to, byte for byte.
#pragma once

#include <cstdint>
#include <string>

#include "OLED.h"
#include "frame.h"

namespace test_support::plain {

// Pixels outside 0..255 on either axis never reach OLED_DrawPixel (a byte cannot hold
// them); the rest are clipped by it.
void pixel(int x, int y, OLED_Color color);
void line(int x1, int y1, int x2, int y2, OLED_Color color);
void rectangle(int x1, int y1, int x2, int y2, OLED_Color color);
void circle(int cx, int cy, int radius, OLED_Color color);
// The cell of `ch` at (x, y): every pixel, row by row, ink in `color`, the rest in
// the opposite colour.
void glyphCell(int x, int y, const FontDef& font, char ch, OLED_Color color);

// Fills the frame buffer with a pseudo-random pattern, the same for the same seed, so
// that a route that writes a bit it should leave alone shows.
void paintNoise(uint32_t seed);

// "" when the frames agree, else the first differing pixel and the count.
std::string difference(const Frame& actual, const Frame& expected);

}  // namespace test_support::plain
