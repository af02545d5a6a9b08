// A firmware other than the demo through the board runner: its frames end at the
// returns from its screen updates, frame 1 with the one inside OLED_Init, whatever its
// delays. The test firmware (generic_firmware/main.cpp) draws a bar that grows by one
// pixel per update and shows HMI_BTN_1 and HMI_SW_1.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/firmware.h"
#include "runner/firmware_identity.h"
#include "runner/frames.h"
#include "sim/board_wiring.h"

namespace {

constexpr sim::Pin button1{'D', 8};   // HMI_BTN_1
constexpr sim::Pin switch1{'D', 12};  // HMI_SW_1

// Lit pixels of row 0 from the left: the bar's length.
int barLength(const sim::GlassImage& glass)
{
    int n = 0;
    while (n < sim::GlassImage::defaultWidth && glass.at(n, 0)) ++n;
    return n;
}

TEST(GenericFirmware, FramesAreScreenUpdatesFromTheOneInOledInit)
{
    ASSERT_FALSE(runner::linkedFirmwareIsDemo());
    const auto firmware = runner::hostFirmware();
    ASSERT_FALSE(firmware->isDemo());
    sim::Board& board = firmware->board();

    struct Seen {
        uint64_t framesEnded;
        uint64_t nowNs;
        int bar;
        bool leftBlock, rightBlock, led1;
    };
    std::vector<Seen> seen;
    std::vector<uint64_t> delaysIn;  // the frame each delay falls in
    constexpr uint64_t frames = 6;
    runner::runFrames(*firmware, [&](const runner::FrameMark& mark) {
        EXPECT_TRUE(mark.countedFollows);
        if (mark.midFrame) {
            delaysIn.push_back(mark.framesEnded + 1);
            return true;
        }
        EXPECT_EQ(mark.nowNs, board.clock.nowNs());
        const sim::GlassImage glass = board.panel.glass();
        seen.push_back({mark.framesEnded, mark.nowNs, barLength(glass), glass.at(0, 20), glass.at(127, 20),
                        board.gpio.outputLevel(sim::wiring::unusedLed)});
        // HMI_BTN_1 pressed in frame 3, HMI_SW_1 on in frames 4 and 5.
        const uint64_t next = mark.framesEnded + 1;
        board.gpio.driveInput(button1, sim::wiring::buttonLevel(next == 3));
        board.gpio.driveInput(switch1, sim::wiring::buttonLevel(next == 4 || next == 5));
        return mark.framesEnded < frames;
    });

    ASSERT_EQ(seen.size(), frames + 1);
    // Before reset's frame 1 the glass is dark; frame 1 ends once OLED_Init's dark
    // frame is out, after its 100 ms wait and some 100 ms on the bus.
    EXPECT_EQ(seen[0].framesEnded, 0U);
    EXPECT_EQ(seen[0].nowNs, 0U);
    EXPECT_EQ(seen[1].bar, 0);
    EXPECT_GT(seen[1].nowNs, 200'000'000U);
    EXPECT_LT(seen[1].nowNs, 220'000'000U);
    for (uint64_t f = 1; f <= frames; ++f) {
        const Seen& s = seen[f];
        SCOPED_TRACE("frame " + std::to_string(f));
        EXPECT_EQ(s.framesEnded, f);
        EXPECT_EQ(s.bar, static_cast<int>(f - 1)) << "one more pixel each update";
        EXPECT_EQ(s.leftBlock, f == 3) << "HMI_BTN_1, read as the frame begins";
        EXPECT_EQ(s.rightBlock, f == 4 || f == 5) << "HMI_SW_1";
        EXPECT_EQ(s.led1, f == 4 || f == 5);
    }
    // The waits after every other update (7 and 3 ms) end no frame: OLED_Init's wait
    // falls in frame 1, the loop's in frames 4 and 6.
    EXPECT_EQ(delaysIn, (std::vector<uint64_t>{1, 4, 4, 6, 6}));
    EXPECT_GT(seen[4].nowNs - seen[3].nowNs, seen[3].nowNs - seen[2].nowNs + 9'000'000U);
}

}  // namespace
