// The frame buffer as the panel receives it, and ASCII pictures of it for tests.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace test_support {

// 128 x 64 pixels, true = lit.
class Frame {
public:
    static constexpr int width = 128;
    static constexpr int height = 64;

    bool lit(int x, int y) const { return pixels_[static_cast<size_t>(y * width + x)]; }
    void set(int x, int y, bool on) { pixels_[static_cast<size_t>(y * width + x)] = on; }
    int litCount() const;
    bool operator==(const Frame&) const = default;

    // Rows y0..y0+h-1, columns x0..x0+w-1, one line per row: '#' lit, '.' dark.
    std::string picture(int x0, int y0, int w, int h) const;

private:
    std::array<bool, width * height> pixels_{};
};

// Sends the frame buffer with OLED_UpdateScreen and rebuilds it from the eight
// page data writes it produces (the transaction log is cleared first).
Frame sentFrame();

// Joins picture lines; lets a test write the expected picture one row per string.
std::string rows(std::initializer_list<const char*> lines);

}  // namespace test_support
