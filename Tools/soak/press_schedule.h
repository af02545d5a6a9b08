// The buttons of a long run: levels frame by frame from a seeded generator, and the
// state the frame loop must reach from the levels it samples.
#pragma once

#include <array>
#include <cstdint>
#include <random>

namespace soak {

// By index, as the frame loop samples them: previous screen, inverse mode, next screen.
constexpr int buttonCount = 3;
constexpr int previousButton = 0;
constexpr int inverseButton = 1;
constexpr int nextButton = 2;
constexpr int screenCount = 7;

// Sampled levels: true = high = released, false = low = pressed.
using Levels = std::array<bool, buttonCount>;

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

// What one frame's samples do.
struct FrameEffects {
    int screenChanges = 0;  // each erases the buffer and sends the empty frame
    bool inverseToggled = false;
};

// The frame loop's screen ring and inverse toggle, driven by the samples.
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

}  // namespace soak
