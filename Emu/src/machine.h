// The emulated STM32F405: a Cortex-M4 in Unicorn with the firmware in flash, the main
// SRAM, the chip's table of models (chip.h) mapped at their addresses, and what
// Unicorn leaves to its user on an M-profile core: exception entry and return, the
// SysTick, the NVIC. The system control space and the bit-band aliases are the core's
// own: the machine places the first two in the table itself, and keeps the SysTick's
// time and the exceptions of the system control space; no other model is named here.
//
// Time: one core cycle per instruction at 16 MHz. Instructions are counted per
// translated block (counted once, when the block is first seen). A wait loop whose
// rounds leave the registers as they were, or move count-down registers (towards
// zero) by the same steps, write no memory but the same values into the same stack
// slots, use no FPU and change no peripheral is fast-forwarded to just before the
// next event that could change what it reads (a SysTick wrap, a model's event); the
// skipped rounds count as executed instructions. WFI sleeps until an interrupt is
// pending; WFE until an event (SEV, a pending exception under SCR.SEVONPEND, an
// exception that would be taken, an exception return) unless the event register holds one.
#pragma once

#include <unicorn/unicorn.h>

#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "chip.h"
#include "emu/elf_file.h"
#include "emu/peripheral.h"
#include "emu/runner.h"
#include "mmio_dispatch.h"
#include "peripherals/bit_band.h"
#include "peripherals/system_control.h"
#include "sim/board.h"
#include "wait_loop_detector.h"

namespace emu {

// The core registers in the order of a wait-loop sample: r0-r12, sp, lr, xpsr.
inline constexpr int CORE_REGS[SAMPLED_REGISTERS] = {UC_ARM_REG_R0,  UC_ARM_REG_R1, UC_ARM_REG_R2,  UC_ARM_REG_R3,
                                                     UC_ARM_REG_R4,  UC_ARM_REG_R5, UC_ARM_REG_R6,  UC_ARM_REG_R7,
                                                     UC_ARM_REG_R8,  UC_ARM_REG_R9, UC_ARM_REG_R10, UC_ARM_REG_R11,
                                                     UC_ARM_REG_R12, UC_ARM_REG_SP, UC_ARM_REG_LR,  UC_ARM_REG_XPSR};
// The first of them by register number, r0 to r14 (lr): a register file but the PC.
inline constexpr size_t REGS_R0_TO_LR = 15;

class Machine final : private MmioDispatch::Host {
public:
    static constexpr uint32_t flashBase = FLASH_BASE, flashSize = FLASH_SIZE;
    // SRAM1 (112 KiB) and SRAM2 (16 KiB) right after it: one range to the core.
    static constexpr uint32_t sramBase = SRAM1_BASE, sramSize = 128U << 10;
    static_assert(SRAM2_BASE - SRAM1_BASE == 112U << 10);

    static bool inFlash(uint32_t address) { return address >= flashBase && address - flashBase < flashSize; }

    Machine(const ElfFile& elf, sim::Board& board);
    ~Machine() = default;
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // Runs until a watch callback stops it or `maxCycles` more cycles have passed.
    StopReason run(uint64_t maxCycles);

    // Called at the entry of the function at `address` (and at its return when asked);
    // returning false stops the run before the function's (or the caller's) next block.
    using WatchCallback = std::function<bool(const FunctionEvent&)>;
    void watch(uint32_t address, std::string name, WatchCallback callback, bool atReturn);

    Counters counters() const { return {emulated_ + skipped_, emulated_, time_.cycles(), inHandlers_}; }
    uint64_t nowNs() const { return time_.nowNs(); }
    uint32_t reg(CoreRegister r) const;
    std::vector<uint8_t> readMemory(uint32_t address, uint32_t size) const;
    void writeMemory(uint32_t address, const std::vector<uint8_t>& bytes);
    uint32_t peripheralRegister(uint32_t address) const;
    const Chip& chip() const { return chip_; }
    // Where the core is and what holds it there, for a run that makes no progress: a
    // fault report when a fault handler is active.
    std::string spinReport() const;

