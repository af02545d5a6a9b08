// The buttons of a long run: levels frame by frame from a seeded generator.
#pragma once

#include <array>
#include <cstdint>
#include <random>

#include "board/frame_loop.h"

namespace soak {

// The buttons and the state they lead to are the frame loop's (board/frame_loop.h).
using board::buttonCount;
using board::ExpectedState;
using board::FrameEffects;
using board::inverseButton;
using board::Levels;
using board::nextButton;
using board::previousButton;
using board::screenCount;

class PressSchedule {
public:
    explicit PressSchedule(uint64_t seed) : random_(seed) {}

    // Levels for the next frame: each button changes level with a chance of one in
    // four, so each is pressed about every eighth frame. With `inverseMayFall` false
    // the inverse button is not pressed in this frame (it may still be released).
    Levels next(bool inverseMayFall = true);

private:
    std::mt19937_64 random_;  // fully specified by the standard: the same run everywhere
    Levels levels_{true, true, true};
};

}  // namespace soak
