#include "scenario.h"

#include <gtest/gtest.h>

#include "runner/demo.h"
#include "runner/host_run.h"

namespace startup_test {

namespace {
Stop stopped;
// Start-up makes three delays before the frame loop; a run that goes on far beyond
// that is stopped all the same, and its tests fail.
constexpr uint64_t delayLimit = 20;
}  // namespace

const Stop& stop() { return stopped; }

int runScenario(int argc, char** argv, const std::function<void()>& prepare)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (!GTEST_FLAG_GET(list_tests)) {
        hal_sim::reset();
        prepare();
        // Told apart by their lengths, not by their count, so that an extra wait in
        // start-up shows as a failure rather than as an early frame loop.
        constexpr uint32_t longWaitMs = runner::demo::startupDelayMs.back();
        int longWaits = 0;
        stopped.at = runner::runHostFirmware([&](const sim::DelayInfo& delay) {
            if (delay.ms == runner::demo::frameDelayMs && longWaits == 2) {
                stopped.reachedFrameLoop = true;
                return false;
            }
            if (delay.ms == longWaitMs && ++longWaits == 2)
                stopped.glassBeforeFrameLoop = hal_sim::board().panel.glass();
            return delay.index < delayLimit;
        });
    }
    return RUN_ALL_TESTS();
}

}  // namespace startup_test