    // ---- for a debugger (machine_debug.cpp) ----
    // What halted the core when run() or step() returned StopReason::Break.
    struct DebugStop {
        enum class Kind { Step, Breakpoint, BreakpointInstruction, Watchpoint } kind = Kind::Step;
        uint32_t address = 0;  // of the watchpoint's write
    };
    // With a debugger attached, BKPT halts the core instead of escalating to HardFault.
    void setDebugging(bool on) { debugging_ = on; }
    // Breakpoints and write watchpoints kept by the rig (flash stays as it is).
    void setBreakpoint(uint32_t address);
    void clearBreakpoint(uint32_t address);
    void setWriteWatch(uint32_t address, uint32_t size);
    void clearWriteWatch(uint32_t address, uint32_t size);
    // Runs one instruction (or enters the exception due first, or sleeps in WFI until
    // the exception that wakes the core); a breakpoint on it does not stop it. Time
    // and exceptions go as in a run without steps: a block's instructions are counted
    // when it starts, and exceptions are taken only where a block starts.
    StopReason step();
    const DebugStop& debugStop() const { return debugStop_; }
    bool dead() const { return dead_; }
    // Registers by Unicorn's ids; PC writes keep the core in Thumb state.
    uint64_t debugRegister(int id) const;
    void setDebugRegister(int id, uint64_t value);
    // Memory as a debugger sees it: peripheral registers read without side effects,
    // words of a peripheral that its model does not hold as 0 (each given to
    // `unmodelled` with the peripheral's name). Nothing when part of the range is not there.
    using UnmodelledWord = std::function<void(uint32_t address, const char* peripheral)>;
    std::optional<std::vector<uint8_t>> debugRead(uint32_t address, uint32_t size,
                                                  const UnmodelledWord& unmodelled) const;
    // SRAM only; false elsewhere.
    bool debugWrite(uint32_t address, const std::vector<uint8_t>& bytes);
    // A system reset: the core from the vector table, the peripheral models at their
    // reset values. Time goes on; memory keeps its contents.
    void systemReset();

private:
    struct BlockInfo {
        uint16_t size = 0;
        uint16_t instructions = 0;
        uint8_t traits = 0;  // writesMemory, usesFpu
        uint8_t probe = 0;   // a watched entry or a pending return starts here
    };
    struct Watch {
        uint32_t address;
        std::string name;
        WatchCallback callback;
        bool atReturn;
    };
    struct PendingReturn {
        uint32_t address;
        uint32_t sp;
        size_t watch;
    };

    static void blockHook(uc_engine* uc, uint64_t address, uint32_t size, void* self);
    static void interruptHook(uc_engine* uc, uint32_t number, void* self);
    static bool invalidInstructionHook(uc_engine* uc, void* self);
    static bool invalidMemoryHook(uc_engine* uc, uc_mem_type type, uint64_t address, int size, int64_t value,
                                  void* self);

    void load(const ElfFile& elf);
    void resetCore();

    void onBlock(uint32_t address, uint32_t size);
    [[gnu::noinline]] void sampledBlock(uint32_t address, const BlockInfo& block);
    [[gnu::noinline]] void longBlock(uint32_t address, uint32_t size);
    // The block runs: its instructions are counted, and the wait-loop detector sees it.
    void countBlock(uint32_t address, const BlockInfo& block)
    {
        loops_.ran(address, block.traits);
        time_.advance(block.instructions);
        emulated_ += block.instructions;
    }
    bool slowPath(uint32_t address);
    // The block's record, analysed when it is new (or was translated anew at another size).
    BlockInfo& blockInfo(uint32_t address, uint32_t size)
    {
        BlockInfo& info = inFlash(address) ? flashBlock(address) : otherBlock(address, size);
        if (info.size != size) [[unlikely]]
            analyseBlock(info, address, size);
        return info;
    }
    BlockInfo& otherBlock(uint32_t address, uint32_t size);
    void analyseBlock(BlockInfo& info, uint32_t address, uint32_t size);
    // A block may start at any halfword of flash: one record each.
    BlockInfo& flashBlock(uint32_t address) { return flashBlocks_[(address - flashBase) / 2]; }
    static constexpr uint32_t NO_BLOCK = 1;          // odd: no block (and no instruction) starts there
    static constexpr uint32_t THUMB_BIT = 1U;        // bit 0 of a branch target: Thumb state
    static constexpr uint32_t NO_END = 0xFFFFFFFFU;  // run the engine until a hook stops it
    static constexpr uint32_t IPSR_MASK = 0x1FFU;    // the exception number
    bool probe(uint32_t address);
    bool checkIdle(uint32_t address);
    void resetIdle() { loops_.reset(); }
    uint64_t nextEventCycle() const;
    uint64_t stateChanges() const { return chip_.changes() + mmioWrites_; }
    // Brings the board's clock and the models up to the core's time.
    void syncTime();
    // The chip's models at the core's time, their lines passed on.
    void catchUpModels()
    {
        chip_.advanceTo(time_.cycles());
        updateLines();
    }
    // The models' interrupt lines to the NVIC, for those whose state changed.
    void updateLines()
    {
        chip_.passLines([this](std::span<const int> irqs, uint32_t levels) { scs_.setLines(irqs, levels); });
    }
    // The cycle the models were last brought up to; an access at that cycle finds them
    // there still (accesses bring their own models up to date).
    static constexpr uint64_t NOT_SYNCED = UINT64_MAX;
    uint64_t syncedAt_ = NOT_SYNCED;

