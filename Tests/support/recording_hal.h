// A platform layer for unit tests: records what the driver puts on the bus.
#pragma once

#include <cstdint>
#include <vector>

namespace test_support {

struct Transaction {
    uint16_t address;  // as passed to HAL_I2C_Mem_Write (8-bit form)
    uint8_t control;   // the control byte
    std::vector<uint8_t> bytes;
};

// Every transaction since the last clear, in order.
std::vector<Transaction>& transactions();
void clearTransactions();

}  // namespace test_support
