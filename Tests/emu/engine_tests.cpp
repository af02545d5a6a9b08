// The rig's engine on small images of our own: exception entry and return under
// load (with FPU frames and stack realignment), sleep, the refusal of accesses that
// nothing models, the SRAM's bit-band alias (faults: fault_report_tests.cpp).
#include <gtest/gtest.h>

#include <string>

#include "emu/runner.h"
#include "stm32f405_register_map.h"

namespace {

constexpr uint32_t scenarioAddress = 0x20010000;
constexpr uint64_t cyclesPerTick = 1600;  // the images' SysTick: 100 us

std::string image(const char* name) { return std::string(EMU_IMAGE_DIR) + "/" + name + ".elf"; }

struct Image {
    sim::Board board;
    emu::Runner runner;
    Image(const char* name, uint32_t scenario) : runner(image(name), board)
    {
        runner.writeMemory(scenarioAddress, {static_cast<uint8_t>(scenario), 0, 0, 0});
    }
    uint32_t word(const char* symbol) const { return runner.readWord(runner.symbol(symbol)); }
};

TEST(EmuEngine, ResetTakesStackPointerAndEntryFromTheVectorTable)
{
    Image img("engine", 0);
    EXPECT_EQ(img.runner.coreRegister(emu::CoreRegister::SP), 0x20020000U);
    EXPECT_EQ(img.runner.coreRegister(emu::CoreRegister::PC), img.runner.symbol("Reset_Handler"));
    EXPECT_EQ(img.runner.coreRegister(emu::CoreRegister::IPSR), 0U);
}

// The main loop checks its registers, flags and FPU state after every step while
// the handler clobbers them all; the frame must bring them back.
class EmuExceptions : public testing::TestWithParam<uint32_t> {};

TEST_P(EmuExceptions, SysTickInterruptsAndReturnsWithoutDisturbingTheLoop)
{
    Image img("engine", GetParam());
    const uint64_t ticks = 500;
    EXPECT_EQ(img.runner.runFor(ticks * cyclesPerTick), emu::StopReason::Limit);
    EXPECT_EQ(img.word("errors"), 0U);
    EXPECT_GT(img.word("rounds"), 1000U);
    // The first tick comes one period after the start, a few instructions in.
    EXPECT_GE(img.word("ticks"), ticks - 1);
    EXPECT_LE(img.word("ticks"), ticks);
    EXPECT_EQ(img.runner.coreRegister(emu::CoreRegister::IPSR), 0U);
    EXPECT_EQ(img.runner.coreRegister(emu::CoreRegister::SP) & 7U, GetParam() == 1 ? 4U : 0U);
    EXPECT_EQ(img.runner.counters().cycles, img.runner.counters().instructions);
}

INSTANTIATE_TEST_SUITE_P(StackAlignedAndOff, EmuExceptions, testing::Values(0U, 1U));

TEST(EmuEngine, WfiSleepsUntilTheTick)
{
    Image img("engine", 2);
    EXPECT_EQ(img.runner.runFor(1000 * cyclesPerTick), emu::StopReason::Limit);
    EXPECT_GE(img.word("ticks"), 999U);
    EXPECT_GE(img.word("rounds"), 998U);  // one round of the loop per wake-up
    const emu::Counters c = img.runner.counters();
    EXPECT_EQ(c.cycles, 1000 * cyclesPerTick);
    EXPECT_LT(c.instructions, c.cycles / 20);  // asleep nearly all the time
}

// WFE sleeps until the tick: taken (an exception wakes the core) or, with interrupts
// masked, only pending (an event under SEVONPEND). A SEV before it leaves an event
// that the first WFE takes without sleeping.
TEST(EmuEngine, WfeSleepsUntilAnEvent)
{
    for (const uint32_t scenario : {3U, 4U}) {
        SCOPED_TRACE(scenario == 3 ? "tick taken" : "tick pending, interrupts masked");
        Image img("engine", scenario);
        EXPECT_EQ(img.runner.runFor(1000 * cyclesPerTick), emu::StopReason::Limit);
        EXPECT_GE(img.word("rounds"), 998U);
        EXPECT_LE(img.word("rounds"), 2002U);                     // at most one more after each exception return
        EXPECT_GE(img.word("ticks"), scenario == 3 ? 999U : 0U);  // the last tick comes at the limit
        EXPECT_LE(img.word("ticks"), scenario == 3 ? 1000U : 0U);
        if (scenario == 3) {
            EXPECT_EQ(img.word("early"), 1U);  // no tick before the first WFE returned
        }
        const emu::Counters c = img.runner.counters();
        EXPECT_EQ(c.cycles, 1000 * cyclesPerTick);
        EXPECT_LT(c.instructions, c.cycles / 20);
    }
}

// Each refused access names the address and the instruction that made it.
struct Refusal {
    uint32_t scenario;
    const char* label;
    const char* address;
    const char* why;
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.label; }

class EmuRefusals : public testing::TestWithParam<Refusal> {};

TEST_P(EmuRefusals, StopTheRunNamingAddressAndInstruction)
{
    const Refusal& r = GetParam();
    Image img("faults", r.scenario);
    try {
        img.runner.runFor(100000);
        FAIL() << "the run went on";
    } catch (const emu::Error& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find(r.address), std::string::npos) << message;
        EXPECT_NE(message.find(r.why), std::string::npos) << message;
        const std::string at = emu::hex(img.runner.symbol(r.label));
        EXPECT_NE(message.find("instruction at " + at), std::string::npos) << message;
    }
    EXPECT_THROW(img.runner.runFor(1), emu::Error);  // the run stays ended
}

