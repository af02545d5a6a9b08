#include "wait_loop_detector.h"

#include <algorithm>

namespace emu {

WaitLoopDetector::Sample& WaitLoopDetector::nextSample()
{
    newest_ = (newest_ + 1) % history_.size();
    Sample& now = history_[newest_];
    now.stackSlots = (periodTraits_ & block_trait::writesStack) != 0;
    return now;
}

// When two rounds left every register as it was (or moved count-down registers by
// the same steps twice), wrote no memory but the same values into the same stack
// slots, and changed no peripheral, the rounds to come until the next event repeat
// them.
WaitLoopDetector::Verdict WaitLoopDetector::judge(uint32_t address, uint64_t nextEventCycle, uint64_t nextCheck,
                                                  bool inFault)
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
        return {};
    }
    const uint64_t period = now.cycles - last.cycles;
    const bool same = now.regs == last.regs;
    if (same && inFault) {  // a fault handler that waits for nothing
        Verdict spinning;
        spinning.kind = Verdict::Kind::Spinning;
        return spinning;
    }

    // Count-down registers: each went down by the same step in the last two periods
    // (or in the last one, by the steps this loop showed before).
    std::array<uint32_t, GENERAL_REGISTERS> steps{};
    bool countdown = !same;
    for (size_t i = 0; countdown && i < SAMPLED_REGISTERS; ++i) {
        const uint32_t step = last.regs[i] - now.regs[i];
        if (step == 0) continue;
        countdown = i < GENERAL_REGISTERS && step < MAX_COUNTDOWN_STEP && now.regs[i] < last.regs[i];
        if (countdown) steps[i] = step;
    }
    const auto known = knownLoops_.find(address);
    const bool seenBefore =
        known != knownLoops_.end() && known->second.period == period && known->second.steps == steps;
    if (countdown && !seenBefore) {
        bool steady = samples_ >= 2 && period == last.cycles - older.cycles;
        for (size_t i = 0; steady && i < GENERAL_REGISTERS; ++i) steady = older.regs[i] - last.regs[i] == steps[i];
        for (size_t i = GENERAL_REGISTERS; steady && i < SAMPLED_REGISTERS; ++i) steady = older.regs[i] == last.regs[i];
        countdown = steady;
        if (steady) knownLoops_[address] = LoopShape{period, steps};
    }
    samples_ = 2;
    if (!same && !countdown) return {};

    // A pending exception held off by PRIMASK, BASEPRI or FAULTMASK has the machine
    // look at every block (nextCheck 0); a round that changes nothing cannot lift the
    // mask.
    const uint64_t target = same ? nextEventCycle : std::min(nextCheck, nextEventCycle);
    uint64_t rounds = target > now.cycles ? (target - now.cycles) / period : 0;
    for (size_t i = 0; countdown && i < GENERAL_REGISTERS; ++i) {
        if (steps[i] == 0) continue;
        const uint64_t toEnd = now.regs[i] / steps[i];
        rounds = std::min<uint64_t>(rounds, toEnd > COUNTDOWN_ROUNDS_LEFT ? toEnd - COUNTDOWN_ROUNDS_LEFT : 0);
    }
    if (rounds == 0) return {};
    Verdict skip;
    skip.kind = Verdict::Kind::Skip;
    skip.cycles = rounds * period;
    if (same) return skip;
    for (size_t i = 0; i < GENERAL_REGISTERS; ++i) {
        if (steps[i] == 0) continue;
        skip.moved = static_cast<uint16_t>(skip.moved | 1U << i);
        skip.registers[i] = now.regs[i] - static_cast<uint32_t>(rounds) * steps[i];
    }
    return skip;
}

}  // namespace emu
