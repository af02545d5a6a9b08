// What a debugger needs of the emulated core: breakpoints and write watchpoints kept
// by the rig as code and memory hooks, single steps, registers, memory without side
// effects, and a system reset.
#include <algorithm>

#include "machine.h"
#include "thumb.h"

namespace emu {

namespace {

constexpr uint32_t BREAKPOINT_SPAN = 4;  // bytes of translated code to drop around one

}  // namespace

void Machine::setBreakpoint(uint32_t address)
{
    if (breakpoints_.contains(address)) return;
    uc_hook hook;
    if (uc_hook_add(uc_, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(&Machine::breakpointHook), this, address,
                    address) != UC_ERR_OK)
        throw Error("cannot set a breakpoint at " + hex(address));
    breakpoints_[address] = hook;
    uc_ctl_remove_cache(uc_, address, address + BREAKPOINT_SPAN);
}

void Machine::clearBreakpoint(uint32_t address)
{
    const auto found = breakpoints_.find(address);
    if (found == breakpoints_.end()) return;
    uc_hook_del(uc_, found->second);
    breakpoints_.erase(found);
    uc_ctl_remove_cache(uc_, address, address + BREAKPOINT_SPAN);
}

void Machine::breakpointHook(uc_engine*, uint64_t address, uint32_t, void* self)
{
    Machine& m = *static_cast<Machine*>(self);
    const auto at = static_cast<uint32_t>(address);
    // The instruction a step or a resume starts with; a step stops by itself.
    if (at == m.stepFrom_ || m.stepping_) return;
    m.atBlockStart_ = false;  // the block's time, exceptions and watches were seen to
    m.debugStop_ = DebugStop{DebugStop::Kind::Breakpoint, at};
    m.stopWith(StopReason::Break);
}

void Machine::setWriteWatch(uint32_t address, uint32_t size)
{
    uc_hook hook;
    if (size == 0 || uc_hook_add(uc_, &hook, UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(&Machine::writeWatchHook), this,
                                 address, uint64_t{address} + size - 1) != UC_ERR_OK)
        throw Error("cannot watch " + std::to_string(size) + " bytes at " + hex(address));
    writeWatches_.push_back({{address, size}, hook});
}

void Machine::clearWriteWatch(uint32_t address, uint32_t size)
{
    const auto found = std::find_if(writeWatches_.begin(), writeWatches_.end(),
                                    [&](const auto& w) { return w.first == std::make_pair(address, size); });
    if (found == writeWatches_.end()) return;
    uc_hook_del(uc_, found->second);
    writeWatches_.erase(found);
}

// The write is done when the hook runs and the emulator stops after its instruction,
// but does not bring its PC up to date: the next instruction is found from the block.
void Machine::writeWatchHook(uc_engine*, uc_mem_type, uint64_t address, int size, int64_t, void* self)
{
    Machine& m = *static_cast<Machine*>(self);
    m.guarded([&m, address, size] {
        const auto at = static_cast<uint32_t>(address);
        const std::optional<uint32_t> pc = m.locateAccess(at, static_cast<uint32_t>(size), true);
        if (!pc) return;  // not one of the block's own stores: the rig's, or unknown
        uint16_t first = 0;
        uc_mem_read(m.uc_, *pc, &first, 2);
        m.resumeAt_ = (*pc + thumb::length(first)) | THUMB_BIT;
        m.atBlockStart_ = (*m.resumeAt_ & ~THUMB_BIT) >= m.blockStart_ + m.blockSize_;
        m.debugStop_ = DebugStop{DebugStop::Kind::Watchpoint, at};
        m.stopWith(StopReason::Break);
    });
}

// A code hook on every instruction counts the step's one instruction and stops the
// core before the next. It stays while steps follow each other (the code translated
// with it stays valid) and goes, with that code, when the core runs freely again.
void Machine::stepHook(uc_engine*, uint64_t address, uint32_t, void* self)
{
    Machine& m = *static_cast<Machine*>(self);
    if (!m.stepping_) return;
    if (m.stepDone_ || m.stop_) {
        uc_emu_stop(m.uc_);
        return;
    }
    m.stepDone_ = true;
    m.stepPc_ = static_cast<uint32_t>(address);
}

void Machine::removeStepHook()
{
    if (!stepHook_) return;
    uc_hook_del(uc_, *stepHook_);
    stepHook_.reset();
    dropTranslatedCode();
}

// Code runs from flash, its alias at 0 and SRAM: dropping the code translated there is
// far quicker than asking the emulator to look through the whole address space.
void Machine::dropTranslatedCode()
{
    uc_ctl_remove_cache(uc_, flashBase, uint64_t{flashBase} + flashSize);
    uc_ctl_remove_cache(uc_, 0, flashSize);
    uc_ctl_remove_cache(uc_, sramBase, uint64_t{sramBase} + sramSize);
}

StopReason Machine::step()
{
    if (dead_) throw Error("the emulated run already ended with an error: " + error_.value_or("?"));
    if (!stepHook_) {
        uc_hook hook;
        if (uc_hook_add(uc_, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(&Machine::stepHook), this, 1, 0) != UC_ERR_OK)
            throw Error("CPU emulator: cannot hook single steps");
        stepHook_ = hook;
        dropTranslatedCode();  // code translated before has no hook
    }
    const uint32_t pc = readReg(UC_ARM_REG_PC);
    stop_.reset();
    debugStop_ = DebugStop{};
    stepFrom_ = pc;
    limit_ = UINT64_MAX;
    nextCheck_ = 0;
    syncedAt_ = NOT_SYNCED;
    stepping_ = true;
    stepDone_ = flowChanged_ = false;
    stepBlockEnd_ = 0;
    uc_err err = UC_ERR_OK;
    // A block stopped before its first instruction for its checks starts again.
    do {
        installInstructionChecks();
        redirected_ = false;
        err = uc_emu_start(uc_, readReg(UC_ARM_REG_PC) | THUMB_BIT, NO_END, 0, 0);
    } while (!error_ && !stop_ && !stepDone_ && !instructionChecksDue_.empty());
    stepping_ = false;
    stepFrom_ = NO_BLOCK;
    if (resumeAt_) {
        writeReg(UC_ARM_REG_PC, *resumeAt_);
        resumeAt_.reset();
    }
    if (error_ || (err != UC_ERR_OK && !redirected_)) {
        dead_ = true;
        if (!error_) error_ = "CPU emulator stopped at " + where(readReg(UC_ARM_REG_PC)) + ": " + uc_strerror(err);
        throw Error(*error_);
    }
    syncTime();
    if (stepDone_ && !flowChanged_) {
        uint16_t first = 0;
        uc_mem_read(uc_, stepPc_, &first, sizeof first);
        // A block ends with the instruction: the next starts a block of its own.
        atBlockStart_ = stepPc_ + thumb::length(first) >= stepBlockEnd_;
        if (thumb::sleeps(first)) {
            atBlockStart_ = true;
            wakeFromSleep();
        }
    }
    resetIdle();
    if (stop_ == StopReason::Watch) return StopReason::Watch;
    if (!stop_) debugStop_ = DebugStop{};
    return StopReason::Break;
}

uint64_t Machine::debugRegister(int id) const
{
    if (id >= UC_ARM_REG_D0 && id <= UC_ARM_REG_D15) {
        uint64_t value = 0;
        uc_reg_read(uc_, id, &value);
        return value;
    }
    return readReg(id);
}

void Machine::setDebugRegister(int id, uint64_t value)
{
    if (id >= UC_ARM_REG_D0 && id <= UC_ARM_REG_D15) {
        uc_reg_write(uc_, id, &value);
        return;
    }
    const auto word = static_cast<uint32_t>(value);
    if (id == UC_ARM_REG_PC) {
        // Moved elsewhere, the core goes on from there as a run would; the same PC
        // written back (GDB's G packet writes every register) changes nothing.
        if ((word & ~THUMB_BIT) != readReg(UC_ARM_REG_PC)) atBlockStart_ = true;
        writeReg(id, word | THUMB_BIT);
    } else if (id == UC_ARM_REG_XPSR) {
        writeReg(UC_ARM_REG_XPSR_NZCVQG, word);
        setIpsr(word & IPSR_MASK);
    } else {
        writeReg(id, word);
    }
    resetIdle();
    nextCheck_ = 0;
}

std::optional<std::vector<uint8_t>> Machine::debugRead(uint32_t address, uint32_t size,
                                                       const UnmodelledWord& unmodelled) const
{
    std::vector<uint8_t> bytes(size);
    for (uint32_t i = 0; i < size;) {
        const uint32_t at = address + i;
        const char* peripheral = nullptr;
        if (const std::optional<uint32_t> word = mmio_.debugPeek(at, peripheral)) {
            if (peripheral != nullptr && ((at & 3U) == 0 || i == 0)) unmodelled(at & ~3U, peripheral);
            bytes[i++] = static_cast<uint8_t>(*word >> (8 * (at & 3U)));
            continue;
        }
        // Plain memory up to the next block boundary (where a peripheral may start).
        constexpr uint32_t block = PERIPHERAL_BLOCK;
        const uint32_t run = std::min(size - i, block - (at & (block - 1)));
        if (uc_mem_read(uc_, at, bytes.data() + i, run) != UC_ERR_OK) return std::nullopt;
        i += run;
    }
    return bytes;
}

bool Machine::debugWrite(uint32_t address, const std::vector<uint8_t>& bytes)
{
    if (address < sramBase || uint64_t{address} + bytes.size() > uint64_t{sramBase} + sramSize) return false;
    std::copy(bytes.begin(), bytes.end(), sram_.begin() + (address - sramBase));
    resetIdle();
    return true;
}

void Machine::systemReset()
{
    chip_.reset();
    syncedAt_ = NOT_SYNCED;
    asleep_ = Sleep::None;
    for (const int id :
         {UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2, UC_ARM_REG_R3, UC_ARM_REG_R4, UC_ARM_REG_R5, UC_ARM_REG_R6,
          UC_ARM_REG_R7, UC_ARM_REG_R8, UC_ARM_REG_R9, UC_ARM_REG_R10, UC_ARM_REG_R11, UC_ARM_REG_R12,
          UC_ARM_REG_PRIMASK, UC_ARM_REG_BASEPRI, UC_ARM_REG_FAULTMASK, UC_ARM_REG_CONTROL})
        writeReg(id, 0);
    setIpsr(0);
    fault_.reset();
    lastFault_.reset();
    faultHandlerReturned_ = false;
    atBlockStart_ = true;
    returns_.clear();
    error_.reset();
    dead_ = false;
    resetCore();
    nextCheck_ = 0;
    resetIdle();
}

}  // namespace emu
