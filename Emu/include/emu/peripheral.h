// A memory-mapped register block of the chip, as the CPU sees it: word registers at
// offsets from its base. Sub-word accesses are merged into word accesses before they
// reach the model (byteMask marks the bytes written). A model throws RegisterFault
// for an access it does not model, or one the chip would not take; the rig turns it
// into an emu::Error naming the address and the instruction.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace emu {

class RegisterFault : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Peripheral {
public:
    virtual ~Peripheral() = default;
    virtual const char* name() const = 0;
    virtual uint32_t read(uint32_t offset) = 0;
    virtual void write(uint32_t offset, uint32_t value, uint32_t byteMask) = 0;
    // The register's value without the side effects of a read (tests, reports).
    virtual uint32_t peek(uint32_t offset) const = 0;

protected:
    [[noreturn]] static void unmodelled() { throw RegisterFault("no model of this register"); }
    static uint32_t merge(uint32_t old, uint32_t value, uint32_t byteMask)
    {
        return (old & ~byteMask) | (value & byteMask);
    }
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

}  // namespace emu
