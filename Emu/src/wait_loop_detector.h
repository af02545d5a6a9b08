// Finds the wait loops of the firmware: a loop whose rounds leave the registers as
// they were, or move count-down registers (towards zero) by the same steps, write no
// memory but the same values into the same stack slots, use no FPU and change no
// peripheral. The rounds such a loop would run until the next event that could
// change what it reads are the same: the machine skips them.
//
// The detector follows one block at a time, the likely head of a loop: the target of
// a short jump back, or whatever block comes after a long time without the one
// followed. The machine samples the core at every round of that block and asks the
// detector whether the rounds repeat, and if so how far to skip.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <unordered_map>

namespace emu {

// What a translated block does, as far as a wait loop cares.
namespace block_trait {
constexpr uint8_t writesMemory = 1U << 0;  // a store anywhere
constexpr uint8_t usesFpu = 1U << 1;       // any FPU instruction (its state is not sampled)
constexpr uint8_t writesStack = 1U << 2;   // a store relative to SP: compared slot by slot
}  // namespace block_trait

// A sample holds r0-r12 (the registers a count-down loop may step), then sp, lr and xpsr.
constexpr size_t GENERAL_REGISTERS = 13, SAMPLE_SP = 13, SAMPLED_REGISTERS = 16;

class WaitLoopDetector {
public:
    // Bytes around SP compared between rounds of a loop that stores into stack slots.
    static constexpr uint32_t STACK_WINDOW = 512;

    // The core at the head of the loop.
    struct Sample {
        std::array<uint32_t, SAMPLED_REGISTERS> regs{};  // r0-r12, sp, lr, xpsr
        uint64_t cycles = 0;
        uint64_t changes = 0;     // the peripherals' count of state changes
        bool stackSlots = false;  // the round stored into stack slots: `stack` holds them
        std::array<uint8_t, STACK_WINDOW> stack{};
    };

    enum class Repeat {
        No,        // no wait loop (yet): go on
        Spinning,  // every register as it was, in a fault handler: nothing will come
        Yes,       // the rounds repeat: skippable() tells how far
    };
    using Registers = std::array<uint32_t, GENERAL_REGISTERS>;

    // Called at the start of every block; true when it is the head of the loop
    // followed and a sample is due (the machine then fills nextSample() and calls
    // compare()). A loop at work is not sampled.
    bool sampleDue(uint32_t address)
    {
        if (address == followed_) {
            sinceFollowed_ = 0;
            if (++hits_ < SAMPLE_EVERY) return false;
            hits_ = 0;
            // A round that writes memory or uses the FPU repeats nothing; after two of
            // them in a row the loop is taken for one at work and goes unsampled (the
            // next sample starts afresh) until a round does neither.
            const bool working = (periodTraits_ & (block_trait::writesMemory | block_trait::usesFpu)) != 0;
            if (working && lastRoundWorked_) {
                periodTraits_ = 0;
                samples_ = 0;
                return false;
            }
            lastRoundWorked_ = working;
            return true;
        }
        if (++sinceFollowed_ > FOLLOW_WINDOW ||
            (sinceFollowed_ > LOOP_BLOCKS && address < lastBlock_ && lastBlock_ - address < BACK_EDGE_BYTES)) {
            // A short jump back is most likely a loop's: follow its target.
            followed_ = address;
            sinceFollowed_ = hits_ = 0;
            reset();
        }
        return false;
    }

    // Called when a block runs, with its traits.
    void ran(uint32_t address, uint8_t traits)
    {
        lastBlock_ = address;
        periodTraits_ |= traits;
    }

    // The sample to fill in for this round (the registers, cycles and changes); the
    // stack window only when stackWanted() says so.
    Sample& nextSample()
    {
        newest_ = (newest_ + 1) % history_.size();
        Sample& now = history_[newest_];
        now.stackSlots = (periodTraits_ & block_trait::writesStack) != 0;
        return now;
    }
    bool stackWanted() const { return history_[newest_].stackSlots; }

    // Compares the sample just taken with those before it; `inFault` marks a fault
    // handler running.
    Repeat compare(uint32_t address, bool inFault);
    // After compare() said Yes: the cycles of the whole rounds the loop can be skipped
    // by; 0 when not even one fits. `nextEventCycle` is when something outside the
    // loop next changes what it reads, `nextCheck` when the machine next looks for
    // exceptions.
    uint64_t skippable(uint64_t nextEventCycle, uint64_t nextCheck) const;
    // The count-down registers after `cycles` so skipped: bit i of the result marks
    // r<i>, which takes registers[i]; 0 for a loop that leaves its registers alone.
    uint16_t countdownAfter(uint64_t cycles, Registers& registers) const;

    // Forgets the samples: the core was moved, or an exception came in between.
    void reset()
    {
        samples_ = 0;
        lastRoundWorked_ = false;
    }

private:
    // The block followed changes to the target of a short jump back once it has not
    // come round for LOOP_BLOCKS blocks, or to any block after FOLLOW_WINDOW blocks.
    // Loops of the firmware's waits span a handful of blocks; a call inside one (the
    // tick read) adds a few more.
    static constexpr uint32_t LOOP_BLOCKS = 16, FOLLOW_WINDOW = 64;
    // A jump back at most this far is taken for a loop's back edge.
    static constexpr uint32_t BACK_EDGE_BYTES = 512;
    // Rounds of the followed block between two samples.
    static constexpr uint32_t SAMPLE_EVERY = 1;
    // A count-down register steps by less than this each round; larger steps are
    // taken for addresses or data, not counters.
    static constexpr uint32_t MAX_COUNTDOWN_STEP = 0x10000U;
    // Rounds a count-down loop is left to run itself before its counter ends, so that
    // its exit path runs in the emulator.
    static constexpr uint64_t COUNTDOWN_ROUNDS_LEFT = 2;
    // No block starts at an odd address.
    static constexpr uint32_t NO_BLOCK = 1;

    struct LoopShape {
        uint64_t period;
        std::array<uint32_t, GENERAL_REGISTERS> steps;
    };

    uint32_t followed_ = NO_BLOCK, lastBlock_ = NO_BLOCK;
    uint32_t hits_ = 0, sinceFollowed_ = 0;
    uint8_t periodTraits_ = 0;  // block_trait bits of the blocks run since the last sample
    int samples_ = 0;           // samples of the current loop (at most 2 count)
    bool lastRoundWorked_ = false;
    std::array<Sample, 3> history_{};
    size_t newest_ = 0;
    std::unordered_map<uint32_t, LoopShape> knownLoops_;
    // What compare() found of the loop, for skippable() and countdownAfter().
    uint64_t period_ = 0;
    bool same_ = false;  // every register as it was; else count-down registers step by steps_
    Registers steps_{};
};

}  // namespace emu
