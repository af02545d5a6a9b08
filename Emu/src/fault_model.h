// What the Cortex-M4 records when it takes a fault (generic user guide 4.3.10-4.3.13)
// and a report of a fault the firmware cannot leave, laid out as a debugger's fault
// analyser shows it: the kind, the faulting instruction from the stacked frame, the
// stacked registers and the fault status registers.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "stm32f405_register_map.h"

namespace emu::fault {

// `b .` in its 16-bit or its 32-bit form: a handler that spins in place.
constexpr uint16_t BRANCH_TO_SELF = 0xE7FE;
constexpr uint16_t BRANCH_W_TO_SELF_FIRST = 0xF7FF, BRANCH_W_TO_SELF_SECOND = 0xBFFE;
inline bool branchesToItself(uint16_t first, uint16_t second)
{
    return first == BRANCH_TO_SELF || (first == BRANCH_W_TO_SELF_FIRST && second == BRANCH_W_TO_SELF_SECOND);
}

// Execute-never regions of the default memory map: peripherals, external devices,
// the private peripheral bus and the vendor area.
constexpr uint32_t EXTERNAL_DEVICE_BASE = 0xA0000000U;  // the default map's device regions start here
inline bool executeNever(uint32_t address)
{
    return (address >= PERIPH_BASE && address < PERIPH_END) || address >= EXTERNAL_DEVICE_BASE;
}

// The eight words the core stacks on exception entry.
struct StackedFrame {
    uint32_t address = 0;             // where r0 was stacked
    std::array<uint32_t, 8> words{};  // r0, r1, r2, r3, r12, lr, pc (return address), xpsr
    uint32_t pc() const { return words[6]; }
};

struct StatusRegisters {
    uint32_t cfsr = 0, hfsr = 0, mmfar = 0, bfar = 0;
};

struct Report {
    int exception = 0;    // the one taken: HardFault, MemManage, BusFault or UsageFault
    std::string outcome;  // why the core cannot leave it, e.g. "its handler spins in place at ..."
    std::optional<StackedFrame> frame;
    std::string faultingInstruction;  // address and symbol of the stacked pc
    StatusRegisters status;
    bool interruptsMasked = false;
};

const char* exceptionName(int number);
// "UNDEFINSTR INVSTATE" for the CFSR bits set.
std::string cfsrFlags(uint32_t cfsr);
std::string hfsrFlags(uint32_t hfsr);
// The report: its first line names the fault, the instruction and the outcome.
std::string describe(const Report& report);

}  // namespace emu::fault
