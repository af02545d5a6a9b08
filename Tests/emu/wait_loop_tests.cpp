// The wait-loop detector on its own: a two-block loop fed round by round, with the
// samples the machine would take at its head, and the verdict it gets back.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "wait_loop_detector.h"

namespace {

using emu::WaitLoopDetector;
using Repeat = WaitLoopDetector::Repeat;
using Registers = std::array<uint32_t, emu::SAMPLED_REGISTERS>;

constexpr uint32_t HEAD = 0x08000100, BODY = 0x08000108;  // the body jumps back to the head
constexpr uint64_t PERIOD = 6;                            // cycles per round
constexpr uint64_t NEXT_EVENT = 10'000;                   // e.g. the next SysTick wrap

// How the rounds of a loop differ.
struct Round {
    uint8_t traits = 0;            // block_trait bits of the body
    uint32_t countdownStep = 0;    // r2 goes down by this every round
    bool peripheralMoves = false;  // the peripherals' change count grows every round
    bool stackSlotChanges = false;
    bool inFault = false;
};

// What the detector made of the last sample.
struct Verdict {
    Repeat repeat = Repeat::No;
    // When it repeats: the cycles to skip and the count-down registers after them.
    uint64_t cycles = 0;
    uint16_t moved = 0;
    WaitLoopDetector::Registers registers{};
};

// Feeds rounds of the loop until it repeats, or `rounds` rounds; the verdict on the
// last sample, if any.
struct LoopRun {
    WaitLoopDetector detector;
    uint64_t cycles = 0;
    Registers regs{};
    uint64_t changes = 0;
    uint8_t stackByte = 0;

    LoopRun() { regs[2] = 1000; }

    std::optional<Verdict> run(const Round& r, int rounds)
    {
        std::optional<Verdict> verdict;
        for (int i = 0; i < rounds; ++i) {
            if (detector.sampleDue(HEAD)) {
                WaitLoopDetector::Sample& s = detector.nextSample();
                s.regs = regs;
                s.cycles = cycles;
                s.changes = changes;
                if (detector.stackWanted()) s.stack.fill(stackByte);
                verdict = Verdict{detector.compare(HEAD, r.inFault)};
                if (verdict->repeat == Repeat::Yes) {
                    verdict->cycles = detector.skippable(NEXT_EVENT, NEXT_EVENT);
                    verdict->moved = detector.countdownAfter(verdict->cycles, verdict->registers);
                }
                if (verdict->repeat != Repeat::No) return verdict;
            }
            detector.ran(HEAD, 0);
            detector.sampleDue(BODY);
            detector.ran(BODY, r.traits);
            cycles += PERIOD;
            regs[2] -= r.countdownStep;
            if (r.peripheralMoves) ++changes;
            if (r.stackSlotChanges) ++stackByte;
        }
        return verdict;
    }
};

TEST(WaitLoopDetector, SkipsOnlyLoopsWhoseRoundsRepeatThemselves)
{
    using namespace emu::block_trait;
    struct Case {
        const char* name;
        Round round;
        Repeat expected;
    };
    const Case cases[] = {
        {"registers_unchanged", {}, Repeat::Yes},
        {"same_stack_slots", {.traits = writesStack}, Repeat::Yes},
        {"counting_down", {.countdownStep = 1}, Repeat::Yes},
        {"writes_memory", {.traits = writesMemory}, Repeat::No},
        {"uses_the_fpu", {.traits = usesFpu}, Repeat::No},
        {"peripheral_changes", {.peripheralMoves = true}, Repeat::No},
        {"stack_slots_change", {.traits = writesStack, .stackSlotChanges = true}, Repeat::No},
        {"counting_up", {.countdownStep = UINT32_MAX}, Repeat::No},  // -1 a round
        {"fault_handler_waiting_for_nothing", {.inFault = true}, Repeat::Spinning},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopRun loop;
        const std::optional<Verdict> verdict = loop.run(c.round, 100);
        ASSERT_TRUE(verdict.has_value());
        EXPECT_EQ(verdict->repeat, c.expected);
    }
}

TEST(WaitLoopDetector, SkipsWholeRoundsUpToTheNextEvent)
{
    LoopRun loop;
    const auto verdict = loop.run({}, 100);
    ASSERT_TRUE(verdict && verdict->repeat == Repeat::Yes);
    EXPECT_EQ(verdict->moved, 0U);  // nothing to move: the core goes on where it is
    EXPECT_EQ(verdict->cycles % PERIOD, 0U);
    EXPECT_LE(loop.cycles + verdict->cycles, NEXT_EVENT);
    EXPECT_GT(loop.cycles + verdict->cycles + PERIOD, NEXT_EVENT);
}

TEST(WaitLoopDetector, MovesACountdownToJustBeforeItsEnd)
{
    LoopRun loop;
    loop.regs[2] = 300;  // ends before the next event
    const auto verdict = loop.run({.countdownStep = 1}, 100);
    ASSERT_TRUE(verdict && verdict->repeat == Repeat::Yes);
    EXPECT_EQ(verdict->moved, 1U << 2);
    const uint64_t rounds = verdict->cycles / PERIOD;
    EXPECT_EQ(verdict->registers[2], loop.regs[2] - rounds);
    EXPECT_EQ(verdict->registers[2], 2U);  // the last rounds and the exit run in the emulator
}

}  // namespace
