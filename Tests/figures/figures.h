// Shared helpers of the figure tests: draw into an empty frame buffer, read back the lit pixels.
#pragma once

#include <set>
#include <string>
#include <utility>

#include "OLED.h"
#include "frame.h"

namespace figures_test {

using Pixels = std::set<std::pair<int, int>>;

inline Pixels litPixels(const test_support::Frame& frame)
{
    Pixels lit;
    for (int y = 0; y < test_support::Frame::defaultHeight; ++y)
        for (int x = 0; x < test_support::Frame::defaultWidth; ++x)
            if (frame.at(x, y)) lit.insert({x, y});
    return lit;
}

// The pixels that `draw` lights in an empty frame buffer.
template <typename Draw>
Pixels drawn(Draw draw)
{
    OLED_Fill(BLACK);
    draw();
    return litPixels(test_support::sentFrame());
}

inline int hashes(const std::string& picture)
{
    int n = 0;
    for (char c : picture) n += c == '#' ? 1 : 0;
    return n;
}

}  // namespace figures_test
