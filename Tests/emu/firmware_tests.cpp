// The firmware ELF, the real ARM binary, in the emulator rig: reset, the start-up
// sequence as the peripheral models see it, the panel's dark frame, and start-up
// with a faulty bus.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "emu/runner.h"
#include "panel_traffic.h"
#include "sim/board_wiring.h"

namespace {

constexpr uint64_t ms = 1'000'000;  // ns
constexpr uint32_t RCC = 0x40023800, PWR = 0x40007000, FLASH_ACR = 0x40023C00, I2C1 = 0x40005400;
constexpr uint32_t SYST_CSR = 0xE000E010, SYST_RVR = 0xE000E014, SHPR3 = 0xE000ED20, AIRCR = 0xE000ED0C;
constexpr uint32_t VTOR = 0xE000ED08, CPACR = 0xE000ED88;

// Delays of the start-up: OLED_Init's 100 ms, the two 1000 ms waits, then the frame loop.
constexpr uint64_t firstFrameDelay = 3;

struct DelayRecord {
    uint32_t ms;
    uint64_t startNs;
    std::optional<uint64_t> endNs;
};

class Firmware : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(std::filesystem::exists(OLED_FIRMWARE_ELF))
            << "no firmware ELF at " << OLED_FIRMWARE_ELF
            << ": build it first (cmake --preset firmware && cmake --build --preset firmware; scripts/test does)";
    }

    // Loads the ELF on the board as set up so far and records every HAL_Delay.
    void start()
    {
        runner = std::make_unique<emu::Runner>(OLED_FIRMWARE_ELF, board);
        runner->watch(
            "HAL_Delay",
            [this](const emu::FunctionEvent& e) {
                if (!e.returning) delays.push_back({e.args[0], e.nowNs, std::nullopt});
                else delays.back().endNs = e.nowNs;
                return true;
            },
            true);
    }

    // Runs to the entry of HAL_Delay number `index` (0 is the first).
    void runToDelay(uint64_t index)
    {
        const emu::DelayInfo d = runner->run([index](const emu::DelayInfo& info) { return info.index < index; });
        ASSERT_EQ(d.index, index);
    }

    uint32_t reg(uint32_t address) const { return runner->peripheralRegister(address); }

    void pressButtons(bool previous, bool inverse, bool next)
    {
        using namespace sim::wiring;
        board.gpio.driveInput(previousButton, buttonLevel(previous));
        board.gpio.driveInput(inverseButton, buttonLevel(inverse));
        board.gpio.driveInput(nextButton, buttonLevel(next));
    }
    std::array<bool, 3> leds() const
    {
        using namespace sim::wiring;
        return {board.gpio.outputLevel(previousLed), board.gpio.outputLevel(inverseLed),
                board.gpio.outputLevel(nextLed)};
    }

    sim::Board board;
    std::unique_ptr<emu::Runner> runner;
    std::vector<DelayRecord> delays;
};

TEST_F(Firmware, ResetReachesMainWithDataCopiedBssZeroAndTheFpuOn)
{
    start();
    EXPECT_EQ(runner->coreRegister(emu::CoreRegister::SP), runner->readWord(0x08000000));
    EXPECT_EQ(runner->coreRegister(emu::CoreRegister::PC) | 1U, runner->readWord(0x08000004));

    runner->watch("main", [](const emu::FunctionEvent&) { return false; });
    ASSERT_EQ(runner->runFor(16'000'000), emu::StopReason::Watch);  // the run would stop on an early FPU use
    EXPECT_EQ(runner->coreRegister(emu::CoreRegister::PC), runner->symbol("main"));

    const uint32_t sdata = runner->symbol("_sdata"), edata = runner->symbol("_edata");
    EXPECT_EQ(runner->readMemory(sdata, edata - sdata), runner->readMemory(runner->symbol("_sidata"), edata - sdata));
    const uint32_t sbss = runner->symbol("_sbss"), ebss = runner->symbol("_ebss");
    EXPECT_EQ(runner->readMemory(sbss, ebss - sbss), std::vector<uint8_t>(ebss - sbss, 0));
    EXPECT_EQ(reg(CPACR), 0x00F00000U);
    EXPECT_EQ(reg(VTOR), 0x08000000U);
}

