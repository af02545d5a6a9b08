// The buttons of a long run: levels frame by frame from a seeded generator.
#pragma once

#include <array>
#include <cstdint>
#include <random>

#include "runner/demo.h"

namespace soak {

// The buttons and the state they lead to are the frame loop's (board/demo.h).
using runner::demo::buttonCount;
using runner::demo::ExpectedState;
using runner::demo::FrameEffects;
using runner::demo::inverseButton;
using runner::demo::Levels;
using runner::demo::nextButton;
using runner::demo::previousButton;
using runner::demo::screenCount;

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
