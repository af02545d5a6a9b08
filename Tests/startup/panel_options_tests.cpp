// The driver's options on the simulated board, built with OLED_UPDATE_CHANGED_PAGES=1
// and OLED_REFRESH_FRAMES=3: changed pages held to full updates frame by frame, and
// the refresh bringing the picture back after a power cut that no write saw.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "OLED.h"
#include "hal_sim/hal_sim.h"
#include "panel_traffic.h"

I2C_HandleTypeDef hi2c1;

using namespace startup_test;

namespace {

static_assert(OLED_UPDATE_CHANGED_PAGES == 1 && OLED_REFRESH_FRAMES == 3, "the settings of this build");

sim::Board& board() { return hal_sim::board(); }

// Bytes on the wire since the log was cleared, each address byte included.
size_t wireBytes()
{
    size_t bytes = 0;
    for (const sim::BusTransaction& t : board().i2c.log()) bytes += 1 + t.bytes.size();
    return bytes;
}

// What the panel holds and shows after a frame.
struct Seen {
    std::array<uint8_t, 1024> ram;
    sim::GlassImage glass;
    bool operator==(const Seen&) const = default;
};

Seen seen()
{
    Seen s{};
    std::copy(board().panel.ram().begin(), board().panel.ram().end(), s.ram.begin());
    s.glass = board().panel.glass();
    return s;
}

// A run of `frames` frames of random drawing (the same for the same seed), each sent
// with `update`; what the panel held after every frame, and the wire bytes of all.
struct RunRecord {
    std::vector<Seen> frames;
    size_t bytes = 0;
};

RunRecord randomRun(const std::function<void()>& update, int frames)
{
    EXPECT_TRUE(readyForDisplay());
    OLED_Init();
    board().i2c.clearLog();
    std::mt19937 random(20261217);
    auto below = [&](int n) { return static_cast<uint8_t>(std::uniform_int_distribution<int>(0, n - 1)(random)); };
    RunRecord run;
    for (int frame = 0; frame < frames; ++frame) {
        // Mostly small changes, now and then none, a whole screen or a setting.
        switch (below(10)) {
        case 0: break;
        case 1: OLED_Fill(below(2) ? WHITE : BLACK); break;
        case 2: OLED_SetDisplayInverse(OLED_GetDisplayInverse() == ON ? OFF : ON); break;
        case 3: OLED_DrawCircle(below(128), below(64), below(40), below(2) ? WHITE : BLACK); break;
        case 4: OLED_DrawLine(below(128), below(64), below(128), below(64), below(2) ? WHITE : BLACK); break;
        default:
            for (int n = below(4); n >= 0; --n) OLED_DrawPixel(below(128), below(64), below(2) ? WHITE : BLACK);
            break;
        }
        update();
        run.frames.push_back(seen());
        run.bytes += wireBytes();
        board().i2c.clearLog();
        EXPECT_TRUE(board().panel.protocolErrors().empty());
    }
    OLED_SetDisplayInverse(OFF);
    return run;
}

TEST(ChangedPages, ThePanelHoldsAndShowsWhatFullUpdatesGiveItAfterEveryFrame)
{
    constexpr int frames = 300;
    const RunRecord full = randomRun(OLED_UpdateScreen, frames);
    const RunRecord changed = randomRun(OLED_UpdateChangedPages, frames);
    ASSERT_EQ(changed.frames.size(), full.frames.size());
    for (size_t f = 0; f < full.frames.size(); ++f) {
        EXPECT_TRUE(changed.frames[f] == full.frames[f]) << "frame " << f + 1;
    }
    // The refresh sends every page each third frame; the rest only what changed.
    EXPECT_LT(changed.bytes, full.bytes * 3 / 4);
    std::printf("wire bytes of %d frames: %zu full, %zu changed pages\n", frames, full.bytes, changed.bytes);
}

// The panel's supply cut between two frames, at each place in the refresh's cycle,
// for each way of sending a frame: every frame up to the cut shows the picture with
// no dark moment, and within three frames of the cut it is back.
TEST(Refresh, BringsThePictureBackWithinThreeFramesOfAPowerCut)
{
    struct Case {
        const char* what;
        void (*update)();
    };
    for (const Case c : {Case{"full frames", OLED_UpdateScreen}, Case{"changed pages", OLED_UpdateChangedPages}}) {
        for (int framesBeforeCut = 1; framesBeforeCut <= OLED_REFRESH_FRAMES; ++framesBeforeCut) {
            SCOPED_TRACE(std::string(c.what) + ", cut after frame " + std::to_string(framesBeforeCut));
            ASSERT_TRUE(readyForDisplay());
            OLED_Init();
            OLED_SetContrast(0x40);
            drawPicture();
            c.update();
            const Seen picture = seen();
            ASSERT_EQ(picture.glass.litCount(), 2 * 128 + 2 * 62 + 46 + 1);
            for (int frame = 1; frame < framesBeforeCut; ++frame) {
                board().i2c.clearLog();
                c.update();
                EXPECT_EQ(board().panel.glass(), picture.glass);
                for (const PanelWrite& w : panelWrites(board().i2c.log()))
                    EXPECT_NE(w.payload, std::vector<uint8_t>{0xAE}) << "the display went off in frame " << frame;
            }

            board().panel.setPowered(false);
            board().panel.setPowered(true);
            int framesToHeal = 0;
            while (board().panel.glass() != picture.glass && framesToHeal < 10) {
                c.update();
                ++framesToHeal;
            }
            EXPECT_LE(framesToHeal, OLED_REFRESH_FRAMES);
            EXPECT_EQ(board().panel.contrast(), 0x40);
            EXPECT_TRUE(board().panel.protocolErrors().empty());
        }
    }
}

}  // namespace
