// Single steps, as a debugger takes them, on the firmware ELF: every instruction runs
// once (loads of the PC, exception entry and return included), and time goes as in a
// run without steps, so that a stepped run and one that was not stepped meet in the
// same state: registers, memory, time and the panel.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "emu/runner.h"
#include "machine.h"
#include "runner/demo.h"

namespace {

using runner::demo::firstFrameDelay;

constexpr int STEPS = 5000;

// What a run leaves behind, as a debugger would see it.
struct Snapshot {
    std::vector<uint64_t> registers;
    std::vector<uint8_t> sram;
    std::vector<uint8_t> panel;
    uint64_t instructions = 0;
    uint64_t cycles = 0;
};

Snapshot snapshot(emu::Runner& runner, const sim::Board& board)
{
    Snapshot s;
    emu::Machine& m = runner.machine();
    for (int id = UC_ARM_REG_R0; id <= UC_ARM_REG_R12; ++id) s.registers.push_back(m.debugRegister(id));
    for (const int id : {UC_ARM_REG_SP, UC_ARM_REG_LR, UC_ARM_REG_PC, UC_ARM_REG_XPSR, UC_ARM_REG_CONTROL,
                         UC_ARM_REG_PRIMASK, UC_ARM_REG_BASEPRI, UC_ARM_REG_FPSCR})
        s.registers.push_back(m.debugRegister(id));
    for (int id = UC_ARM_REG_D0; id <= UC_ARM_REG_D15; ++id) s.registers.push_back(m.debugRegister(id));
    s.sram = runner.readMemory(emu::Machine::sramBase, emu::Machine::sramSize);
    const auto ram = board.panel.ram();
    s.panel.assign(ram.begin(), ram.end());
    s.instructions = runner.counters().instructions;
    s.cycles = runner.counters().cycles;
    return s;
}

void expectSame(const Snapshot& stepped, const Snapshot& plain)
{
    EXPECT_EQ(stepped.registers, plain.registers);
    EXPECT_EQ(stepped.instructions, plain.instructions);
    EXPECT_EQ(stepped.cycles, plain.cycles);
    EXPECT_EQ(stepped.panel, plain.panel);
    size_t differ = 0;
    for (size_t i = 0; i < stepped.sram.size(); ++i)
        if (stepped.sram[i] != plain.sram[i] && differ++ < 8)
            ADD_FAILURE() << "SRAM at " << emu::hex(emu::Machine::sramBase + static_cast<uint32_t>(i)) << ": stepped "
                          << int{stepped.sram[i]} << ", not stepped " << int{plain.sram[i]};
    EXPECT_EQ(differ, 0U);
}

sim::DelayInfo runToDelay(emu::Runner& runner, uint64_t index)
{
    return runner.run([index](const sim::DelayInfo& d) { return d.index < index; });
}

void step(emu::Runner& runner, int steps)
{
    const auto goOn = [](const sim::DelayInfo&) { return true; };
    for (int i = 0; i < steps; ++i) ASSERT_EQ(runner.step(goOn), emu::StopReason::Break) << "step " << i;
}

// Runs to the next entry of OLED_UpdateScreen.
void runToTransfer(emu::Runner& runner, bool& armed)
{
    armed = true;
    EXPECT_EQ(runner.runFor(UINT64_MAX / 4, [](const sim::DelayInfo&) { return true; }), emu::StopReason::Watch);
    armed = false;
}

// 5,000 steps from reset go through the reset code, the clocks, the pins, the bus's
// set-up and into OLED_Init's first wait; 5,000 more from the start of the second
// frame's transfer go through its bus transactions, sleeping in WFE between events.
TEST(EmuStepping, StepsMeetARunWithoutStepsInTheSameState)
{
    ASSERT_TRUE(std::filesystem::exists(OLED_FIRMWARE_ELF)) << OLED_FIRMWARE_ELF;
    sim::Board plainBoard, steppedBoard;
    emu::Runner plain(OLED_FIRMWARE_ELF, plainBoard), stepped(OLED_FIRMWARE_ELF, steppedBoard);
    bool armed = false;
    for (emu::Runner* r : {&plain, &stepped})
        r->watch("OLED_UpdateScreen", [&armed](const emu::FunctionEvent&) { return !armed; });

    step(stepped, STEPS);
    EXPECT_GT(stepped.counters().emulated, STEPS / 2U);
    // No wait loop fast-forwarded while stepping (time still passes asleep in WFI/WFE).
    EXPECT_EQ(stepped.counters().instructions, stepped.counters().emulated);
    EXPECT_EQ(runToDelay(stepped, firstFrameDelay).index, firstFrameDelay);
    EXPECT_EQ(runToDelay(plain, firstFrameDelay).index, firstFrameDelay);
    EXPECT_EQ(stepped.nowNs(), plain.nowNs());
    expectSame(snapshot(stepped, steppedBoard), snapshot(plain, plainBoard));

    runToTransfer(plain, armed);
    runToTransfer(stepped, armed);
    const size_t transactions = steppedBoard.i2c.log().size();
    step(stepped, STEPS);
    EXPECT_GT(steppedBoard.i2c.log().size(), transactions);  // the frame went out on the bus
    EXPECT_EQ(runToDelay(stepped, firstFrameDelay + 2).index, firstFrameDelay + 2);
    EXPECT_EQ(runToDelay(plain, firstFrameDelay + 2).index, firstFrameDelay + 2);
    EXPECT_EQ(stepped.nowNs(), plain.nowNs());
    expectSame(snapshot(stepped, steppedBoard), snapshot(plain, plainBoard));
}

}  // namespace
