// What a runner of the firmware knows of its start-up and frame loop, seen from the
// board: the delays that come before the first frame, and the screen ring and inverse
// toggle that the sampled button levels lead to.
#pragma once

#include <array>
#include <cstdint>

#include "sim/delay_info.h"

namespace board {

// Start-up waits three times: OLED_Init's 100 ms, then 1000 ms before and after the
// dark frame. Every later HAL_Delay ends a frame of the loop, so the loop's first
// delay is the one at index startupDelays.
constexpr uint64_t startupDelays = 3;
constexpr std::array<uint32_t, startupDelays> startupDelayMs = {100, 1000, 1000};
constexpr uint64_t firstFrameDelay = startupDelays;
// The wait that ends each frame of the loop.
constexpr uint32_t frameDelayMs = 100;

// Frames of the loop that have ended at the entry of this delay: 0 during start-up,
// 1 at the loop's first delay.
constexpr uint64_t framesEnded(const sim::DelayInfo& delay)
{
    return delay.index >= firstFrameDelay ? delay.index - firstFrameDelay + 1 : 0;
}

// Whether the frame that follows this delay is one of the loop's: from start-up's
// last wait on.
constexpr bool loopFrameFollows(const sim::DelayInfo& delay) { return delay.index + 1 >= startupDelays; }

// The buttons by index, as the frame loop samples them: previous screen, inverse
// mode, next screen.
constexpr int buttonCount = 3;
constexpr int previousButton = 0;
constexpr int inverseButton = 1;
constexpr int nextButton = 2;
constexpr int screenCount = 7;

// Sampled levels: true = high = released, false = low = pressed.
using Levels = std::array<bool, buttonCount>;

// What one frame's samples do.
struct FrameEffects {
    int screenChanges = 0;  // each erases the buffer and sends the empty frame
    bool inverseToggled = false;
};

// The frame loop's screen ring and inverse toggle, driven by the samples: a press is
// a level that falls between two frames; previous, then next, then inverse.
class ExpectedState {
public:
    FrameEffects sample(const Levels& levels);
    int screen() const { return screen_; }
    bool inverse() const { return inverse_; }

private:
    int screen_ = 0;
    bool inverse_ = false;
    Levels previous_{};  // the loop's previous samples start low
};

}  // namespace board
