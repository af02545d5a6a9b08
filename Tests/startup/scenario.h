// A start-up scenario: the firmware runs once in this process, on the simulated board,
// up to its frame loop; the tests then read what the board saw.
#pragma once

#include <functional>

#include "hal_sim/hal_sim.h"
#include "sim/delay_info.h"

namespace startup_test {

// Where the run stopped: at the entry of the first HAL_Delay(100) after the two
// HAL_Delay(1000) of start-up, the frame loop's first wait.
struct Stop {
    bool reachedFrameLoop = false;
    sim::DelayInfo at{};
    // The glass at the entry of start-up's second HAL_Delay(1000), the dark frame sent.
    sim::GlassImage glassBeforeFrameLoop;
};
const Stop& stop();

// The main of a scenario program: `prepare` sets up the board after its reset, then
// the firmware runs (not when the tests are only listed), then the tests.
int runScenario(int argc, char** argv, const std::function<void()>& prepare);

}  // namespace startup_test
