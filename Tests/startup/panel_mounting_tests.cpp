// The driver set up for another panel, on this board's 128 x 64 glass: built with
// OLED_FLIP=1 (panel_flipped_tests) it turns the picture 180 degrees; built with
// OLED_HEIGHT=32 (panel_128x32_tests) it scans 32 lines in sequence, which this glass,
// wired for the alternative COM layout, shows on every other row.
#include <gtest/gtest.h>

#include <random>

#include "OLED.h"
#include "hal_sim/hal_sim.h"
#include "panel_traffic.h"

I2C_HandleTypeDef hi2c1;

using namespace startup_test;

namespace {

// Where frame pixel (x, y) shows on this board's glass.
struct GlassPoint {
    int x, y;
};
GlassPoint onGlass(int x, int y)
{
#if OLED_FLIP
    return {127 - x, 63 - y};
#else
    static_assert(OLED_HEIGHT == 32, "a build of this program");
    return {x, 2 * y + 1};
#endif
}

// An F in the top left corner of the frame: no mirror leaves it as it is.
void drawF()
{
    OLED_Fill(BLACK);
    OLED_DrawLine(0, 0, 5, 0, WHITE);
    OLED_DrawLine(0, 0, 0, 4, WHITE);
    OLED_DrawLine(0, 2, 3, 2, WHITE);
}

TEST(PanelMounting, TheGlassShowsTheFrameWhereThisPanelPutsIt)
{
    sim::Board& board = hal_sim::board();
    ASSERT_TRUE(readyForDisplay());
    OLED_Init();
    drawF();
    OLED_UpdateScreen();
    const sim::GlassImage glass = board.panel.glass();
#if OLED_FLIP
    // Turned about the panel's centre: the F stands on its head in the bottom right.
    EXPECT_EQ(glass.picture(122, 59, 6, 5), sim::rows({
                                                ".....#",
                                                ".....#",
                                                "..####",
                                                ".....#",
                                                "######",
                                            }));
    EXPECT_FALSE(board.panel.segmentRemap());
    EXPECT_FALSE(board.panel.comScanRemapped());
#else
    // Upright, every frame row on an odd glass row, the even rows dark.
    EXPECT_EQ(glass.picture(0, 0, 6, 10), sim::rows({
                                              "......",
                                              "######",
                                              "......",
                                              "#.....",
                                              "......",
                                              "####..",
                                              "......",
                                              "#.....",
                                              "......",
                                              "#.....",
                                          }));
    EXPECT_EQ(board.panel.multiplexRatio(), 32);
    EXPECT_EQ(board.panel.comPins(), 0x02);
#endif
    EXPECT_EQ(glass.litCount(), 6 + 4 + 3);

    // Random frames: every pixel where it belongs, nothing else lit.
    std::mt19937 random(7);
    for (int frame = 0; frame < 5; ++frame) {
        SCOPED_TRACE("random frame " + std::to_string(frame));
        OLED_Fill(BLACK);
        sim::GlassImage expected;
        for (int i = 0; i < 400; ++i) {
            const int x = static_cast<int>(random() % OLED_WIDTH);
            const int y = static_cast<int>(random() % OLED_HEIGHT);
            OLED_DrawPixel(static_cast<uint8_t>(x), static_cast<uint8_t>(y), WHITE);
            const GlassPoint p = onGlass(x, y);
            expected.set(p.x, p.y, true);
        }
        OLED_UpdateScreen();
        EXPECT_EQ(board.panel.glass(), expected);
    }
    EXPECT_TRUE(board.panel.protocolErrors().empty());
}

}  // namespace
