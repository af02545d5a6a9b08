#include "wait_loop_detector.h"

#include <algorithm>

namespace emu {

// When two rounds left every register as it was (or moved count-down registers by
// the same steps twice), wrote no memory but the same values into the same stack
// slots, and changed no peripheral, the rounds to come until the next event repeat
// them.
WaitLoopDetector::Repeat WaitLoopDetector::compare(uint32_t address, bool inFault)
{
    // Three samples in turn: the one before last, the last, and this one.
    const Sample& now = history_[newest_];
    const Sample& last = history_[(newest_ + 2) % 3];
    const Sample& older = history_[(newest_ + 1) % 3];
    const bool quiet = (periodTraits_ & (block_trait::writesMemory | block_trait::usesFpu)) == 0;
    periodTraits_ = 0;
    if (!quiet || samples_ == 0 || now.changes != last.changes || now.stackSlots != last.stackSlots ||
        (now.stackSlots && now.stack != last.stack)) {
        samples_ = 1;
        return Repeat::No;
    }
    period_ = now.cycles - last.cycles;
    same_ = now.regs == last.regs;
    if (same_ && inFault) return Repeat::Spinning;  // a fault handler that waits for nothing

    // Count-down registers: each went down by the same step in the last two periods
    // (or in the last one, by the steps this loop showed before).
    steps_ = {};
    bool countdown = !same_;
    for (size_t i = 0; countdown && i < SAMPLED_REGISTERS; ++i) {
        const uint32_t step = last.regs[i] - now.regs[i];
        if (step == 0) continue;
        countdown = i < GENERAL_REGISTERS && step < MAX_COUNTDOWN_STEP && now.regs[i] < last.regs[i];
        if (countdown) steps_[i] = step;
    }
    const auto known = knownLoops_.find(address);
    const bool seenBefore =
        known != knownLoops_.end() && known->second.period == period_ && known->second.steps == steps_;
    if (countdown && !seenBefore) {
        bool steady = samples_ >= 2 && period_ == last.cycles - older.cycles;
        for (size_t i = 0; steady && i < GENERAL_REGISTERS; ++i) steady = older.regs[i] - last.regs[i] == steps_[i];
        for (size_t i = GENERAL_REGISTERS; steady && i < SAMPLED_REGISTERS; ++i) steady = older.regs[i] == last.regs[i];
        countdown = steady;
        if (steady) knownLoops_[address] = LoopShape{period_, steps_};
    }
    samples_ = 2;
    return same_ || countdown ? Repeat::Yes : Repeat::No;
}

uint64_t WaitLoopDetector::skippable(uint64_t nextEventCycle, uint64_t nextCheck) const
{
    const Sample& now = history_[newest_];
    // A pending exception held off by PRIMASK, BASEPRI or FAULTMASK has the machine
    // look at every block (nextCheck 0); a round that changes nothing cannot lift the
    // mask.
    const uint64_t target = same_ ? nextEventCycle : std::min(nextCheck, nextEventCycle);
    uint64_t rounds = target > now.cycles ? (target - now.cycles) / period_ : 0;
    for (size_t i = 0; !same_ && i < GENERAL_REGISTERS; ++i) {
        if (steps_[i] == 0) continue;
        const uint64_t toEnd = now.regs[i] / steps_[i];
        rounds = std::min<uint64_t>(rounds, toEnd > COUNTDOWN_ROUNDS_LEFT ? toEnd - COUNTDOWN_ROUNDS_LEFT : 0);
    }
    return rounds * period_;
}

uint16_t WaitLoopDetector::countdownAfter(uint64_t cycles, Registers& registers) const
{
    if (same_) return 0;
    const Sample& now = history_[newest_];
    const auto rounds = static_cast<uint32_t>(cycles / period_);
    uint16_t moved = 0;
    for (size_t i = 0; i < GENERAL_REGISTERS; ++i) {
        if (steps_[i] == 0) continue;
        moved = static_cast<uint16_t>(moved | 1U << i);
        registers[i] = now.regs[i] - rounds * steps_[i];
    }
    return moved;
}

}  // namespace emu
