// A picture of a panel's glass, at the panel's own size (128 x 64 unless told), and
// its text form: one line per row, '#' lit, '.' dark. Tests and tools read and write
// pictures in this form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

// width x height pixels, dark at first; x runs right, y down.
class Image {
public:
    static constexpr int defaultWidth = 128;
    static constexpr int defaultHeight = 64;

    Image() : Image(defaultWidth, defaultHeight) {}
    // Throws std::invalid_argument unless both sides are at least one pixel.
    Image(int width, int height);

    int width() const { return width_; }
    int height() const { return height_; }
    bool sameSize(const Image& other) const { return width_ == other.width_ && height_ == other.height_; }
    // "128 x 32", for messages.
    std::string sizeText() const;

    bool at(int x, int y) const { return lit_[index(x, y)] != 0; }
    void set(int x, int y, bool on) { lit_[index(x, y)] = on ? 1 : 0; }
    // Every pixel row by row, 1 lit and 0 dark.
    std::span<const uint8_t> pixels() const { return lit_; }
    std::span<uint8_t> pixels() { return lit_; }
    int litCount() const;

    // Rows y0..y0+h-1, columns x0..x0+w-1, one line per row ending in '\n'.
    std::string picture(int x0, int y0, int w, int h) const;
    std::string picture() const { return picture(0, 0, width_, height_); }
    // The whole picture from its text (`height` lines of `width` '#' or '.', each
    // ending in '\n'). Throws std::invalid_argument naming the first line that does
    // not fit.
    static Image fromPicture(std::string_view picture, int width = defaultWidth, int height = defaultHeight);
    // The whole glass from its bytes in the controller's page layout, as the frame
    // goes over the bus: pixel (x, y) is bit y % 8 of byte x + (y / 8) * 128. The size
    // follows from the length: 128 x 8n for n whole pages of 128 bytes, n from 1 to 8
    // (1024 bytes: 128 x 64, 512: 128 x 32). Throws std::invalid_argument for any
    // other length.
    static Image fromPages(std::span<const uint8_t> pages);
    // The bytes of a 128-column glass of `rows` rows in that layout.
    static constexpr size_t pageBytes(int rows = defaultHeight) { return static_cast<size_t>(defaultWidth * rows / 8); }
    bool operator==(const Image&) const = default;

private:
    size_t index(int x, int y) const { return static_cast<size_t>(y * width_ + x); }

    int width_;
    int height_;
    std::vector<uint8_t> lit_;
};

// Joins picture lines; lets a test write the expected picture one row per string.
std::string rows(std::initializer_list<const char*> lines);

}  // namespace sim
