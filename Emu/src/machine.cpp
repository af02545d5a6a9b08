#include "machine.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "thumb.h"

namespace emu {

namespace {

constexpr uint32_t SRAM_FILL = 0xA5C3E1F0U;    // SRAM holds junk at power-up, not zeros
constexpr uint8_t ERASED_FLASH = 0xFF;         // flash never programmed reads as ones
constexpr uint32_t LR_AT_RESET = 0xFFFFFFFFU;  // the core's reset value of LR
constexpr uint32_t HALFWORD = 2;

void check(uc_err err, const char* what)
{
    if (err != UC_ERR_OK) throw Error(std::string("CPU emulator: ") + what + ": " + uc_strerror(err));
}

uint64_t saturatingAdd(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

std::string regionOf(uint32_t address)
{
    if (address >= CCMDATARAM_BASE && address - CCMDATARAM_BASE < CCMDATARAM_SIZE)
        return " (CCM RAM, which this board's firmware does not use)";
    if (address >= PERIPH_BASE && address < PERIPH_END) return " (peripheral space: no model of a peripheral here)";
    if (address >= PPB_BASE) return " (system space: not modelled)";
    return "";
}

// Where the chip's bus matrix answers nothing, so that a data access raises a BusFault.
// Elsewhere the chip has memory or registers that the rig does not model.
bool busErrorAt(uint32_t address)
{
    constexpr uint32_t SYSTEM_MEMORY_BASE = 0x1FFF0000;  // boot loader, OTP, option bytes
    constexpr uint32_t PPB_END = 0xE0100000;
    const bool ccm = address >= CCMDATARAM_BASE && address - CCMDATARAM_BASE < CCMDATARAM_SIZE;
    const bool systemMemory = address >= SYSTEM_MEMORY_BASE && address < SRAM1_BASE;
    const bool peripheral = address >= PERIPH_BASE && address < PERIPH_END;
    const bool privatePeripheral = address >= PPB_BASE && address < PPB_END;
    return !ccm && !systemMemory && !peripheral && !privatePeripheral;
}

}  // namespace

Machine::Machine(const ElfFile& elf, sim::Board& board)
    : elf_(elf),
      board_(board),
      flash_(flashSize, ERASED_FLASH),
      sram_(sramSize),
      scs_(time_),
      sramBitBand_(sram_),
      flashBlocks_(flashSize / HALFWORD)
{
    for (size_t i = 0; i + 4 <= sram_.size(); i += 4) std::memcpy(&sram_[i], &SRAM_FILL, 4);
    load(elf);
    addPeripherals(chip_, {board, time_});
    chip_.place(scs_, {.base = SystemControl::base, .size = SystemControl::size});
    chip_.place(sramBitBand_, {.base = SramBitBand::base, .size = sramBitBand_.size()});

    check(uc_open(UC_ARCH_ARM, UC_MODE_THUMB, &uc_), "open");
    // UC_MODE_MCLASS would give a Cortex-M33 whatever the model; Thumb mode with the
    // M4 model gives the M4.
    check(uc_ctl_set_cpu_model(uc_, UC_CPU_ARM_CORTEX_M4), "select the Cortex-M4");
    // Flash, and its alias at 0 where the core boots from.
    check(uc_mem_map_ptr(uc_, flashBase, flashSize, UC_PROT_READ | UC_PROT_EXEC, flash_.data()), "map flash");
    check(uc_mem_map_ptr(uc_, 0, flashSize, UC_PROT_READ | UC_PROT_EXEC, flash_.data()), "map the boot alias");
    check(uc_mem_map_ptr(uc_, sramBase, sramSize, UC_PROT_ALL, sram_.data()), "map SRAM");
    for (Chip::Row& row : chip_.rows()) mmio_.map(uc_, row);
    constexpr uint32_t PERIPHERAL_BIT_BAND = 0x42000000, PERIPHERAL_BIT_BAND_COVERS = 1U << 20;
    mmio_.mapBitBand(uc_, PERIPHERAL_BIT_BAND, PERIPH_BASE, PERIPHERAL_BIT_BAND_COVERS);

    uc_hook hook;
    check(uc_hook_add(uc_, &hook, UC_HOOK_BLOCK, reinterpret_cast<void*>(&Machine::blockHook), this, 1, 0),
          "hook blocks");
    check(uc_hook_add(uc_, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(&Machine::interruptHook), this, 1, 0),
          "hook exceptions");
    check(uc_hook_add(uc_, &hook, UC_HOOK_INSN_INVALID, reinterpret_cast<void*>(&Machine::invalidInstructionHook), this,
                      1, 0),
          "hook undefined instructions");
    check(
        uc_hook_add(uc_, &hook, UC_HOOK_MEM_INVALID, reinterpret_cast<void*>(&Machine::invalidMemoryHook), this, 1, 0),
        "hook invalid memory");
    resetCore();
}

// What a flasher programs: every segment with contents, at its load address, which
// must lie in flash. Initialised data is copied to SRAM by the firmware's own reset code.
void Machine::load(const ElfFile& elf)
{
    for (const LoadSegment& s : elf.segments()) {
        const uint64_t end = uint64_t{s.loadAddress} + s.bytes.size();
        if (!inFlash(s.loadAddress) || end > uint64_t{flashBase} + flashSize)
            throw Error("firmware ELF " + elf.path() + ": a segment of " + std::to_string(s.bytes.size()) +
                        " bytes loads at " + hex(s.loadAddress) + ", outside the 1 MiB of flash at " + hex(flashBase));
        std::copy(s.bytes.begin(), s.bytes.end(), flash_.begin() + (s.loadAddress - flashBase));
    }
}

void Machine::resetCore()
{
    constexpr uint32_t SP_WORD_ALIGNED = ~3U;  // the core ignores SP's low two bits
    const uint32_t sp = readWord(0) & SP_WORD_ALIGNED, pc = readWord(4);
    if ((pc & THUMB_BIT) == 0 || !inFlash(pc & ~THUMB_BIT))
        throw Error("firmware ELF " + elf_.path() + ": the reset vector " + hex(pc) +
                    " is not a Thumb address in flash");
    if (sp < sramBase || sp > sramBase + sramSize)
        throw Error("firmware ELF " + elf_.path() + ": the initial stack pointer " + hex(sp) + " is not in SRAM");
    writeReg(UC_ARM_REG_SP, sp);
    writeReg(UC_ARM_REG_LR, LR_AT_RESET);
    writeReg(UC_ARM_REG_PC, pc);
}

// ---- registers and memory ---------------------------------------------------------

uint32_t Machine::readReg(int id) const
{
    uint32_t value = 0;
    uc_reg_read(uc_, id, &value);
    return value;
}

void Machine::writeReg(int id, uint32_t value) { uc_reg_write(uc_, id, &value); }

// Unicorn caches the mode from the IPSR; writing the flags back refreshes it.
void Machine::setIpsr(uint32_t ipsr)
{
    const uint32_t flags = readReg(UC_ARM_REG_APSR_NZCV);
    writeRegs<2>({UC_ARM_REG_IPSR, UC_ARM_REG_APSR_NZCV}, {ipsr, flags});
}

uint32_t Machine::readWord(uint32_t address) const
{
    std::array<uint8_t, 4> bytes{};
    if (!readCode(address, 4, bytes.data())) throw Error("no memory at " + hex(address) + " (4 bytes)");
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

std::vector<uint8_t> Machine::readMemory(uint32_t address, uint32_t size) const
{
    std::vector<uint8_t> bytes(size);
    if (uc_mem_read(uc_, address, bytes.data(), size) != UC_ERR_OK)
        throw Error("no memory at " + hex(address) + " (" + std::to_string(size) + " bytes)");
    return bytes;
}

void Machine::writeMemory(uint32_t address, const std::vector<uint8_t>& bytes)
{
    if (address < sramBase || address + bytes.size() > uint64_t{sramBase} + sramSize)
        throw Error("can only write SRAM, not " + hex(address) + " (" + std::to_string(bytes.size()) + " bytes)");
    std::copy(bytes.begin(), bytes.end(), sram_.begin() + (address - sramBase));
}

uint32_t Machine::reg(CoreRegister r) const
{
    switch (r) {
    case CoreRegister::R0: return readReg(UC_ARM_REG_R0);
    case CoreRegister::R1: return readReg(UC_ARM_REG_R1);
    case CoreRegister::R2: return readReg(UC_ARM_REG_R2);
    case CoreRegister::R3: return readReg(UC_ARM_REG_R3);
    case CoreRegister::R12: return readReg(UC_ARM_REG_R12);
    case CoreRegister::SP: return readReg(UC_ARM_REG_SP);
    case CoreRegister::LR: return readReg(UC_ARM_REG_LR);
    case CoreRegister::PC: return readReg(UC_ARM_REG_PC);
    case CoreRegister::XPSR: return readReg(UC_ARM_REG_XPSR);
    case CoreRegister::IPSR: return readReg(UC_ARM_REG_IPSR);
    case CoreRegister::CONTROL: return readReg(UC_ARM_REG_CONTROL);
    case CoreRegister::PRIMASK: return readReg(UC_ARM_REG_PRIMASK);
    }
    return 0;
}

uint32_t Machine::peripheralRegister(uint32_t address) const
{
    if (const std::optional<uint32_t> value = mmio_.peek(address)) return *value;
    throw Error("no peripheral model at " + hex(address));
}

std::string Machine::where(uint32_t pc) const
{
    std::string text = hex(pc);
    if (const ElfSymbol* f = elf_.functionAt(pc)) text += " in " + (f->demangled.empty() ? f->name : f->demangled);
    return text;
}

// ---- running ------------------------------------------------------------------------

void Machine::fail(const std::string& message)
{
    if (!error_) error_ = message;
    uc_emu_stop(uc_);
}

// A stop asked for in the block hook alone lets the block run on to its first hooked
// instruction when it has one; setting the PC makes the emulator leave at once.
void Machine::holdBlock(uint32_t address) { writeReg(UC_ARM_REG_PC, address | THUMB_BIT); }

void Machine::stopWith(StopReason reason)
{
    stop_ = reason;
    uc_emu_stop(uc_);
}

StopReason Machine::run(uint64_t maxCycles)
{
    if (dead_) throw Error("the emulated run already ended with an error: " + error_.value_or("?"));
    removeStepHook();
    limit_ = saturatingAdd(time_.cycles(), maxCycles);
    stop_.reset();
    nextCheck_ = 0;
    syncedAt_ = NOT_SYNCED;  // the board may have been changed between runs
    uint32_t lastPc = NO_BLOCK;
    uint64_t lastCount = UINT64_MAX;
    while (true) {
        if (asleep_ != Sleep::None) {  // a run that stopped while the core slept
            wakeFromSleep();
            if (stop_) return *stop_;
        }
        installInstructionChecks();
        const uint32_t pc = readReg(UC_ARM_REG_PC);
        redirected_ = false;
        const uc_err err = uc_emu_start(uc_, pc | THUMB_BIT, NO_END, 0, 0);
        if (error_ || (err != UC_ERR_OK && !redirected_)) {
            dead_ = true;
            if (!error_)
                error_ =
                    std::string("CPU emulator stopped at ") + where(readReg(UC_ARM_REG_PC)) + ": " + uc_strerror(err);
            throw Error(*error_);
        }
        syncTime();
        if (resumeAt_) {  // the emulator's PC is stale after a stop in a memory hook
            writeReg(UC_ARM_REG_PC, *resumeAt_);
            resumeAt_.reset();
        }
        if (stop_) return *stop_;
        if (asleep_ != Sleep::None) continue;
        if (!instructionChecksDue_.empty() || redirected_) continue;
        // Asleep in WFI: go on, unless the core keeps stopping without getting anywhere.
        if (!wakeFromSleep() && pc == lastPc && emulated_ == lastCount) {
            dead_ = true;
            error_ = "the core stopped at " + where(pc) + " for no reason the rig knows";
            throw Error(*error_);
        }
        if (stop_) return *stop_;
        lastPc = pc;
        lastCount = emulated_;
    }
}

// Code hooks on the instructions found since the last start that need the rig (see
// instructionChecksDue_); the translated code around them is dropped so that it is
// translated again with them.
void Machine::installInstructionChecks()
{
    for (const uint32_t address : instructionChecksDue_) {
        uint16_t first = 0;
        readCode(address, sizeof first, &first);
        const auto callback = first == thumb::WFI   ? &Machine::wfiHook
                              : first == thumb::WFE ? &Machine::wfeHook
                                                    : &Machine::instructionCheckHook;
        uc_hook hook;
        check(uc_hook_add(uc_, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(callback), this, address, address),
              "hook an instruction");
        check(uc_ctl_remove_cache(uc_, address, address + 4), "drop translated code");
    }
    instructionChecksDue_.clear();
}

void Machine::syncTime()
{
    const uint64_t now = time_.nowNs();
    if (now > board_.clock.nowNs()) board_.clock.advance(now - board_.clock.nowNs());
    scs_.advanceSysTick(time_.cycles());
    catchUpModels();
    syncedAt_ = time_.cycles();
}

uint64_t Machine::nextEventCycle() const { return std::min({chip_.nextEventCycle(), scs_.nextWrapCycle(), limit_}); }

void Machine::blockHook(uc_engine*, uint64_t address, uint32_t size, void* self)
{
    Machine& m = *static_cast<Machine*>(self);
    const auto at = static_cast<uint32_t>(address);
    // Most blocks: flash code seen before, in a run without steps or stops, with no
    // event due, no watch and no wait-loop sample. The rest go the long way.
    if (!m.error_ && !m.stop_ && !m.stepping_ && m.atBlockStart_ && m.instructionChecksDue_.empty() &&
        m.time_.cycles() < m.nextCheck_ && inFlash(at)) {
        const BlockInfo& block = m.flashBlock(at);
        if (block.size == size && block.probe == 0) {
            m.blockStart_ = at;
            m.blockSize_ = size;
            if (!m.loops_.sampleDue(at)) {
                m.countBlock(at, block);
                return;
            }
            m.sampledBlock(at, block);
            return;
        }
    }
    m.longBlock(at, size);
}

void Machine::sampledBlock(uint32_t address, const BlockInfo& block)
{
    guarded([this, address, &block] {
        if (!checkIdle(address)) countBlock(address, block);
    });
}

void Machine::longBlock(uint32_t address, uint32_t size)
{
    guarded([this, address, size] { onBlock(address, size); });
}

void Machine::onBlock(uint32_t address, uint32_t size)
{
    if (error_ || stop_) {
        uc_emu_stop(uc_);
        return;
    }
    if (stepping_) {
        // The step is over. The emulator may leave before the block's first instruction
        // without bringing its PC up to date, and a PC written here would make it start
        // the block again: the PC is set once it has stopped.
        if (stepDone_) {
            resumeAt_ = address | THUMB_BIT;
            uc_emu_stop(uc_);
            return;
        }
        stepBlockEnd_ = address + size;
    }
    if (!atBlockStart_) {
        continueBlock(address, size);
        return;
    }
    if (time_.cycles() >= nextCheck_ && slowPath(address)) return;
    BlockInfo& block = blockInfo(address, size);
    if (!instructionChecksDue_.empty()) {  // not before its checks are in place
        uc_emu_stop(uc_);
        return;
    }
    blockStart_ = address;
    blockSize_ = size;
    if (block.probe != 0 && probe(address)) return;

    // Single steps run every round of a wait loop: the skipped rounds would not be steps.
    if (stepping_) {
        time_.advance(block.instructions);
        emulated_ += block.instructions;
        return;
    }
    if (loops_.sampleDue(address) && checkIdle(address)) return;
    countBlock(address, block);
}

// The rest of a block that a step or a debugger's stop entered in its middle: its
// instructions, the exceptions due and its watches were seen to at its start.
void Machine::continueBlock(uint32_t address, uint32_t size)
{
    blockInfo(address, size);  // for the checks of the instructions from here
    if (!instructionChecksDue_.empty()) {
        uc_emu_stop(uc_);
        return;
    }
    blockStart_ = address;
    blockSize_ = size;
    if (!stepping_) atBlockStart_ = true;  // the next block is a whole one
}

// Events due, the run's limit, exceptions to take. True when the block must not run
// now (the core was sent elsewhere or the run stops).
bool Machine::slowPath(uint32_t address)
{
    syncTime();
    if (time_.cycles() >= limit_) {
        holdBlock(address);
        stopWith(StopReason::Limit);
        return true;
    }
    nextCheck_ = nextEventCycle();
    return takeException(address);
}

Machine::BlockInfo& Machine::otherBlock(uint32_t address, uint32_t size)
{
    return otherBlocks_[uint64_t{address} << 32 | size];
}

void Machine::analyseBlock(BlockInfo& info, uint32_t address, uint32_t size)
{
    if (inSram(address, size)) codeInSram_ = true;
    std::vector<uint16_t> code(size / HALFWORD);
    if (uc_mem_read(uc_, address, code.data(), code.size() * HALFWORD) != UC_ERR_OK) code.clear();
    const thumb::BlockTraits traits = thumb::analyse(code);
    info.size = static_cast<uint16_t>(size);
    info.instructions = static_cast<uint16_t>(traits.instructions);
    info.traits = static_cast<uint8_t>((traits.writesMemory ? block_trait::writesMemory : 0) |
                                       (traits.usesFpu ? block_trait::usesFpu : 0) |
                                       (traits.writesStack ? block_trait::writesStack : 0));
    for (size_t i = 0; i < code.size(); i += thumb::length(code[i]) / HALFWORD) {
        const uint32_t at = address + static_cast<uint32_t>(HALFWORD * i);
        const uint16_t second = i + 1 < code.size() ? code[i + 1] : 0;
        const bool mayFault = thumb::needsAlignedWords(code[i], second) ||
                              (!scs_.fpuEnabled() && thumb::isFpu(code[i], second)) || code[i] == thumb::SEV ||
                              thumb::sleeps(code[i]);
        if (mayFault && instructionsChecked_.insert(at).second) instructionChecksDue_.push_back(at);
    }
}

void Machine::forgetBlocks()
{
    for (BlockInfo& block : flashBlocks_) block.size = 0;
    otherBlocks_.clear();
}

// ---- wait loops ---------------------------------------------------------------------

// Samples the core at the head of the loop followed and acts on the detector's
// verdict: skips the rounds of a wait loop to come. True when the core was moved (the
// block runs again from the start) or the run ends.
bool Machine::checkIdle(uint32_t address)
{
    WaitLoopDetector::Sample& now = loops_.nextSample();
    std::array<void*, SAMPLED_REGISTERS> slots;
    for (size_t i = 0; i < SAMPLED_REGISTERS; ++i) slots[i] = &now.regs[i];
    uc_reg_read_batch(uc_, const_cast<int*>(CORE_REGS), slots.data(), SAMPLED_REGISTERS);
    now.cycles = time_.cycles();
    now.changes = stateChanges();
    if (loops_.stackWanted()) {
        // The spill slots of the loop and of what it calls lie around SP.
        constexpr uint32_t half = WaitLoopDetector::STACK_WINDOW / 2;
        const uint64_t sp = now.regs[SAMPLE_SP];
        const uint64_t from = std::max<uint64_t>(sramBase, sp < half ? 0 : sp - half);
        const uint64_t to = std::min<uint64_t>(uint64_t{sramBase} + sramSize, sp + half);
        const auto copied = std::copy(sram_.begin() + static_cast<std::ptrdiff_t>(from - sramBase),
                                      sram_.begin() + static_cast<std::ptrdiff_t>(to - sramBase), now.stack.begin());
        std::fill(copied, now.stack.end(), uint8_t{0});
    }
    switch (loops_.compare(address, fault_.has_value())) {
    case WaitLoopDetector::Repeat::No: return false;
    case WaitLoopDetector::Repeat::Spinning: fail(spinReport()); return true;
    case WaitLoopDetector::Repeat::Yes: break;
    }
    const uint64_t cycles = loops_.skippable(nextEventCycle(), nextCheck_);
    if (cycles == 0) return false;
    WaitLoopDetector::Registers registers;
    const uint16_t moved = loops_.countdownAfter(cycles, registers);
    time_.advance(cycles);
    skipped_ += cycles;
    resetIdle();
    if (moved == 0) return false;
    for (size_t i = 0; i < GENERAL_REGISTERS; ++i)
        if (((moved >> i) & 1U) != 0) writeReg(CORE_REGS[i], registers[i]);
    writeReg(UC_ARM_REG_PC, address | THUMB_BIT);
    return true;
}

// ---- memory and register access -------------------------------------------------------

bool Machine::beginAccess()
{
    if (error_) return false;
    if (time_.cycles() != syncedAt_) syncTime();
    return true;
}

// A read leaves the time as it was, and a model whose read moves its wire brings it
// up to date itself: only the interrupt lines may have changed.
void Machine::afterRead()
{
    updateLines();
    nextCheck_ = std::min(nextCheck_, nextEventCycle());
}

// A write may change what any loop waits for, and CPACR what the FPU may do. It may
// pend an exception, or let one pending be taken: exceptions are looked at before the
// next block then; else at the next event as the write leaves it. The board's clock
// and the SysTick were brought to the core's time as the access began, and no write
// makes a wrap due at once; the chip's models catch up again, for what the write did
// to one of them may make something due in another.
void Machine::afterWrite(const Peripheral& model, uint32_t offset)
{
    ++mmioWrites_;
    if (&model == &scs_ && offset == SystemControl::cpacrOffset && !scs_.fpuEnabled()) forgetBlocks();
    catchUpModels();
    nextCheck_ = scs_.nextPending() ? 0 : std::min(nextCheck_, nextEventCycle());
}

std::string Machine::accessor(uint32_t address, uint32_t size, bool write) const
{
    const std::optional<uint32_t> pc = locateAccess(address, size, write);
    return "the instruction at " + (pc ? where(*pc) : "one of the block at " + where(blockStart_));
}

bool Machine::invalidMemoryHook(uc_engine*, uc_mem_type type, uint64_t address, int size, int64_t, void* self)
{
    Machine& m = *static_cast<Machine*>(self);
    const auto at = static_cast<uint32_t>(address);
    std::string what;
    switch (type) {
    case UC_MEM_FETCH_UNMAPPED:
    case UC_MEM_FETCH_PROT:
        m.guarded([&m, at] {
            m.syncTime();
            m.fetchFault(at);
        });
        return false;
    case UC_MEM_WRITE_PROT: what = "write to flash"; break;
    case UC_MEM_WRITE_UNMAPPED: what = "write to unmapped memory"; break;
    default: what = "read of unmapped memory"; break;
    }
    const bool write = type == UC_MEM_WRITE_PROT || type == UC_MEM_WRITE_UNMAPPED;
    if (type != UC_MEM_WRITE_PROT && busErrorAt(at)) {
        // A precise BusFault with the address in BFAR. The emulator's PC is stale after
        // a stop in a memory hook: the core goes on at the handler once it has stopped.
        m.guarded([&m, at, size, write] {
            m.syncTime();
            const uint32_t pc = m.locateAccess(at, static_cast<uint32_t>(size), write).value_or(m.blockStart_);
            m.fault(exception::busFault, SCB_CFSR_PRECISERR | SCB_CFSR_BFARVALID, pc, 0, at);
            if (!m.error_) m.resumeAt_ = m.readReg(UC_ARM_REG_PC) | THUMB_BIT;
        });
        return false;
    }
    m.fail(what + " at " + hex(at) + regionOf(at) + " (" + std::to_string(size) + " bytes) by " +
           m.accessor(at, static_cast<uint32_t>(size), write));
    return false;
}

// The emulator reports the start of the block only; the load or store whose address
// (with the registers as they stand at the access) covers the access is the one.
std::optional<uint32_t> Machine::locateAccess(uint32_t address, uint32_t size, bool write) const
{
    std::array<uint32_t, 16> regs{};
    for (size_t i = 0; i < REGS_R0_TO_LR; ++i) regs[i] = readReg(CORE_REGS[i]);
    // A spare halfword after the block: the last instruction is read as a pair too.
    std::vector<uint16_t> code((blockSize_ + HALFWORD) / HALFWORD + 1, 0);
    if (uc_mem_read(uc_, blockStart_, code.data(), blockSize_) != UC_ERR_OK) return std::nullopt;
    for (size_t i = 0; i < blockSize_ / HALFWORD;) {
        const uint32_t pc = blockStart_ + static_cast<uint32_t>(i * HALFWORD);
        const std::optional<thumb::MemoryRange> access = thumb::dataAccess(code[i], code[i + 1], pc, regs);
        if (access && access->write == write && address < access->end && address + size > access->first) return pc;
        i += thumb::length(code[i]) / HALFWORD;
    }
    return std::nullopt;
}

}  // namespace emu
