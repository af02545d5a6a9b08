// Runs the firmware ELF, the real ARM binary, on an emulated Cortex-M4 against models
// of the STM32F405's peripherals that drive a simulated board: its pins, its I2C bus
// and the SSD1306 panel on it. Driven like the host build's runner: a callback at the
// entry of every HAL_Delay with its argument decides whether the run goes on.
//
// The core faults where the chip faults (a data access where the bus answers nothing is
// a BusFault the firmware sees); a fault with no way out ends the run with an emu::Error
// holding a fault analyser's report. An access to memory or to a register that the chip
// has but nothing models ends the run naming the address and the instruction; so do a
// bad ELF and core states the rig does not model.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "emu/elf_file.h"
#include "emu/error.h"
#include "sim/board.h"
#include "sim/delay_info.h"

namespace emu {

class Machine;

// At the entry of a watched function, or at its return.
struct FunctionEvent {
    const std::string& function;
    bool returning;
    std::array<uint32_t, 4> args;  // r0..r3 (at a return, r0 holds the result)
    uint64_t nowNs;
    uint64_t instructions;
};

struct Counters {
    uint64_t instructions;  // as the chip runs them: emulated plus skipped rounds of wait loops
    uint64_t emulated;      // run by the CPU emulator
    uint64_t cycles;        // core cycles at 16 MHz: instructions plus time asleep in WFI or WFE
    uint64_t inHandlers;    // instructions run in exception handlers (part of `instructions`)
};

enum class StopReason { Delay, Watch, Limit, Break };

enum class CoreRegister { R0, R1, R2, R3, R12, SP, LR, PC, XPSR, IPSR, CONTROL, PRIMASK };

class Runner {
public:
    // Loads the ELF into flash and resets the core (SP and PC from the vector table).
    // The board should be fresh (or reset) and may have faults set up already.
    Runner(const std::string& elfPath, sim::Board& board);
    ~Runner();
    Runner(const Runner&) = delete;
    Runner& operator=(const Runner&) = delete;

    // Runs until continueAtDelay returns false at the entry of a HAL_Delay, before it
    // waits, and returns that delay. A later call goes on from there. Watches that
    // ask to stop are passed over here (runFor reports them). Throws emu::Error, saying
    // where the core spins, when no HAL_Delay comes for the hang timeout.
    sim::DelayInfo run(const std::function<bool(const sim::DelayInfo&)>& continueAtDelay);
    // Runs until a watch callback asks to stop (Watch), or continueAtDelay at the entry
    // of a HAL_Delay (Delay), or the interruption (Limit). Throws as run() does when
    // neither a stop nor a delay comes for the hang timeout.
    StopReason runToWatchStop(const std::function<bool(const sim::DelayInfo&)>& continueAtDelay = {});
    // Simulated time without a HAL_Delay after which run() gives up: far above the
    // longest wait of a sound start-up (5.2 s with the bus held low).
    static constexpr uint64_t defaultHangTimeoutNs = 10'000'000'000;
    void setHangTimeout(uint64_t ns) { hangTimeoutNs_ = ns; }
    // Asked at least every 100 ms of simulated time while run() runs; true makes run()
    // return there, with the last delay it stopped at.
    void setInterruption(std::function<bool()> stopNow) { interruption_ = std::move(stopNow); }
    // Whether the interruption asks to stop now, for a caller that waits outside run().
    bool interruptionAsked() const { return interruption_ && interruption_(); }
    // Runs for at most `cycles` more core cycles, or until a delay or watch callback
    // says stop.
    StopReason runFor(uint64_t cycles, const std::function<bool(const sim::DelayInfo&)>& continueAtDelay = {});
    // The last HAL_Delay whose callback stopped the run.
    const sim::DelayInfo& lastDelay() const { return lastDelay_; }

    // Calls `callback` at every entry of the function (C name, or C++ name without its
    // parameters) before its first instruction, and with atReturn also when it
    // returns to its caller. Returning false stops the run there. Throws emu::Error if
    // the ELF has no such function.
    void watch(std::string_view function, std::function<bool(const FunctionEvent&)> callback, bool atReturn = false);

    // One instruction, for a debugger: Delay when a HAL_Delay callback stopped it there,
    // else Break.
    StopReason step(const std::function<bool(const sim::DelayInfo&)>& continueAtDelay);
    // The emulated chip itself, for the rig's own debugger.
    Machine& machine() { return *machine_; }

    Counters counters() const;
    uint64_t nowNs() const;

    const ElfFile& elf() const { return elf_; }
    // Address of a symbol of the ELF; throws emu::Error if there is none.
    uint32_t symbol(std::string_view name) const;
    uint32_t readWord(uint32_t address) const;
    std::vector<uint8_t> readMemory(uint32_t address, uint32_t size) const;
    // Into SRAM, e.g. before the run (a test setting up a scenario).
    void writeMemory(uint32_t address, const std::vector<uint8_t>& bytes);
    uint32_t coreRegister(CoreRegister r) const;
    // A peripheral register as the models hold it, read without side effects.
    uint32_t peripheralRegister(uint32_t address) const;
    // The SCL frequency I2C1 is set up for (0 before it is).
    uint32_t i2cClockHz() const;

    // The deepest the stack has reached since reset, in bytes below _estack. At reset
    // the SRAM between the end of the static data (_ebss) and _estack is painted with
    // stackPaint; the mark is the lowest word there that no longer holds it. Without
    // those symbols (an image of our own) there is no mark. The firmware uses no heap,
    // which would share that area.
    std::optional<uint32_t> stackHighWater() const;
    static constexpr uint32_t stackPaint = 0xA5A5A5A5;

private:
    void paintStack();
    uint64_t cyclesBeforeHang(uint64_t sinceNs) const;
    StopReason runSlice(uint64_t cycles, const std::function<bool(const sim::DelayInfo&)>& continueAtDelay);

    ElfFile elf_;
    std::unique_ptr<Machine> machine_;
    std::function<bool(const sim::DelayInfo&)> continueAtDelay_;
    sim::DelayInfo lastDelay_{};
    uint64_t delays_ = 0;
    uint64_t lastDelayNs_ = 0;
    uint64_t hangTimeoutNs_ = defaultHangTimeoutNs;
    std::function<bool()> interruption_;
    uint32_t uwTick_ = 0;
    bool hasDelay_ = false;
    bool stoppedAtDelay_ = false;
    uint32_t paintFrom_ = 0;  // the painted area, [paintFrom_, paintTo_)
    uint32_t paintTo_ = 0;
};

}  // namespace emu
