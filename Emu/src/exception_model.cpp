// The Cortex-M4 exception model that Unicorn leaves to its user on an M-profile core:
// exception entry and return, fault escalation and the fault status registers, sleep,
// and the judgement that a fault has no way out.
#include <algorithm>

#include "fault_model.h"
#include "machine.h"
#include "thumb.h"

namespace emu {

namespace {

constexpr uint32_t CONTROL_SPSEL = 1U << 1, CONTROL_FPCA = 1U << 2;
constexpr uint32_t XPSR_ALIGNED = 1U << 9, XPSR_THUMB = 1U << 24;
constexpr uint32_t XPSR_IT_BITS = 0x0600FC00U;

// EXC_RETURN: the value in LR on exception entry that returns when loaded into PC.
constexpr uint32_t EXC_RETURN_PREFIX = 0xFFFFFFE0U;       // bits 31:5 all ones
constexpr uint32_t EXC_RETURN_THREAD_BIT = 1U << 3;       // to thread mode
constexpr uint32_t EXC_RETURN_BASIC_FRAME_BIT = 1U << 4;  // no FPU state in the frame
constexpr uint32_t EXC_RETURN_MODE_MASK = 0xFU;
constexpr uint32_t EXC_RETURN_TO_HANDLER = 0x1, EXC_RETURN_TO_THREAD_MSP = 0x9, EXC_RETURN_TO_THREAD_PSP = 0xD;
// Unicorn stops at an EXC_RETURN fetch with a prefetch abort from this range.
constexpr uint32_t EXC_RETURN_FETCH_AREA = 0xFFFFFF00U;

constexpr uint32_t BASIC_FRAME_WORDS = 8, FPU_FRAME_WORDS = 26;
// An FPU frame adds S0-S15 and FPSCR (and a reserved word) to the basic frame.
constexpr size_t FPU_STATE_WORDS = 17;
constexpr std::array<int, FPU_STATE_WORDS> fpuStateRegisters()
{
    std::array<int, FPU_STATE_WORDS> ids{};
    for (size_t i = 0; i < 16; ++i) ids[i] = UC_ARM_REG_S0 + static_cast<int>(i);
    ids[16] = UC_ARM_REG_FPSCR;
    return ids;
}
constexpr uint32_t HALFWORD_BYTES = 2;  // WFI and WFE

// The same fault at the same instruction this often in a row, each time after its
// handler returned: the handler cannot mend what faults.
constexpr int FAULT_LOOP_ROUNDS = 3;

// Unicorn's exception numbers for an Arm core (QEMU's EXCP_*).
constexpr uint32_t EXCP_UDEF = 1, EXCP_SWI = 2, EXCP_PREFETCH_ABORT = 3, EXCP_BKPT = 7, EXCP_EXCEPTION_EXIT = 8;
constexpr uint32_t EXCP_NOCP = 17, EXCP_INVSTATE = 18;

bool isFault(int number) { return number >= exception::hardFault && number <= exception::usageFault; }

}  // namespace

bool Machine::takeException(uint32_t returnAddress)
{
    const std::optional<int> next = scs_.nextPending();
    if (!next) return false;
    const int level = scs_.groupPriority(scs_.priority(*next));
    const auto [primaskRegister, faultmaskRegister, basepri, xpsr] =
        readRegs<4>({UC_ARM_REG_PRIMASK, UC_ARM_REG_FAULTMASK, UC_ARM_REG_BASEPRI, UC_ARM_REG_XPSR});
    const bool primask = (primaskRegister & 1U) != 0;
    const bool faultmask = (faultmaskRegister & 1U) != 0;
    if (level >= scs_.executionPriority(primask, basepri, faultmask)) {
        // Masked by PRIMASK, BASEPRI or FAULTMASK, which instructions change without
        // telling: look again at every block until it is taken.
        if (level < scs_.executionPriority(false, 0, false)) nextCheck_ = 0;
        return false;
    }
    if ((xpsr & XPSR_IT_BITS) != 0) {  // not inside an IT block: a block later
        nextCheck_ = 0;
        return false;
    }
    enterException(*next, returnAddress);
    return true;
}

void Machine::enterException(int number, uint32_t returnAddress)
{
    const auto [control, r0, r1, r2, r3, r12, lr, xpsr, spBefore] =
        readRegs<9>({UC_ARM_REG_CONTROL, UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2, UC_ARM_REG_R3, UC_ARM_REG_R12,
                     UC_ARM_REG_LR, UC_ARM_REG_XPSR, UC_ARM_REG_SP});
    const bool thread = scs_.active().empty();
    if (thread && (control & CONTROL_SPSEL) != 0) {
        fail("exception entry from thread mode on the process stack at " + where(returnAddress) + ": not modelled");
        return;
    }
    const bool fpFrame = (control & CONTROL_FPCA) != 0;
    std::array<uint32_t, FPU_FRAME_WORDS> frame{r0, r1, r2, r3, r12, lr, returnAddress & ~THUMB_BIT, xpsr};
    if (fpFrame) {
        const std::array<uint32_t, FPU_STATE_WORDS> fpu = readRegs(fpuStateRegisters());
        std::copy(fpu.begin(), fpu.end(), frame.begin() + BASIC_FRAME_WORDS);
    }
    const uint32_t words = fpFrame ? FPU_FRAME_WORDS : BASIC_FRAME_WORDS;
    exceptionMovedCore();
    uint32_t sp = spBefore - words * 4;
    if ((sp & 4U) != 0) {  // CCR.STKALIGN: the frame starts 8-byte aligned
        sp -= 4;
        frame[7] |= XPSR_ALIGNED;
    }
    if (sp < sramBase || sp + words * 4 > sramBase + sramSize) {
        fail("stack overflow: exception " + std::to_string(number) + " would stack its frame at " + hex(sp) +
             ", outside SRAM (at " + where(returnAddress) + ")");
        return;
    }
    writeSram(sp, frame.data(), words * 4);
    writeRegs<3>(
        {UC_ARM_REG_SP, UC_ARM_REG_LR, UC_ARM_REG_CONTROL},
        {sp,
         EXC_RETURN_PREFIX | (thread ? EXC_RETURN_THREAD_BIT : 0U) | (fpFrame ? 0U : EXC_RETURN_BASIC_FRAME_BIT) | 1U,
         control & ~CONTROL_FPCA});
    setIpsr(static_cast<uint32_t>(number));
    if (thread) handlerEntry_ = emulated_ + skipped_;
    scs_.activate(number);
    if (isFault(number)) fault_ = TakenFault{number, sp};
    nextCheck_ = 0;
    resetIdle();

    const uint32_t vector = scs_.vtor() + 4U * static_cast<uint32_t>(number);
    const uint32_t handler = readWord(vector);
    if ((handler & THUMB_BIT) == 0 || (handler & ~THUMB_BIT) == 0) {
        // On the chip the handler's first instruction faults in ARM state (INVSTATE), and
        // a fault in a fault handler escalates or locks the core up.
        writeReg(UC_ARM_REG_PC, handler & ~THUMB_BIT);
        if (!isFault(number)) {
            fault(exception::usageFault, SCB_CFSR_INVSTATE, handler & ~THUMB_BIT);
            return;
        }
        fail(faultReport(number, "no handler: vector " + std::to_string(number) + " at " + hex(vector) + " holds " +
                                     hex(handler) + ", not a Thumb handler address"));
        return;
    }
    writeReg(UC_ARM_REG_PC, handler);
    std::array<uint16_t, 2> code{};
    if (isFault(number) && readCode(handler & ~THUMB_BIT, 4, code.data()) && fault::branchesToItself(code[0], code[1]))
        fail(faultReport(number, "its handler at " + where(handler & ~THUMB_BIT) + " spins in place until reset"));
}

// The instruction that ended the block the core came from: the one that loaded the PC.
uint32_t Machine::lastInstructionOfBlock() const
{
    std::vector<uint16_t> code(blockSize_ / 2);
    if (code.empty() || uc_mem_read(uc_, blockStart_, code.data(), code.size() * 2) != UC_ERR_OK) return blockStart_;
    size_t last = 0;
    for (size_t i = 0; i < code.size(); i += thumb::length(code[i]) / 2) last = i;
    return blockStart_ + static_cast<uint32_t>(2 * last);
}

void Machine::returnFromException(uint32_t excReturn)
{
    // An EXC_RETURN the chip does not take, or one that does not match the exceptions
    // active (a return to thread mode with others still active, or to handler mode with
    // none), raises INVPC at the instruction that loaded it.
    const uint32_t kind = excReturn & EXC_RETURN_MODE_MASK;
    const bool toThread = kind == EXC_RETURN_TO_THREAD_MSP || kind == EXC_RETURN_TO_THREAD_PSP;
    const size_t remaining = scs_.active().empty() ? 0 : scs_.active().size() - 1;
    if ((excReturn & EXC_RETURN_PREFIX) != EXC_RETURN_PREFIX || (kind != EXC_RETURN_TO_HANDLER && !toThread) ||
        scs_.active().empty() || toThread != (remaining == 0)) {
        fault(exception::usageFault, SCB_CFSR_INVPC, lastInstructionOfBlock());
        return;
    }
    if (kind == EXC_RETURN_TO_THREAD_PSP) {
        fail("exception return to the process stack at " + where(lastInstructionOfBlock()) + ": not modelled");
        return;
    }
    if (fault_ && scs_.active().back() == fault_->number) {
        fault_.reset();
        faultHandlerReturned_ = true;
    }
    scs_.deactivate(scs_.active().back());
    if (scs_.active().empty()) inHandlers_ += emulated_ + skipped_ - handlerEntry_;
    scs_.signalEvent();  // an exception return sets the event register
    const bool fpFrame = (excReturn & EXC_RETURN_BASIC_FRAME_BIT) == 0;
    const uint32_t words = fpFrame ? FPU_FRAME_WORDS : BASIC_FRAME_WORDS;
    exceptionMovedCore();
    const uint32_t sp = readReg(UC_ARM_REG_SP);
    std::array<uint32_t, FPU_FRAME_WORDS> frame{};
    if (!readCode(sp, words * 4, frame.data())) {
        fail("exception return at " + where(lastInstructionOfBlock()) + ": the frame at " + hex(sp) +
             " is not in memory");
        return;
    }
    writeRegs<6>({UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2, UC_ARM_REG_R3, UC_ARM_REG_R12, UC_ARM_REG_LR},
                 {frame[0], frame[1], frame[2], frame[3], frame[4], frame[5]});
    if (fpFrame) {
        std::array<uint32_t, FPU_STATE_WORDS> fpu{};
        std::copy_n(frame.begin() + BASIC_FRAME_WORDS, FPU_STATE_WORDS, fpu.begin());
        writeRegs(fpuStateRegisters(), fpu);
    }
    const uint32_t xpsr = frame[7];
    writeRegs<2>({UC_ARM_REG_SP, UC_ARM_REG_XPSR_NZCVQG},
                 {sp + words * 4 + ((xpsr & XPSR_ALIGNED) != 0 ? 4 : 0), xpsr});
    setIpsr(xpsr & IPSR_MASK);
    const uint32_t control = readReg(UC_ARM_REG_CONTROL);
    writeRegs<2>({UC_ARM_REG_CONTROL, UC_ARM_REG_PC},
                 {fpFrame ? control | CONTROL_FPCA : control & ~CONTROL_FPCA, frame[6] | THUMB_BIT});
    nextCheck_ = 0;
    resetIdle();
}

// A synchronous fault: its own handler when enabled and allowed to pre-empt, else
// escalated to HardFault; a fault that cannot take even HardFault locks the core up.
void Machine::fault(int number, uint32_t cfsrBits, uint32_t pc, uint32_t hfsrBits, std::optional<uint32_t> address)
{
    const bool primask = (readReg(UC_ARM_REG_PRIMASK) & 1U) != 0;
    const bool faultmask = (readReg(UC_ARM_REG_FAULTMASK) & 1U) != 0;
    const int current = scs_.executionPriority(primask, readReg(UC_ARM_REG_BASEPRI), faultmask);
    const bool own =
        number == exception::hardFault || (scs_.enabled(number) && scs_.groupPriority(scs_.priority(number)) < current);
    const int taken = own ? number : exception::hardFault;
    scs_.recordFault(cfsrBits, !own, hfsrBits, address);
    redirected_ = true;
    if (scs_.priority(taken) >= current) {
        const int active = fault_ ? fault_->number : exception::hardFault;
        fail(faultReport(active,
                         "lockup: a further fault at " + where(pc) + " while the core could not take HardFault"));
        return;
    }
    const FaultSite site{taken, pc, cfsrBits | hfsrBits};
    faultRepeats_ = faultHandlerReturned_ && lastFault_ == site ? faultRepeats_ + 1 : 0;
    lastFault_ = site;
    faultHandlerReturned_ = false;
    enterException(taken, pc);
    if (!error_ && faultRepeats_ + 1 >= FAULT_LOOP_ROUNDS)
        fail(
            faultReport(taken, "a fault loop: its handler returned to the faulting instruction, which faulted again (" +
                                   std::to_string(faultRepeats_ + 1) + " times in a row)"));
}

// Unicorn reports an undefined instruction here rather than as an exception, and so
// it reports the first instruction after a branch to ARM state (an even address),
// which the chip faults as an invalid state. WFE comes here too, with the PC past it:
// the run stops and the core sleeps.
bool Machine::invalidInstructionHook(uc_engine*, void* self)
{
    Machine& m = *static_cast<Machine*>(self);
    const uint32_t pc = m.readReg(UC_ARM_REG_PC);
    uint16_t before = 0;
    const bool resumedHere = pc == m.wfeResumedAt_ && m.emulated_ == m.wfeResumedCount_;
    if (!resumedHere && uc_mem_read(m.uc_, pc - 2, &before, 2) == UC_ERR_OK && before == thumb::WFE) {
        m.asleep_ = Sleep::Wfe;
        uc_emu_stop(m.uc_);
        return true;
    }
    m.guarded([&m] {
        m.syncTime();
        const bool thumb = (m.readReg(UC_ARM_REG_XPSR) & XPSR_THUMB) != 0;
        m.fault(exception::usageFault, thumb ? SCB_CFSR_UNDEFINSTR : SCB_CFSR_INVSTATE, m.readReg(UC_ARM_REG_PC));
    });
    return !m.error_;
}

void Machine::interruptHook(uc_engine*, uint32_t number, void* self)
{
    Machine& m = *static_cast<Machine*>(self);
    m.guarded([&m, number] { m.onInterrupt(number); });
}

void Machine::onInterrupt(uint32_t number)
{
    const uint32_t pc = readReg(UC_ARM_REG_PC);
    syncTime();
    switch (number) {
    case EXCP_EXCEPTION_EXIT: returnFromException(pc | THUMB_BIT); return;
    case EXCP_PREFETCH_ABORT:
        if (pc >= EXC_RETURN_FETCH_AREA && !scs_.active().empty()) {
            returnFromException(pc | THUMB_BIT);
            return;
        }
        fetchFault(pc);
        return;
    case EXCP_UDEF: fault(exception::usageFault, SCB_CFSR_UNDEFINSTR, pc); return;
    case EXCP_INVSTATE: fault(exception::usageFault, SCB_CFSR_INVSTATE, pc); return;
    case EXCP_NOCP: fault(exception::usageFault, SCB_CFSR_NOCP, pc); return;
    case EXCP_SWI:
        scs_.pend(exception::svCall);
        if (!takeException(pc))
            fail("SVC at " + where(pc) + " with SVCall unable to pre-empt: escalation not modelled");
        return;
    case EXCP_BKPT:
        if (debugging_) {  // a debugger halts the core on the instruction
            debugStop_ = DebugStop{DebugStop::Kind::BreakpointInstruction, pc};
            stopWith(StopReason::Break);
            return;
        }
        // No debugger: the debug event escalates to HardFault.
        fault(exception::hardFault, 0, pc, SCB_HFSR_DEBUGEVT);
        return;
    default: fail("CPU exception " + std::to_string(number) + " at " + where(pc) + " is not modelled"); return;
    }
}

// An instruction fetch where nothing can run: execute-never regions take MemManage,
// unmapped ones BusFault.
void Machine::fetchFault(uint32_t address)
{
    if (fault::executeNever(address)) fault(exception::memManage, SCB_CFSR_IACCVIOL, address);
    else fault(exception::busFault, SCB_CFSR_IBUSERR, address);
}

// An FPU instruction faults (NOCP) while CPACR leaves CP10 and CP11 off; LDM, STM,
// LDRD, STRD and the like fault on an address that is not word-aligned.
void Machine::instructionCheckHook(uc_engine*, uint64_t address, uint32_t size, void* self)
{
    Machine& m = *static_cast<Machine*>(self);
    m.guarded([&m, address, size] {
        const auto pc = static_cast<uint32_t>(address);
        std::array<uint16_t, 2> code{};
        if (!m.readCode(pc, std::min<uint32_t>(size, 4), code.data())) return;
        if (code[0] == thumb::SEV) {  // Unicorn runs it as a NOP
            m.scs_.signalEvent();
            return;
        }
        if (thumb::isFpu(code[0], code[1]) && !m.scs_.fpuEnabled()) {
            m.syncTime();
            m.fault(exception::usageFault, SCB_CFSR_NOCP, pc);
            uc_emu_stop(m.uc_);
            return;
        }
        // Their address is their base register's plus a multiple of 4 (the PC's, aligned
        // to a word, are left out).
        if (!thumb::needsAlignedWords(code[0], code[1])) return;  // an FPU instruction, with the FPU on now
        const unsigned base = thumb::baseRegister(code[0]);
        if (base >= REGS_R0_TO_LR || (m.readReg(CORE_REGS[base]) & 3U) == 0) return;
        m.syncTime();
        m.fault(exception::usageFault, SCB_CFSR_UNALIGNED, pc);
        uc_emu_stop(m.uc_);
    });
}

// WFI and WFE: the core sleeps here and goes on past the instruction, which the
// emulator does not run (its WFI would end the run, its WFE is undefined). A single
// step, or a run that stops anyway, runs it and then sleeps.
void Machine::wfiHook(uc_engine*, uint64_t address, uint32_t, void* self)
{
    static_cast<Machine*>(self)->sleepAt(static_cast<uint32_t>(address), Sleep::Wfi);
}

void Machine::wfeHook(uc_engine*, uint64_t address, uint32_t, void* self)
{
    static_cast<Machine*>(self)->sleepAt(static_cast<uint32_t>(address), Sleep::Wfe);
}

void Machine::sleepAt(uint32_t pc, Sleep kind)
{
    if (stepping_ || stop_ || error_) return;  // the emulator runs it, and the rig sleeps after it
    guarded([this, pc, kind] {
        syncTime();
        asleep_ = kind;
        const uint32_t next = pc + HALFWORD_BYTES;
        writeReg(UC_ARM_REG_PC, next | THUMB_BIT);
        sleepUntilWoken(next);
    });
}

// After WFI the core sleeps until an interrupt is pending and enabled (whatever the
// masks); after WFE until an event or an exception that would be taken, or not at all
// when the event register holds one, which the WFE clears. The time passes without
// instructions. False when the core did not stop in a sleep instruction.
bool Machine::wakeFromSleep()
{
    const uint32_t pc = readReg(UC_ARM_REG_PC);
    if (asleep_ == Sleep::None) {
        uint16_t before = 0;
        if (uc_mem_read(uc_, pc - 2, &before, 2) != UC_ERR_OK || before != thumb::WFI) return false;
        asleep_ = Sleep::Wfi;
    }
    sleepUntilWoken(pc);
    return true;
}

void Machine::sleepUntilWoken(uint32_t pc)
{
    while (!woken()) {
        const uint64_t wake = nextEventCycle();
        if (wake == UINT64_MAX) {
            fail(std::string(asleep_ == Sleep::Wfi ? "WFI" : "WFE") + " at " + where(pc - 2) +
                 " with nothing left that could wake the core");
            dead_ = true;
            throw Error(*error_);
        }
        time_.advance(wake - std::min(wake, time_.cycles()));
        syncTime();
        if (time_.cycles() >= limit_) {
            stopWith(StopReason::Limit);  // asleep still: the next run sleeps on
            return;
        }
    }
    if (asleep_ == Sleep::Wfe) {
        scs_.takeEvent();
        wfeResumedAt_ = pc;
        wfeResumedCount_ = emulated_;
    }
    asleep_ = Sleep::None;
    // Exceptions are looked at here, where the next block starts: then at the next event.
    nextCheck_ = nextEventCycle();
    takeException(pc);
}

bool Machine::woken() const
{
    const std::optional<int> next = scs_.nextPending();
    if (asleep_ == Sleep::Wfi) return next.has_value();
    if (scs_.eventSet()) return true;
    if (!next) return false;
    const bool primask = (readReg(UC_ARM_REG_PRIMASK) & 1U) != 0;
    const bool faultmask = (readReg(UC_ARM_REG_FAULTMASK) & 1U) != 0;
    return scs_.groupPriority(scs_.priority(*next)) <
           scs_.executionPriority(primask, readReg(UC_ARM_REG_BASEPRI), faultmask);
}

// ---- reports ------------------------------------------------------------------------

std::string Machine::faultReport(int number, const std::string& outcome) const
{
    fault::Report report;
    report.exception = number;
    report.outcome = outcome;
    const uint32_t frameAt = fault_ && fault_->number == number ? fault_->frameSp : readReg(UC_ARM_REG_SP);
    fault::StackedFrame frame;
    frame.address = frameAt;
    if (uc_mem_read(uc_, frameAt, frame.words.data(), sizeof frame.words) == UC_ERR_OK) {
        report.frame = frame;
        report.faultingInstruction = where(frame.pc());
    } else {
        report.faultingInstruction = "an unknown instruction (no frame at " + hex(frameAt) + ")";
    }
    report.status = {scs_.peek(SystemControl::cfsrOffset), scs_.peek(SystemControl::hfsrOffset),
                     scs_.peek(SystemControl::mmfarOffset), scs_.peek(SystemControl::bfarOffset)};
    report.interruptsMasked = (readReg(UC_ARM_REG_PRIMASK) & 1U) != 0;
    return fault::describe(report);
}

std::string Machine::spinReport() const
{
    if (fault_ && !scs_.active().empty())
        return faultReport(fault_->number, "its handler at " + where(readReg(UC_ARM_REG_PC)) + " never returns");
    // Asleep, whatever PRIMASK says: a pending interrupt wakes WFI even when masked.
    if (asleep_ == Sleep::Wfi)
        return "the core sleeps in WFI at " + where(readReg(UC_ARM_REG_PC) - 2) +
               ", waiting for an interrupt such as the tick";
    if (asleep_ == Sleep::Wfe)
        return "the core sleeps in WFE at " + where(readReg(UC_ARM_REG_PC) - 2) + ", waiting for an event";
    std::string text = "the core spins at " + where(readReg(UC_ARM_REG_PC));
    const uint32_t ipsr = readReg(UC_ARM_REG_IPSR) & IPSR_MASK;
    if (ipsr != 0) text += " in the handler of exception " + std::to_string(ipsr);
    if ((readReg(UC_ARM_REG_PRIMASK) & 1U) != 0) text += " (interrupts masked)";
    return text;
}

}  // namespace emu
