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
#include "runner/demo.h"
#include "sim/board_wiring.h"
#include "stm32f405_register_map.h"

namespace {

constexpr uint64_t ms = 1'000'000;  // ns
constexpr uint32_t RCC_CR = RCC_BASE + RCC_CR_OFFSET, RCC_CFGR = RCC_BASE + RCC_CFGR_OFFSET;
constexpr uint32_t RCC_AHB1ENR = RCC_BASE + RCC_AHB1ENR_OFFSET, RCC_APB1ENR = RCC_BASE + RCC_APB1ENR_OFFSET;
constexpr uint32_t RCC_APB2ENR = RCC_BASE + RCC_APB2ENR_OFFSET;
constexpr uint32_t PWR_CR = PWR_BASE + PWR_CR_OFFSET, FLASH_ACR = FLASH_R_BASE + FLASH_ACR_OFFSET;
constexpr uint32_t I2C1_CR1 = I2C1_BASE + I2C_CR1_OFFSET, I2C1_CR2 = I2C1_BASE + I2C_CR2_OFFSET;
constexpr uint32_t SYST_CSR = SysTick_BASE + SysTick_CTRL_OFFSET, SYST_RVR = SysTick_BASE + SysTick_LOAD_OFFSET;
constexpr uint32_t AIRCR = SCB_BASE + SCB_AIRCR_OFFSET, VTOR = SCB_BASE + SCB_VTOR_OFFSET;
constexpr uint32_t CPACR = SCB_BASE + SCB_CPACR_OFFSET;
// The SysTick's priority byte, within its word of SHPR.
constexpr uint32_t SYSTICK_PRIORITY = SCB_BASE + SCB_SHPR_OFFSET + SCB_SHPR_INDEX(SYSTICK_EXCEPTION);

using runner::demo::firstFrameDelay;  // the frame loop's first HAL_Delay, after start-up's three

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
        const sim::DelayInfo d = runner->run([index](const sim::DelayInfo& info) { return info.index < index; });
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
    EXPECT_EQ(reg(CPACR), SCB_CPACR_CP10_CP11_FULL);
    EXPECT_EQ(reg(VTOR), FLASH_BASE);
}

TEST_F(Firmware, StartUpSetsClocksTickAndBus)
{
    start();
    runToDelay(firstFrameDelay);
    const auto has = [this](uint32_t address, uint32_t bits) { return (reg(address) & bits) == bits; };
    EXPECT_TRUE(has(RCC_CR, RCC_CR_HSION | RCC_CR_HSIRDY));                    // HSI on and ready
    EXPECT_EQ((reg(RCC_CR) & RCC_CR_HSITRIM_Msk) >> RCC_CR_HSITRIM_Pos, 16U);  // trimmed to 16
    EXPECT_EQ(reg(RCC_CFGR), 0U);                                              // HSI as SYSCLK, all buses at /1
    EXPECT_EQ(reg(RCC_CR) & RCC_CR_PLLON, 0U);                                 // PLL untouched: off
    EXPECT_TRUE(
        has(RCC_AHB1ENR, RCC_AHB1ENR_GPIOAEN | RCC_AHB1ENR_GPIOBEN | RCC_AHB1ENR_GPIODEN | RCC_AHB1ENR_GPIOHEN));
    EXPECT_TRUE(has(RCC_APB1ENR, RCC_APB1ENR_PWREN | RCC_APB1ENR_I2C1EN));
    EXPECT_TRUE(has(RCC_APB2ENR, RCC_APB2ENR_SYSCFGEN));
    EXPECT_TRUE(has(PWR_CR, PWR_CR_VOS));                                           // regulator scale 1
    EXPECT_EQ(reg(FLASH_ACR), FLASH_ACR_PRFTEN | FLASH_ACR_ICEN | FLASH_ACR_DCEN);  // 0 wait states
    EXPECT_TRUE(has(SYST_CSR, SysTick_CTRL_CLKSOURCE | SysTick_CTRL_TICKINT | SysTick_CTRL_ENABLE));
    EXPECT_EQ(reg(SYST_RVR), 15999U);                                                       // 1 ms
    EXPECT_EQ((reg(SYSTICK_PRIORITY & ~3U) >> (8 * (SYSTICK_PRIORITY & 3U))) & 0xFFU, 0U);  // priority 0
    EXPECT_EQ((reg(AIRCR) & SCB_AIRCR_PRIGROUP_Msk) >> SCB_AIRCR_PRIGROUP_Pos, 3U);         // 4 bits of pre-emption
    EXPECT_EQ(runner->i2cClockHz(), 100000U);
    EXPECT_EQ(reg(I2C1_CR2) & I2C_CR2_FREQ_Msk, 16U);  // FREQ: PCLK1 in MHz
    EXPECT_TRUE(has(I2C1_CR1, I2C_CR1_PE));            // enabled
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
    constexpr uint32_t B = GPIOB_BASE, D = GPIOD_BASE;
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
    const auto toSameDelay = [](const sim::DelayInfo& d) { return d.index < firstFrameDelay + 2; };
    emu::StopReason reason = emu::StopReason::Limit;
    while (reason == emu::StopReason::Limit) ASSERT_NO_THROW(reason = sliced.runFor(160'000, toSameDelay));
    EXPECT_EQ(reason, emu::StopReason::Delay);
    const auto slicedRam = slicedBoard.panel.ram();
    EXPECT_EQ(std::vector<uint8_t>(slicedRam.begin(), slicedRam.end()), expected);
    EXPECT_EQ(sliced.counters().instructions, whole.instructions);
}

}  // namespace
