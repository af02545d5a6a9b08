// Tells from the frame the firmware sent whether it shows the screen it should.
//
// The screens that draw the same picture every frame (board/demo.h): each must match the picture of its first visit,
// and the four must differ. The other three are checked by what they draw: the line screen adds one line from the top
// row to the bottom row each frame; the circle screen adds one circle on row 31 each frame (mirror-symmetric about that
// row) until it starts over on an empty frame; the arc screen draws anew each frame inside the box of its largest arc
// about (63, 31), except while its 16-bit start angle is so close to the wrap that the end angle (start + 270) wraps
// below it: those 27 frames stay empty.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "runner/demo.h"
#include "sim/image.h"

namespace soak {

class ScreenCheck {
public:
    // The frame sent while `screen` was selected; `erased` when the buffer was erased
    // in this frame (a screen change). Returns what is wrong, or nothing.
    std::optional<std::string> check(int screen, bool erased, const sim::Image& sent);

    // A frame that could not be checked (the bus failed) while `screen` was
    // selected: the next check does not compare with the last picture checked.
    void skip(int screen);

private:
    std::optional<std::string> checkDrawn(int screen, bool erased, uint16_t arcStart, const sim::Image& sent);
    // The arc screen's start angle for this frame; steps on to the next frame's.
    uint16_t nextArcAngle(int screen);

    std::array<std::optional<sim::Image>, runner::demo::screenCount> firstVisit_{};
    std::optional<sim::Image> previous_;
    int previousScreen_ = -1;
    uint16_t arcAngle_ = 0;  // the arc screen's start angle in its next frame
};

}  // namespace soak