TEST_F(Firmware, StartUpSetsClocksTickAndBus)
{
    start();
    runToDelay(firstFrameDelay);
    EXPECT_EQ(reg(RCC + 0x00) & 0x3U, 0x3U);                // HSI on and ready
    EXPECT_EQ((reg(RCC + 0x00) >> 3) & 0x1FU, 16U);         // trimmed to 16
    EXPECT_EQ(reg(RCC + 0x08), 0U);                         // HSI as SYSCLK, AHB, APB1 and APB2 at /1
    EXPECT_EQ(reg(RCC + 0x00) & (1U << 24), 0U);            // PLL untouched: off
    EXPECT_EQ(reg(RCC + 0x30) & 0x8BU, 0x8BU);              // GPIOA, B, D, H clocks
    EXPECT_EQ(reg(RCC + 0x40) & 0x10200000U, 0x10200000U);  // PWR, I2C1
    EXPECT_EQ(reg(RCC + 0x44) & (1U << 14), 1U << 14);      // SYSCFG
    EXPECT_EQ(reg(PWR) & (1U << 14), 1U << 14);             // regulator scale 1
    EXPECT_EQ(reg(FLASH_ACR), 0x700U);                      // 0 wait states, prefetch, both caches
    EXPECT_EQ(reg(SYST_CSR) & 0x7U, 0x7U);                  // core clock, interrupt, enabled
    EXPECT_EQ(reg(SYST_RVR), 15999U);                       // 1 ms
    EXPECT_EQ(reg(SHPR3) >> 24, 0U);                        // SysTick at priority 0
    EXPECT_EQ((reg(AIRCR) >> 8) & 7U, 3U);                  // 4 bits of pre-emption priority
    EXPECT_EQ(runner->i2cClockHz(), 100000U);
    EXPECT_EQ(reg(I2C1 + 0x04) & 0x3FU, 16U);  // FREQ: PCLK1 in MHz
    EXPECT_EQ(reg(I2C1 + 0x00) & 1U, 1U);      // enabled
}

TEST_F(Firmware, StartUpConfiguresThePinsInOrderWithTheLedsLowThroughout)
{
    start();
    // HAL_GPIO_Init calls as the platform gets them: port, then the settings record
    // (Pin, Mode, Pull, Speed, Alternate).
    std::vector<std::array<uint32_t, 6>> inits;
    runner->watch("HAL_GPIO_Init", [this, &inits](const emu::FunctionEvent& e) {
        std::array<uint32_t, 6> call{e.args[0]};
        for (uint32_t i = 0; i < 5; ++i) call[i + 1] = runner->readWord(e.args[1] + 4 * i);
        inits.push_back(call);
        return true;
    });
    runToDelay(firstFrameDelay);
    constexpr uint32_t B = 0x40020400, D = 0x40020C00;
    const std::vector<std::array<uint32_t, 6>> expected = {
        {B, 0xF000, 0x00, 0, 0, 0}, {D, 0x1F00, 0x00, 0, 0, 0}, {D, 0x00F0, 0x01, 0, 0, 0}, {B, 0x00C0, 0x12, 1, 3, 4}};
    EXPECT_EQ(inits, expected);

    // What the pins ended up as on the board.
    const sim::PinConfig input{sim::PinMode::Input, false, sim::PinPull::None, 0, 0};
    const sim::PinConfig led{sim::PinMode::Output, false, sim::PinPull::None, 0, 0};
    const sim::PinConfig bus{sim::PinMode::Alternate, true, sim::PinPull::Up, 3, 4};
    for (const auto& [label, pin] : sim::wiring::inputs) EXPECT_EQ(board.gpio.config(pin), input) << label;
    for (const auto& [label, pin] : sim::wiring::leds) EXPECT_EQ(board.gpio.config(pin), led) << label;
    for (const sim::Pin pin : {sim::wiring::i2cScl, sim::wiring::i2cSda})
        EXPECT_EQ(board.gpio.config(pin), bus) << pin.name();

    // The LEDs: low before they become outputs, and never high on the way to the
    // frame loop, which first writes them after the second 1000 ms wait.
    ASSERT_TRUE(delays[2].endNs);
    bool becameOutputs = false;
    for (const sim::PinEvent& e : board.gpio.history()) {
        const sim::wiring::LabelledPin* ledPin = sim::wiring::findLed({e.port, e.pin});
        if (ledPin == nullptr || e.timeNs >= *delays[2].endNs) continue;
        EXPECT_FALSE(e.level) << ledPin->label << " at " << e.timeNs;
        becameOutputs = becameOutputs || e.config.mode == sim::PinMode::Output;
    }
    EXPECT_TRUE(becameOutputs);
}

