// The frame loop's screen ring and inverse toggle as the board runner predicts them
// from the sampled button levels, for the viewer and the soak.
#include <gtest/gtest.h>

#include <string>

#include "runner/demo.h"

namespace {

using runner::demo::ExpectedState;
using runner::demo::FrameEffects;
using runner::demo::Levels;

constexpr bool up = true, down = false;
enum { banner, fonts, line, rectangle, circle, arc, polyline };

TEST(ExpectedState, FollowsTheRingAndActsOnFallingSamplesOnly)
{
    struct Step {
        Levels levels;  // previous, inverse, next
        int screen;
        bool inverse;
        int changes;
    };
    const Step steps[] = {
        {{down, down, down}, banner, false, 0},  // held through start-up: no press
        {{up, up, up}, banner, false, 0},        // released: no press either
        {{down, up, up}, polyline, false, 1},    // previous on the banner wraps
        {{down, up, up}, polyline, false, 0},    // held: once only
        {{up, up, down}, banner, false, 1},      // next on the polyline wraps
        {{up, down, up}, banner, true, 0},       // inverse
        {{down, up, down}, banner, true, 2},     // previous and next together
        {{up, down, down}, banner, false, 0},    // inverse again, next still held
    };
    ExpectedState state;
    int frame = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE("frame " + std::to_string(++frame));
        const FrameEffects effects = state.sample(s.levels);
        EXPECT_EQ(state.screen(), s.screen);
        EXPECT_EQ(state.inverse(), s.inverse);
        EXPECT_EQ(effects.screenChanges, s.changes);
    }
}

// Start-up's three waits, then one wait per frame of the loop.
TEST(FrameLoop, TellsStartUpFromTheLoopByTheDelaysIndex)
{
    struct Case {
        uint64_t index;
        uint64_t framesEnded;
        bool loopFrameFollows;
    };
    const Case cases[] = {
        {0, 0, false},  // OLED_Init's 100 ms
        {1, 0, false},  // 1000 ms before the dark frame
        {2, 0, true},   // 1000 ms after it: the loop's first frame follows
        {3, 1, true},   // the loop's first wait
        {4, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("delay " + std::to_string(c.index));
        const sim::DelayInfo delay{runner::demo::frameDelayMs, c.index, 0, 0};
        EXPECT_EQ(runner::demo::framesEnded(delay), c.framesEnded);
        EXPECT_EQ(runner::demo::loopFrameFollows(delay), c.loopFrameFollows);
    }
}

}  // namespace
