// The arc screen where its 16-bit start angle runs out: a whole run takes some 6,560
// frames (oled-sim-bench times it on the optimised build), so here the screen's
// routine runs on the simulated board from just before the wrap.
#include <gtest/gtest.h>

#include "OLED.h"
#include "hal_sim/hal_sim.h"
#include "panel_traffic.h"

void OLED_TestArc(uint16_t* angle);

namespace {

class ArcScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(startup_test::readyForDisplay());
        OLED_Init();
    }

    static sim::GlassImage shown()
    {
        OLED_UpdateScreen();
        return hal_sim::board().panel.glass();
    }

    // The four arcs as the figures draw them from `start` on.
    static sim::GlassImage arcsFrom(uint16_t start)
    {
        OLED_Fill(BLACK);
        for (uint8_t radius = 5; radius <= 20; radius = static_cast<uint8_t>(radius + 5)) {
            OLED_DrawArc(63, 31, radius, start, static_cast<uint16_t>(start + 270), WHITE);
        }
        return shown();
    }
};

TEST_F(ArcScreen, BlankFrom65270To65530ThenBackAtFour)
{
    const sim::GlassImage before = arcsFrom(65260);
    const sim::GlassImage atFour = arcsFrom(4);
    const sim::GlassImage atFourteen = arcsFrom(14);
    ASSERT_NE(before, sim::GlassImage{});
    ASSERT_NE(atFour, sim::GlassImage{});

    uint16_t angle = 65260;
    OLED_TestArc(&angle);
    EXPECT_EQ(shown(), before);
    for (int start = 65270; start <= 65530; start += 10) {
        ASSERT_EQ(angle, start);
        OLED_TestArc(&angle);
        EXPECT_EQ(shown(), sim::GlassImage{}) << "start angle " << start << "\n" << shown().picture();
    }
    ASSERT_EQ(angle, 4);
    OLED_TestArc(&angle);
    EXPECT_EQ(shown(), atFour);
    OLED_TestArc(&angle);
    EXPECT_EQ(shown(), atFourteen);
    EXPECT_EQ(angle, 24);
    EXPECT_TRUE(hal_sim::board().panel.protocolErrors().empty());
}

}  // namespace