TEST_F(Firmware, StartUpWaitsThenBringsThePanelUpDark)
{
    start();
    runToDelay(2);  // the second 1000 ms wait: the dark frame is on the panel
    const std::vector<sim::BusTransaction>& log = board.i2c.log();
    ASSERT_GE(delays.size(), 3U);
    EXPECT_EQ(delays[0].ms, 100U);
    ASSERT_TRUE(delays[0].endNs);
    EXPECT_GT(*delays[0].endNs - delays[0].startNs, 100 * ms);
    ASSERT_FALSE(log.empty());
    EXPECT_GE(log.front().startNs, *delays[0].endNs) << "bus traffic before the 100 ms pause ended";

    // The power-up commands, OLED_Init's dark frame, then main's.
    std::vector<startup_test::PanelWrite> expected = startup_test::powerUpWrites();
    const std::array<uint8_t, 1024> dark{};
    for (int frame = 0; frame < 2; ++frame) {
        const std::vector<startup_test::PanelWrite> writes = startup_test::frameWrites(dark);
        expected.insert(expected.end(), writes.begin(), writes.end());
    }
    ASSERT_EQ(log.size(), expected.size());
    EXPECT_EQ(startup_test::panelWrites(log), expected);
    for (const sim::BusTransaction& t : log) EXPECT_TRUE(t.allAcked());
    // 100 kHz: a command write is 29 bit times on the wire (START, three bytes of
    // nine bits, STOP), plus the core's own time between the bytes.
    for (size_t i = 0; i < 28; ++i) {
        EXPECT_GE(log[i].endNs - log[i].startNs, 290'000U);
        EXPECT_LT(log[i].endNs - log[i].startNs, 300'000U);
    }

    EXPECT_EQ(delays[1].ms, 1000U);
    ASSERT_TRUE(delays[1].endNs);
    EXPECT_GT(*delays[1].endNs - delays[1].startNs, 1000 * ms);
    EXPECT_LE(*delays[1].endNs - delays[1].startNs, 1001 * ms);
    EXPECT_EQ(board.panel.glass().litCount(), 0);
    EXPECT_TRUE(board.panel.displayOn());
    EXPECT_TRUE(board.panel.protocolErrors().empty());

    runToDelay(firstFrameDelay);
    EXPECT_EQ(delays[2].ms, 1000U);
    ASSERT_TRUE(delays[2].endNs);
    EXPECT_GT(*delays[2].endNs - delays[2].startNs, 1000 * ms);
    EXPECT_LE(*delays[2].endNs - delays[2].startNs, 1001 * ms);
    EXPECT_EQ(delays[3].ms, 100U);
}

// Start-up does not depend on the panel answering: the frame loop runs and the LEDs
// follow the buttons.
enum class BusFault { NoPanel, NackedDataByte, StuckBus };

std::string busFaultName(const testing::TestParamInfo<BusFault>& info)
{
    static const char* const names[] = {"NoPanel", "NackedDataByte", "StuckBus"};
    return names[static_cast<int>(info.param)];
}

class FirmwareWithBusFault : public Firmware, public testing::WithParamInterface<BusFault> {};

TEST_P(FirmwareWithBusFault, StillReachesTheFrameLoopWithLedsFollowingButtons)
{
    switch (GetParam()) {
    case BusFault::NoPanel: board.removePanel(); break;
    case BusFault::NackedDataByte:  // the command byte of the first command write (display off)
        board.i2c.setFaultInjector({[](size_t t, size_t byte) { return t == 0 && byte == 2; }});
        break;
    case BusFault::StuckBus: board.stickBus(); break;
    }
    start();
    runToDelay(firstFrameDelay);
    pressButtons(true, false, true);
    runToDelay(firstFrameDelay + 1);
    EXPECT_EQ(leds(), (std::array<bool, 3>{false, true, false}));
    pressButtons(false, true, false);
    runToDelay(firstFrameDelay + 2);
    EXPECT_EQ(leds(), (std::array<bool, 3>{true, false, true}));

    const std::vector<sim::BusTransaction>& log = board.i2c.log();
    switch (GetParam()) {
    case BusFault::NoPanel:
        ASSERT_FALSE(log.empty());
        for (const sim::BusTransaction& t : log) EXPECT_FALSE(t.addressAcked);
        break;
    case BusFault::NackedDataByte:
        ASSERT_GT(log.size(), 1U);
        EXPECT_TRUE(log[0].dataNacked);
        EXPECT_TRUE(log[1].allAcked());
        EXPECT_TRUE(board.panel.protocolErrors().empty());
        break;
    case BusFault::StuckBus: EXPECT_TRUE(log.empty()); break;
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, FirmwareWithBusFault,
                         testing::Values(BusFault::NoPanel, BusFault::NackedDataByte, BusFault::StuckBus),
                         busFaultName);

TEST_F(Firmware, NextButtonStepsThroughEveryScreenAndEachShowsAPicture)
{
    start();
    runToDelay(firstFrameDelay);
    for (int screen = 1; screen <= 7; ++screen) {
        pressButtons(false, false, true);
        runToDelay(delays.size());
        pressButtons(false, false, false);
        runToDelay(delays.size());
        EXPECT_GT(board.panel.glass().litCount(), 0) << "screen " << screen % 7;
    }
    EXPECT_TRUE(board.panel.protocolErrors().empty());
}

}  // namespace

namespace {

// A debugger runs the core in short slices to look at its connection in between: the
// run must be the same as in one go.
TEST_F(Firmware, RunningInSlicesGivesTheSameRun)
{
    start();
    runToDelay(firstFrameDelay + 2);
    const auto ram = board.panel.ram();
    const std::vector<uint8_t> expected(ram.begin(), ram.end());
    const emu::Counters whole = runner->counters();

    sim::Board slicedBoard;
    emu::Runner sliced(OLED_FIRMWARE_ELF, slicedBoard);
    const auto toSameDelay = [](const emu::DelayInfo& d) { return d.index < firstFrameDelay + 2; };
    emu::StopReason reason = emu::StopReason::Limit;
    while (reason == emu::StopReason::Limit) ASSERT_NO_THROW(reason = sliced.runFor(160'000, toSameDelay));
    EXPECT_EQ(reason, emu::StopReason::Delay);
    const auto slicedRam = slicedBoard.panel.ram();
    EXPECT_EQ(std::vector<uint8_t>(slicedRam.begin(), slicedRam.end()), expected);
    EXPECT_EQ(sliced.counters().instructions, whole.instructions);
}

}  // namespace
