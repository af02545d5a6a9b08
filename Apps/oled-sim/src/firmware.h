// The firmware as something to run on the simulated board.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "sim/board.h"

namespace oled_sim {

class Firmware {
public:
    virtual ~Firmware() = default;
    // The board the firmware runs on, ready for faults and listeners before run().
    virtual sim::Board& board() = 0;
    // Runs the firmware from power-up. `continueAtDelay` is called at the entry of
    // every HAL_Delay with its argument; the run ends, before that delay waits, at the
    // first call that returns false.
    virtual void run(std::function<bool(uint32_t ms)> continueAtDelay) = 0;
};

// The firmware's own sources built for the host, on the host platform layer.
std::unique_ptr<Firmware> hostFirmware();

}  // namespace oled_sim
