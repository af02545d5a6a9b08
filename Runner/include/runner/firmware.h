// The firmware as something to run on the simulated board: the host build on the host
// platform layer, or the ARM binary in the emulator rig, behind one interface.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "sim/board.h"
#include "sim/delay_info.h"

namespace runner {

// Where a run stands at the return from a screen update.
struct UpdateInfo {
    uint64_t index;  // 0 for the run's first update, the one inside OLED_Init
    uint64_t nowNs;  // simulated time at its return
};

class Firmware {
public:
    virtual ~Firmware() = default;
    // The board the firmware runs on, ready for faults and listeners before run().
    virtual sim::Board& board() = 0;
    // Runs the firmware from power-up. `continueAtDelay` is called at the entry of
    // every HAL_Delay; the run ends, before that delay waits, at the first call that
    // returns false. Once per firmware: the host build throws std::logic_error when
    // run again.
    virtual void run(std::function<bool(const sim::DelayInfo&)> continueAtDelay) = 0;
    // Runs the firmware from power-up by its screen updates: `continueAtUpdate` is
    // called at every return from OLED_UpdateScreen, the one inside OLED_Init
    // included; the run ends at the first call that returns false, or at the entry of
    // a HAL_Delay in between for which continueAtDelay, if given, returns false. Once
    // per firmware, as run().
    virtual void runUpdates(std::function<bool(const UpdateInfo&)> continueAtUpdate,
                            std::function<bool(const sim::DelayInfo&)> continueAtDelay = {}) = 0;
    // Whether this is the demo firmware (Core/Demo/main.cpp), whose frames end at its
    // delays (board/demo.h); any other firmware's frames are its screen updates.
    virtual bool isDemo() const = 0;
    // Drops the records the platform keeps of its own (calls, delays), so long runs
    // stay small. The board's records are the caller's to clear.
    virtual void clearRecords() {}
    // Called every few tens of milliseconds while a debugger holds the core halted, so
    // that a view stays alive.
    virtual void setWhileHalted(std::function<void()> /*whileHalted*/) {}
    // Asked now and then (every 100 ms of simulated time at most) while the firmware
    // runs between delays; true ends the run there, even with no delay coming (a core
    // that spins). The host build reaches its delays by itself and is not asked.
    virtual void setInterruption(std::function<bool()> /*stopNow*/) {}
};

// The firmware's own sources built for the host, on the host platform layer; the
// program links the one firmware it runs (board/firmware_identity.h says which). The
// firmware's static state cannot be reset, so a process runs it once.
std::unique_ptr<Firmware> hostFirmware();

// The firmware ELF for the chip, run instruction by instruction in the emulator
// against models of the chip's peripherals. It is the demo when it holds the demo's
// screen routines (board/demo.h). Throws when the file is no such image.
struct EmulatorSettings {
    // Wait at reset for a debugger on 127.0.0.1 at this port (0: any free one, announced on stderr).
    std::optional<uint16_t> gdbPort;
    // Simulated time without a frame after which the run ends with where the core spins.
    std::optional<uint64_t> hangTimeoutNs;
};
std::unique_ptr<Firmware> emulatedFirmware(const std::string& elfPath, const EmulatorSettings& settings = {});

}  // namespace runner
