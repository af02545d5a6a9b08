// A picture of the 128 x 64 panel, and its text form: one line per row, '#' lit,
// '.' dark. Tests and tools read and write pictures in this form.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace sim {

// 128 x 64 pixels, true = lit; x runs right, y down.
struct Image {
    static constexpr int width = 128;
    static constexpr int height = 64;
    std::array<bool, width * height> lit{};

    bool at(int x, int y) const { return lit[index(x, y)]; }
    void set(int x, int y, bool on) { lit[index(x, y)] = on; }
    int litCount() const;
    // Rows y0..y0+h-1, columns x0..x0+w-1, one line per row ending in '\n'.
    std::string picture(int x0, int y0, int w, int h) const;
    std::string picture() const { return picture(0, 0, width, height); }
    // The whole panel from its picture (64 lines of 128 '#' or '.', each ending in
    // '\n'). Throws std::invalid_argument naming the first line that does not fit.
    static Image fromPicture(std::string_view picture);
    // The whole panel from its 1024 bytes in the controller's page layout, as the
    // frame goes over the bus: pixel (x, y) is bit y % 8 of byte x + (y / 8) * 128.
    // Throws std::invalid_argument for any other length.
    static Image fromPages(std::span<const uint8_t> pages);
    static constexpr size_t pageBytes = width * height / 8;
    bool operator==(const Image&) const = default;

private:
    static size_t index(int x, int y) { return static_cast<size_t>(y * width + x); }
};

// Joins picture lines; lets a test write the expected picture one row per string.
std::string rows(std::initializer_list<const char*> lines);

}  // namespace sim
