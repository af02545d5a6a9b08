// Watches on the firmware's functions: a callback at the entry of a function in flash
// and, when asked, at its return (the first block at the caller's return address with
// the stack as it was at the call). Blocks where a watch may fire carry probe bits, so
// that the block hook looks only there.
#include <algorithm>

#include "machine.h"

namespace emu {

namespace {
constexpr uint8_t PROBE_ENTRY = 1, PROBE_RETURN = 2;
}  // namespace

void Machine::watch(uint32_t address, std::string name, WatchCallback callback, bool atReturn)
{
    if (!inFlash(address)) throw Error("can only watch functions in flash: " + name + " is at " + hex(address));
    watches_.push_back(Watch{address, std::move(name), std::move(callback), atReturn});
    flashBlock(address).probe |= PROBE_ENTRY;
}

bool Machine::probe(uint32_t address)
{
    if (address == suppressProbeAt_) {  // reported already, before the run stopped here
        suppressProbeAt_ = NO_BLOCK;
        return false;
    }
    const uint32_t sp = readReg(UC_ARM_REG_SP);
    bool goOn = true;
    const auto event = [this](const Watch& w, bool returning) {
        syncTime();
        return FunctionEvent{
            w.name,
            returning,
            {readReg(UC_ARM_REG_R0), readReg(UC_ARM_REG_R1), readReg(UC_ARM_REG_R2), readReg(UC_ARM_REG_R3)},
            time_.nowNs(),
            emulated_ + skipped_};
    };
    // Returns first, in the order the watches were set.
    std::vector<size_t> returning;
    for (size_t i = 0; i < returns_.size();) {
        if (returns_[i].address == address && returns_[i].sp == sp) {
            returning.push_back(returns_[i].watch);
            returns_.erase(returns_.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
    std::sort(returning.begin(), returning.end());
    for (size_t i : returning) goOn = watches_[i].callback(event(watches_[i], true)) && goOn;
    for (size_t i = 0; i < watches_.size(); ++i) {
        const Watch& w = watches_[i];
        if (w.address != address) continue;
        if (w.atReturn) {
            const uint32_t back = readReg(UC_ARM_REG_LR) & ~THUMB_BIT;
            returns_.push_back(PendingReturn{back, sp, i});
            if (inFlash(back)) flashBlock(back).probe |= PROBE_RETURN;
        }
        goOn = w.callback(event(w, false)) && goOn;
    }
    if (goOn) return false;
    suppressProbeAt_ = address;
    stopWith(StopReason::Watch);
    return true;
}

}  // namespace emu
