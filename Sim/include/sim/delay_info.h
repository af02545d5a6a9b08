// Where a run of the firmware stands at the entry of a HAL_Delay, before it waits:
// what the host platform layer and the emulator rig both report to whoever runs the
// firmware.
#pragma once

#include <cstdint>

namespace sim {

struct DelayInfo {
    uint32_t ms;     // the HAL_Delay argument
    uint64_t index;  // 0 for the run's first HAL_Delay
    uint64_t nowNs;  // simulated time at its entry
    uint32_t tick;   // uwTick at its entry
};

}  // namespace sim
