// A platform layer with no board behind it: it records what the driver puts on the
// bus, so that the graphics library can run in unit tests and tools on its own.
// Every write is acknowledged unless a test refuses one; HAL_Delay only advances the
// millisecond counter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace hal_recording {

struct Transaction {
    uint16_t address;  // as passed to HAL_I2C_Mem_Write (8-bit form)
    uint8_t control;   // the control byte
    std::vector<uint8_t> bytes;
    bool refused;  // returned HAL_ERROR (refuseWrite)
};

// Every transaction since the last clear, in order.
std::vector<Transaction>& transactions();
void clearTransactions();

// The write `ahead` writes from now (0: the next one) returns HAL_ERROR, as for a
// panel that did not acknowledge it; it is recorded with refused set.
void refuseWrite(size_t ahead);

}  // namespace hal_recording
