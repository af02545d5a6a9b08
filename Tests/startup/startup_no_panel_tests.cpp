// Start-up with no panel on the bus: every transfer ends at the refused address, and
// the firmware goes on to its frame loop.
#include <gtest/gtest.h>

#include "OLED.h"
#include "scenario.h"
#include "sim/board_wiring.h"

using namespace startup_test;

namespace {

TEST(StartupNoPanel, EveryTransferEndsAtTheRefusedAddress)
{
    const auto& log = hal_sim::board().i2c.log();
    // The power-up, the dark frames and the first frame each give up at their first
    // refused write.
    ASSERT_EQ(log.size(), 1u + 3u);
    for (const auto& t : log) {
        EXPECT_EQ(t.address, sim::wiring::panelAddress);
        EXPECT_FALSE(t.addressAcked);
        EXPECT_TRUE(t.bytes.empty());
    }
    EXPECT_EQ(HAL_I2C_GetError(&hi2c1), HAL_I2C_ERROR_AF);
    EXPECT_EQ(hi2c1.State, HAL_I2C_STATE_READY);
}

TEST(StartupNoPanel, ReachesTheFrameLoopAndWritesTheLeds)
{
    ASSERT_TRUE(stop().reachedFrameLoop);
    ASSERT_EQ(hal_sim::delays().size(), 3u);
    // LEDs 2 to 4 follow the released buttons, LED 1 stays low.
    const sim::Gpio& gpio = hal_sim::board().gpio;
    EXPECT_FALSE(gpio.outputLevel(sim::wiring::unusedLed));
    EXPECT_TRUE(gpio.outputLevel(sim::wiring::previousLed) && gpio.outputLevel(sim::wiring::inverseLed) &&
                gpio.outputLevel(sim::wiring::nextLed));
}

}  // namespace

int main(int argc, char** argv)
{
    return runScenario(argc, argv, [] { hal_sim::board().removePanel(); });
}
