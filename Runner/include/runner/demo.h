// What is known of the demo firmware (Core/Demo/main.cpp), seen from the board: its
// seven screens, the delays of its start-up and of each frame of its loop, and the
// screen ring and inverse toggle that the sampled button levels lead to. Runners use
// it only where the demo runs; any other firmware is run by its screen updates.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "sim/delay_info.h"

namespace runner::demo {

// ---- screens ----------------------------------------------------------------------

// In the firmware's order: the next button steps forward, the previous one back,
// both wrapping around. The banner comes up first.
constexpr int screenCount = 7;
inline constexpr std::array<std::string_view, screenCount> screenNames{"banner",  "fonts", "lines",   "rectangles",
                                                                       "circles", "arcs",  "polyline"};
// The routine that draws each screen, by its name in the firmware.
inline constexpr std::array<std::string_view, screenCount> screenRoutines{
    "OLED_TestMPQ",    "OLED_TestFonts", "OLED_TestLine",    "OLED_TestRectangle",
    "OLED_TestCircle", "OLED_TestArc",   "OLED_TestPolyline"};

enum Screen : int { banner, fonts, lines, rectangles, circles, arcs, polyline };

// The banner, font, rectangle and polyline screens draw the same picture every
// frame; the line and circle screens add to theirs, the arc screen turns.
constexpr bool drawsSamePictureEveryFrame(int screen)
{
    return screen == banner || screen == fonts || screen == rectangles || screen == polyline;
}

std::optional<int> screenByName(std::string_view name);

// Whether a firmware image is the demo, told by whether it defines each of the demo's
// screen routines.
bool isDemoImage(const std::function<bool(std::string_view function)>& defines);

// "banner, fonts, ...", for messages.
std::string screenList();

// The shorter way round from the banner: `presses` presses of next (or of previous).
struct ScreenRoute {
    bool forward = true;
    int presses = 0;
};
ScreenRoute routeTo(int screen);

// ---- start-up and frames ------------------------------------------------------------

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

// ---- buttons and the ring -------------------------------------------------------------

// The buttons by index, as the frame loop samples them: previous screen, inverse
// mode, next screen.
constexpr int buttonCount = 3;
constexpr int previousButton = 0;
constexpr int inverseButton = 1;
constexpr int nextButton = 2;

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

}  // namespace runner::demo
