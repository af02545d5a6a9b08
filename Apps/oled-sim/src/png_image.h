// The glass as image pixels, and as a PNG file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "sim/oled_panel.h"

namespace oled_sim {

// Row-major pixels of the glass enlarged `scale` times: each panel pixel becomes a
// scale x scale square of `lit` or `dark`.
std::vector<uint8_t> scaledPixels(const sim::GlassImage& glass, int scale, uint8_t lit, uint8_t dark);

// 8-bit greyscale PNG, lit 255, dark 0. Throws std::runtime_error naming the file
// when it cannot be written.
void writePng(const std::filesystem::path& path, const sim::GlassImage& glass, int scale);

// Colour pixels, row by row.
struct Rgb {
    uint8_t r, g, b;
};
// 8-bit RGB PNG of width x height pixels. Throws std::runtime_error naming the file
// when it cannot be written.
void writeRgbPng(const std::filesystem::path& path, const std::vector<Rgb>& pixels, uint32_t width, uint32_t height);

// Reads a PNG of a panel's glass at one pixel per panel pixel back, at the size it
// has (128 x 64 or 128 x 32): a pixel brighter than mid-grey is lit. Throws
// std::runtime_error when the file is no such picture.
sim::GlassImage readPng(const std::filesystem::path& path);

}  // namespace oled_sim
