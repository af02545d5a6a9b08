// Start-up with the I2C bus stuck (SDA held low) from reset: every transfer gives up
// after its wait for a free bus, and the firmware still reaches its frame loop.
#include <gtest/gtest.h>

#include "OLED.h"
#include "scenario.h"

using namespace startup_test;

namespace {

constexpr uint64_t ms = 1000000;  // ns

TEST(StartupStuckBus, ReachesTheFrameLoopInBoundedTime)
{
    ASSERT_TRUE(stop().reachedFrameLoop);
    // Three waits (2100 ms and a little) and 4 transfers that each wait 25 ms for the
    // bus: the power-up, the dark frames and the first frame give up at their first
    // failed write.
    EXPECT_GT(stop().at.nowNs, 2100 * ms + 4 * 25 * ms);
    EXPECT_LT(stop().at.nowNs, 2103 * ms + 4 * 26 * ms);
}

TEST(StartupStuckBus, NothingReachesTheWire)
{
    EXPECT_TRUE(hal_sim::board().i2c.log().empty());
    EXPECT_FALSE(hal_sim::board().panel.displayOn());
    EXPECT_EQ(hi2c1.State, HAL_I2C_STATE_READY);
    EXPECT_EQ(HAL_GPIO_ReadPin(GPIOB, GPIO_PIN_7), GPIO_PIN_RESET);  // SDA reads low
}

}  // namespace

int main(int argc, char** argv)
{
    return runScenario(argc, argv, [] { hal_sim::board().stickBus(); });
}