INSTANTIATE_TEST_SUITE_P(
    Accesses, EmuRefusals,
    testing::Values(Refusal{0, "at_unmodelled_register", "0x40005424", "no model of this register"},
                    Refusal{1, "at_unmodelled_peripheral", "0x40020014", "no model of a peripheral"},
                    Refusal{2, "at_clock_off", "0x40020410", "clock is off (RCC AHB1ENR bit 1"},
                    Refusal{3, "at_flash_write", "0x08000400", "write to flash"},
                    Refusal{4, "at_ccm_read", "0x10000006", "CCM RAM"}),
    [](const testing::TestParamInfo<Refusal>& refusal) { return std::string(refusal.param.label + 3); });

TEST(EmuEngine, SubWordAccessesMergeIntoTheRegisters)
{
    Image img("faults", 7);
    img.runner.runFor(10000);
    EXPECT_EQ(img.runner.peripheralRegister(RCC_BASE + RCC_APB1ENR_OFFSET) & RCC_APB1ENR_I2C1EN, RCC_APB1ENR_I2C1EN);
    EXPECT_EQ(img.runner.peripheralRegister(I2C1_BASE + I2C_CR2_OFFSET), 0x10U);
    EXPECT_EQ(img.runner.readWord(0x20010004), 0x10U);
}

TEST(EmuEngine, TheBitBandAliasesSetAndReadSingleBits)
{
    Image img("faults", 24);
    img.runner.runFor(10000);
    EXPECT_EQ(img.runner.readWord(0x20010004), 0x08U);  // set through the SRAM's alias
    EXPECT_EQ(img.runner.readWord(0x2001000C), 1U);     // read through it
    EXPECT_EQ(img.runner.peripheralRegister(RCC_BASE + RCC_AHB1ENR_OFFSET) & RCC_AHB1ENR_GPIOBEN, RCC_AHB1ENR_GPIOBEN);
    EXPECT_EQ(img.runner.readWord(0x20010010), 1U);  // read through the peripherals' alias
}

TEST(EmuEngine, BadElfIsRefusedWithItsName)
{
    sim::Board board;
    EXPECT_THROW(emu::Runner("/nonexistent/firmware.elf", board), emu::Error);
    try {
        emu::Runner runner("/proc/self/exe", board);  // an x86-64 program
        FAIL();
    } catch (const emu::Error& e) {
        EXPECT_NE(std::string(e.what()).find("not a 32-bit little-endian image"), std::string::npos) << e.what();
    }
}

}  // namespace
