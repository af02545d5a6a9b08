#include "emu/runner.h"

#include <algorithm>
#include <cstdio>

#include "machine.h"
#include "peripherals/i2c_master.h"

namespace emu {

namespace {
// 100 ms of simulated time at 16 MHz.
constexpr uint64_t interruptionSliceCycles = 1'600'000;
}  // namespace

Runner::Runner(const std::string& elfPath, sim::Board& board)
    : elf_(elfPath, MemoryRegion{"flash", Machine::flashBase, Machine::flashSize}),
      machine_(std::make_unique<Machine>(elf_, board))
{
    paintStack();
    const std::optional<ElfSymbol> delay = elf_.symbol("HAL_Delay");
    const std::optional<ElfSymbol> tick = elf_.symbol("uwTick");
    if (!delay) return;  // an image without the platform's delay: runFor only
    hasDelay_ = true;
    uwTick_ = tick ? tick->address : 0;
    if (uwTick_ != 0 && (uwTick_ < Machine::sramBase || uwTick_ - Machine::sramBase > Machine::sramSize - 4))
        throw Error("firmware ELF " + elfPath + ": uwTick at " + hex(uwTick_) + " is not in SRAM");
    machine_->watch(
        delay->address, "HAL_Delay",
        [this](const FunctionEvent& e) {
            lastDelayNs_ = e.nowNs;
            lastDelay_ = sim::DelayInfo{e.args[0], delays_++, e.nowNs, uwTick_ != 0 ? readWord(uwTick_) : 0};
            stoppedAtDelay_ = continueAtDelay_ && !continueAtDelay_(lastDelay_);
            return !stoppedAtDelay_;
        },
        false);
}

Runner::~Runner() = default;

// Whatever SRAM holds at power-up, the stack area holds the paint here, so that the
// words the firmware writes stand out.
void Runner::paintStack()
{
    const std::optional<ElfSymbol> ebss = elf_.symbol("_ebss");
    const std::optional<ElfSymbol> estack = elf_.symbol("_estack");
    if (!ebss || !estack || estack->address <= ebss->address) return;
    paintFrom_ = (ebss->address + 3U) & ~3U;
    paintTo_ = estack->address & ~3U;
    std::vector<uint8_t> paint(paintTo_ - paintFrom_);
    for (size_t i = 0; i < paint.size(); ++i) paint[i] = static_cast<uint8_t>(stackPaint >> (8 * (i % 4)));
    machine_->writeMemory(paintFrom_, paint);
}

std::optional<uint32_t> Runner::stackHighWater() const
{
    if (paintTo_ == 0) return std::nullopt;
    const std::vector<uint8_t> area = machine_->readMemory(paintFrom_, paintTo_ - paintFrom_);
    for (size_t i = 0; i + 4 <= area.size(); i += 4) {
        const uint32_t word =
            uint32_t{area[i]} | uint32_t{area[i + 1]} << 8 | uint32_t{area[i + 2]} << 16 | uint32_t{area[i + 3]} << 24;
        if (word != stackPaint) return paintTo_ - (paintFrom_ + static_cast<uint32_t>(i));
    }
    return 0;
}

// Cycles left before the hang timeout counted from `sinceNs`; throws, saying where the
// core spins, when none are left.
uint64_t Runner::cyclesBeforeHang(uint64_t sinceNs) const
{
    // Far beyond any run, and small enough to count in cycles.
    constexpr uint64_t never = UINT64_MAX / 4;
    const uint64_t deadline = std::min(never, sinceNs + std::min(hangTimeoutNs_, never));
    const uint64_t cycles = machine_->counters().cycles;
    const uint64_t deadlineCycle = CoreTime::cycleAt(deadline);
    if (deadlineCycle <= cycles) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%g", static_cast<double>(hangTimeoutNs_) * 1e-9);
        throw Error(std::string("no frame for ") + seconds + " s of simulated time: " + machine_->spinReport());
    }
    return deadlineCycle - cycles;
}

// Up to `cycles`, in slices when someone may ask to stop meanwhile.
StopReason Runner::runSlice(uint64_t cycles, const std::function<bool(const sim::DelayInfo&)>& continueAtDelay)
{
    return runFor(interruption_ ? std::min(cycles, interruptionSliceCycles) : cycles, continueAtDelay);
}

sim::DelayInfo Runner::run(const std::function<bool(const sim::DelayInfo&)>& continueAtDelay)
{
    if (!hasDelay_) throw Error("firmware ELF " + elf_.path() + " has no HAL_Delay to stop at");
    while (true) {
        if (runSlice(cyclesBeforeHang(lastDelayNs_), continueAtDelay) == StopReason::Delay) return lastDelay_;
        if (interruption_ && interruption_()) return lastDelay_;
    }
}

StopReason Runner::runToWatchStop(const std::function<bool(const sim::DelayInfo&)>& continueAtDelay)
{
    const uint64_t start = machine_->nowNs();
    while (true) {
        const StopReason reason = runSlice(cyclesBeforeHang(std::max(start, lastDelayNs_)), continueAtDelay);
        if (reason != StopReason::Limit) return reason;
        if (interruption_ && interruption_()) return StopReason::Limit;
    }
}

StopReason Runner::runFor(uint64_t cycles, const std::function<bool(const sim::DelayInfo&)>& continueAtDelay)
{
    continueAtDelay_ = continueAtDelay;
    stoppedAtDelay_ = false;
    const StopReason reason = machine_->run(cycles);
    continueAtDelay_ = nullptr;
    return reason == StopReason::Watch && stoppedAtDelay_ ? StopReason::Delay : reason;
}

StopReason Runner::step(const std::function<bool(const sim::DelayInfo&)>& continueAtDelay)
{
    continueAtDelay_ = continueAtDelay;
    stoppedAtDelay_ = false;
    const StopReason reason = machine_->step();
    continueAtDelay_ = nullptr;
    return reason == StopReason::Watch && stoppedAtDelay_ ? StopReason::Delay : reason;
}

void Runner::watch(std::string_view function, std::function<bool(const FunctionEvent&)> callback, bool atReturn)
{
    const std::optional<ElfSymbol> s = elf_.symbol(function);
    if (!s || !s->function) throw Error("firmware ELF " + elf_.path() + " has no function " + std::string(function));
    machine_->watch(s->address, std::string(function), std::move(callback), atReturn);
}

Counters Runner::counters() const { return machine_->counters(); }
uint64_t Runner::nowNs() const { return machine_->nowNs(); }

uint32_t Runner::symbol(std::string_view name) const
{
    const std::optional<ElfSymbol> s = elf_.symbol(name);
    if (!s) throw Error("firmware ELF " + elf_.path() + " has no symbol " + std::string(name));
    return s->address;
}

uint32_t Runner::readWord(uint32_t address) const
{
    const std::vector<uint8_t> b = machine_->readMemory(address, 4);
    return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

std::vector<uint8_t> Runner::readMemory(uint32_t address, uint32_t size) const
{
    return machine_->readMemory(address, size);
}
void Runner::writeMemory(uint32_t address, const std::vector<uint8_t>& bytes) { machine_->writeMemory(address, bytes); }
uint32_t Runner::coreRegister(CoreRegister r) const { return machine_->reg(r); }
uint32_t Runner::peripheralRegister(uint32_t address) const { return machine_->peripheralRegister(address); }
uint32_t Runner::i2cClockHz() const
{
    const I2cMaster* i2c = machine_->chip().find<I2cMaster>();
    return i2c == nullptr ? 0 : i2c->sclHz();
}

}  // namespace emu
