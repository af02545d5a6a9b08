// The glass as image pixels, and as a PNG file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "sim/ssd1306.h"

namespace oled_sim {

// Row-major pixels of the glass enlarged `scale` times: each panel pixel becomes a
// scale x scale square of `lit` or `dark`.
std::vector<uint8_t> scaledPixels(const sim::GlassImage& glass, int scale, uint8_t lit, uint8_t dark);

// 8-bit greyscale PNG, lit 255, dark 0. Throws std::runtime_error naming the file
// when it cannot be written.
void writePng(const std::filesystem::path& path, const sim::GlassImage& glass, int scale);

}  // namespace oled_sim
