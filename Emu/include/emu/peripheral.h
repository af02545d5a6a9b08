// The contract of a model of the chip: a memory-mapped register block, as the CPU sees
// it, with its reset, its time and its interrupt outputs. Where a model sits (base,
// size), which IRQ each of its outputs drives and which RCC bits gate and reset it is
// the business of its row in the chip's table (chip.h), not of the model.
//
// Registers are words at offsets from the base. Sub-word accesses are merged into word
// accesses before they reach the model (byteMask marks the bytes written). A model
// throws RegisterFault for an access it does not model, or one the chip would not
// take; the rig turns it into an emu::Error naming the address and the instruction.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace emu {

class RegisterFault : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The core clock: one cycle per instruction at the 16 MHz of the HSI.
class CoreTime {
public:
    static constexpr uint64_t hz = 16'000'000;
    uint64_t cycles() const { return cycles_; }
    uint64_t nowNs() const { return nsOf(cycles_); }
    void advance(uint64_t cycles) { cycles_ += cycles; }
    static uint64_t nsOf(uint64_t cycles) { return cycles * 125 / 2; }
    // The first cycle at or after the time.
    static uint64_t cycleAt(uint64_t ns) { return (ns * 2 + 124) / 125; }

private:
    uint64_t cycles_ = 0;
};

// No event to come.
inline constexpr uint64_t NEVER = UINT64_MAX;

class Chip;

class Peripheral {
public:
    virtual ~Peripheral() = default;
    virtual const char* name() const = 0;
    // Accesses come with the model brought up to the core's time (advanceTo).
    virtual uint32_t read(uint32_t offset) = 0;
    virtual void write(uint32_t offset, uint32_t value, uint32_t byteMask) = 0;
    // The register's value without the side effects of a read (tests, reports, debugger).
    virtual uint32_t peek(uint32_t offset) const = 0;
    // The power-on state: at a system reset, and when software pulses the model's
    // reset bit in RCC. What the model drives outside (pins, the bus) is let go.
    virtual void reset() = 0;

    // ---- for a model with time of its own (a timer, a bus on the wire) ----
    // Brings the model up to the core cycle `cycle`: what falls due by then happens.
    virtual void advanceTo(uint64_t /*cycle*/) {}
    // The first cycle at which the model changes something on its own (a flag, a line,
    // a pin); NEVER for none. A wait loop is fast-forwarded up to it and no further, so
    // an event left out here is an event the core skips over.
    virtual uint64_t nextEventCycle() const { return NEVER; }
    // Grows with every change of the model's state that software could see, other than
    // through a write of its registers (which the machine counts): a flag raised in
    // time, a flag a read clears. A wait loop whose rounds leave it unchanged is idle.
    // The model counts with changed().
    uint64_t changes() const { return changes_; }

    // ---- for a model with interrupt outputs ----
    // The levels of its outputs, bit i for output i (the row wires each to an IRQ). They
    // may change only when changes() does: the machine passes them on to the NVIC only
    // then. A model with outputs says how many in `static constexpr unsigned outputs`.
    virtual uint32_t lines() const { return 0; }

protected:
    void changed()
    {
        ++changes_;
        if (chipChanges_ != nullptr) ++*chipChanges_;
    }
    [[noreturn]] static void unmodelled() { throw RegisterFault("no model of this register"); }
    static uint32_t merge(uint32_t old, uint32_t value, uint32_t byteMask)
    {
        return (old & ~byteMask) | (value & byteMask);
    }

private:
    friend class Chip;
    uint64_t changes_ = 0;
    uint64_t* chipChanges_ = nullptr;  // the count of its chip's, when it has one
};

}  // namespace emu