    struct TakenFault {
        int number;
        uint32_t frameSp;
    };

    // Runs a hook's work; an exception cannot pass through the CPU emulator's C frames,
    // so it ends the run with its message instead.
    template <typename Work>
    void guarded(Work&& work)
    {
        try {
            work();
        } catch (const std::exception& e) {
            fail(e.what());
        }
    }

    static void instructionCheckHook(uc_engine* uc, uint64_t address, uint32_t size, void* self);
    static void wfiHook(uc_engine* uc, uint64_t address, uint32_t size, void* self);
    static void wfeHook(uc_engine* uc, uint64_t address, uint32_t size, void* self);
    static void breakpointHook(uc_engine* uc, uint64_t address, uint32_t size, void* self);
    static void stepHook(uc_engine* uc, uint64_t address, uint32_t size, void* self);
    void removeStepHook();
    void dropTranslatedCode();
    // Where a block resumes whose time and checks were done at its start.
    void continueBlock(uint32_t address, uint32_t size);
    // An exception entry or return sent the core elsewhere: a block starts there, and
    // a step ends with it.
    void exceptionMovedCore()
    {
        atBlockStart_ = flowChanged_ = true;
        if (stepping_) stepDone_ = true;
    }
    static void writeWatchHook(uc_engine* uc, uc_mem_type type, uint64_t address, int size, int64_t value, void* self);
    void installInstructionChecks();

    bool takeException(uint32_t returnAddress);
    void enterException(int number, uint32_t returnAddress);
    void returnFromException(uint32_t excReturn);
    uint32_t lastInstructionOfBlock() const;
    void fault(int number, uint32_t cfsrBits, uint32_t pc, uint32_t hfsrBits = 0,
               std::optional<uint32_t> address = std::nullopt);
    void fetchFault(uint32_t address);
    std::string faultReport(int number, const std::string& outcome) const;
    void onInterrupt(uint32_t number);
    // Blocks are analysed again (FPU instructions get their checks while the FPU is off).
    void forgetBlocks();
    bool wakeFromSleep();
    // Sleeps until woken, the time passing without instructions; `resumeAt` is past
    // the sleep instruction. Stops the run, the core still asleep, at the run's limit.
    void sleepUntilWoken(uint32_t resumeAt);
    bool woken() const;
    // Where the core sleeps: WFI, WFE, or awake.
    enum class Sleep { None, Wfi, Wfe };
    Sleep asleep_ = Sleep::None;
    // A WFI or WFE at `pc`, run by the rig in a run without steps.
    void sleepAt(uint32_t pc, Sleep kind);
    // Where and when the core last woke from WFE: an undefined instruction right after a
    // WFE reaches the same hook, with the PC on it rather than past the WFE.
    uint32_t wfeResumedAt_ = NO_BLOCK;
    uint64_t wfeResumedCount_ = 0;
    // Instructions run in exception handlers, and the count at the entry from thread mode.
    uint64_t inHandlers_ = 0, handlerEntry_ = 0;

    static bool inSram(uint32_t address, uint32_t bytes)
    {
        return address >= sramBase && uint64_t{address} - sramBase + bytes <= sramSize;
    }
    // Memory as the core reads it: flash and SRAM straight from the images the engine
    // runs on, the rest through the engine. False where nothing is mapped.
    bool readCode(uint32_t address, uint32_t bytes, void* into) const
    {
        if (inFlash(address) && inFlash(address + bytes - 1)) {
            std::memcpy(into, flash_.data() + (address - flashBase), bytes);
            return true;
        }
        if (inSram(address, bytes)) {
            std::memcpy(into, sram_.data() + (address - sramBase), bytes);
            return true;
        }
        return uc_mem_read(uc_, address, into, bytes) == UC_ERR_OK;
    }
    // Into SRAM (an exception frame): straight into its image unless code was translated
    // from SRAM, which the engine must see written.
    void writeSram(uint32_t address, const void* from, uint32_t bytes)
    {
        if (codeInSram_) uc_mem_write(uc_, address, from, bytes);
        else std::memcpy(sram_.data() + (address - sramBase), from, bytes);
    }
    bool codeInSram_ = false;
    uint32_t readReg(int id) const;
    // Several registers in one call to the engine.
    template <size_t N>
    std::array<uint32_t, N> readRegs(std::array<int, N> ids) const
    {
        std::array<uint32_t, N> values{};
        std::array<void*, N> slots;
        for (size_t i = 0; i < N; ++i) slots[i] = &values[i];
        uc_reg_read_batch(uc_, ids.data(), slots.data(), static_cast<int>(N));
        return values;
    }
    template <size_t N>
    void writeRegs(std::array<int, N> ids, std::array<uint32_t, N> values)
    {
        std::array<void*, N> slots;
        for (size_t i = 0; i < N; ++i) slots[i] = &values[i];
        uc_reg_write_batch(uc_, ids.data(), slots.data(), static_cast<int>(N));
    }
    void writeReg(int id, uint32_t value);
    void setIpsr(uint32_t ipsr);
    uint32_t readWord(uint32_t address) const;
    void stopWith(StopReason reason);
    void holdBlock(uint32_t address);
    std::string where(uint32_t pc) const;
    std::optional<uint32_t> locateAccess(uint32_t address, uint32_t size, bool write) const;

