// The firmware as something to run on the simulated board.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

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
    // Drops the records the platform keeps of its own (calls, delays), so long runs
    // stay small. The board's records are the caller's to clear.
    virtual void clearRecords() {}
};

// The firmware's own sources built for the host, on the host platform layer.
std::unique_ptr<Firmware> hostFirmware();

// The firmware ELF for the chip, run instruction by instruction in the emulator
// against models of the chip's peripherals. Throws when the file is no such image.
std::unique_ptr<Firmware> emulatedFirmware(const std::string& elfPath);

}  // namespace oled_sim