    // MmioDispatch::Host
    bool failed() const override { return error_.has_value(); }
    bool beginAccess() override;
    void afterRead() override;
    void afterWrite(const Peripheral& model, uint32_t offset) override;
    void fail(const std::string& message) override;
    std::string accessor(uint32_t address, uint32_t size, bool write) const override;

    const ElfFile& elf_;
    sim::Board& board_;
    uc_engine* uc_ = nullptr;
    std::vector<uint8_t> flash_;
    std::vector<uint8_t> sram_;

    CoreTime time_;
    Chip chip_;
    SystemControl scs_;
    SramBitBand sramBitBand_;
    MmioDispatch mmio_{*this};

    std::vector<BlockInfo> flashBlocks_;
    std::unordered_map<uint64_t, BlockInfo> otherBlocks_;
    std::vector<Watch> watches_;
    std::vector<PendingReturn> returns_;
    uint32_t suppressProbeAt_ = NO_BLOCK;

    uint64_t emulated_ = 0, skipped_ = 0;
    uint64_t nextCheck_ = 0;
    uint64_t limit_ = UINT64_MAX;
    uint64_t mmioWrites_ = 0;
    uint32_t blockStart_ = 0, blockSize_ = 0;
    std::optional<StopReason> stop_;
    std::optional<std::string> error_;
    bool dead_ = false;
    bool redirected_ = false;          // a hook sent the core elsewhere: the emulator's own error does not count
    bool debugging_ = false;           // a debugger is attached: BKPT halts the core
    std::optional<TakenFault> fault_;  // the fault whose handler runs
    // The last fault raised, and how often in a row its handler returned and it came again.
    struct FaultSite {
        int number;
        uint32_t pc;
        uint32_t bits;  // CFSR and HFSR bits raised
        bool operator==(const FaultSite&) const = default;
    };
    std::optional<FaultSite> lastFault_;
    bool faultHandlerReturned_ = false;
    int faultRepeats_ = 0;

    // debugger
    std::unordered_map<uint32_t, uc_hook> breakpoints_;
    std::vector<std::pair<std::pair<uint32_t, uint32_t>, uc_hook>> writeWatches_;
    uint32_t stepFrom_ = NO_BLOCK;
    std::optional<uc_hook> stepHook_;  // on every instruction, while single steps go on
    bool stepping_ = false;
    bool stepDone_ = false;      // the step's instruction has begun (or an exception was entered)
    uint32_t stepPc_ = 0;        // the instruction the step ran
    uint32_t stepBlockEnd_ = 0;  // end of the translated block the step started
    // The core stands where a block of the unstepped run starts: false after a step or a
    // debugger's stop inside a block, whose instructions were counted at its start.
    bool atBlockStart_ = true;
    bool flowChanged_ = false;  // an exception entry or return moved the core
    DebugStop debugStop_;
    std::optional<uint32_t> resumeAt_;  // where the core goes on after a watchpoint's write

    // Instructions found in translated code that may fault as the core runs them: multi-
    // word loads and stores (alignment), FPU instructions while CPACR leaves the FPU off;
    // SEV, which Unicorn runs as a NOP, for the event register; WFI and WFE, which the
    // rig runs itself so that a sleep does not end the emulator's run.
    std::vector<uint32_t> instructionChecksDue_;
    std::unordered_set<uint32_t> instructionsChecked_;

    WaitLoopDetector loops_;

    // Closes the engine, also when the constructor throws after opening it. The last
    // member, so the engine goes before the memory and the models it points into.
    struct EngineCloser {
        uc_engine*& uc;
        ~EngineCloser()
        {
            if (uc != nullptr) uc_close(uc);
        }
    } engineCloser_{uc_};
};

}  // namespace emu
