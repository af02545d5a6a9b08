// The firmware's start-up on a sound board, from reset to the frame loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "OLED.h"
#include "panel_traffic.h"
#include "runner/demo.h"
#include "scenario.h"
#include "sim/board_wiring.h"

using namespace startup_test;

namespace {

constexpr uint64_t ms = 1000000;  // ns

TEST(Startup, ReachesTheFrameLoop)
{
    EXPECT_TRUE(stop().reachedFrameLoop);
    EXPECT_EQ(stop().at.ms, 100u);
    // What every runner takes as the start-up's waits.
    EXPECT_EQ(stop().at.index, runner::demo::firstFrameDelay);
    std::vector<uint32_t> waits;
    for (const hal_sim::DelayRecord& d : hal_sim::delays()) waits.push_back(d.ms);
    EXPECT_EQ(waits, std::vector<uint32_t>(runner::demo::startupDelayMs.begin(), runner::demo::startupDelayMs.end()));
}

TEST(Startup, ConfiguresTheBoardInOrder)
{
    EXPECT_EQ(hal_sim::callTexts(),
              (std::vector<std::string>{
                  // HAL_Init and its MSP hook
                  "HAL_Init prefetch=1 icache=1 dcache=1",
                  "HAL_NVIC_SetPriorityGrouping 0x3",
                  "HAL_InitTick TickPriority=0",
                  "HAL_MspInit",
                  "HAL_RCC_GateEnable SYSCFG",
                  "HAL_RCC_GateEnable PWR",
                  // SystemClock_Config: HSI, no PLL, every prescaler 1, no wait state
                  "HAL_RCC_GateEnable PWR",
                  "HAL_PWR_VoltageScalingConfig 0x4000",
                  "HAL_RCC_OscConfig OscillatorType=0x2 HSEState=0x0 LSEState=0x0 HSIState=0x1 "
                  "HSICalibrationValue=0x10 LSIState=0x0 PLL.PLLState=0x0 PLL.PLLSource=0x0 PLL.PLLM=0 PLL.PLLN=0 "
                  "PLL.PLLP=0 PLL.PLLQ=0",
                  "HAL_RCC_ClockConfig ClockType=0xF SYSCLKSource=0x0 AHBCLKDivider=0x0 APB1CLKDivider=0x0 "
                  "APB2CLKDivider=0x0 FLatency=0",
                  "HAL_InitTick TickPriority=0",
                  // MX_GPIO_Init: buttons and switches in, LEDs out
                  "HAL_RCC_GateEnable GPIOH",
                  "HAL_RCC_GateEnable GPIOB",
                  "HAL_RCC_GateEnable GPIOD",
                  "HAL_RCC_GateEnable GPIOA",
                  "HAL_GPIO_Init GPIOB Pin=0xF000 Mode=0x0 Pull=0x0 Speed=0x0 Alternate=0x0",
                  "HAL_GPIO_Init GPIOD Pin=0x1F00 Mode=0x0 Pull=0x0 Speed=0x0 Alternate=0x0",
                  "HAL_GPIO_Init GPIOD Pin=0x00F0 Mode=0x1 Pull=0x0 Speed=0x0 Alternate=0x0",
                  // MX_I2C1_Init and its MSP hook: pins first, then the peripheral clock
                  "HAL_I2C_Init I2C1 State=0x0 ClockSpeed=100000 DutyCycle=0x0 OwnAddress1=0x0 "
                  "AddressingMode=0x4000 DualAddressMode=0x0 OwnAddress2=0x0 GeneralCallMode=0x0 NoStretchMode=0x0",
                  "HAL_I2C_MspInit I2C1",
                  "HAL_RCC_GateEnable GPIOB",
                  "HAL_GPIO_Init GPIOB Pin=0x00C0 Mode=0x12 Pull=0x1 Speed=0x3 Alternate=0x4",
                  "HAL_RCC_GateEnable I2C1",
              }));
}

TEST(Startup, LeavesTheClockTreeAndBusAsConfigured)
{
    const hal_sim::PlatformState& s = hal_sim::state();
    EXPECT_EQ(SystemCoreClock, 16000000u);
    EXPECT_EQ(HAL_RCC_GetPCLK1Freq(), 16000000u);
    EXPECT_EQ(HAL_RCC_GetPCLK2Freq(), 16000000u);
    EXPECT_TRUE(s.hsiOn);
    EXPECT_FALSE(s.pllOn);
    EXPECT_EQ(s.sysclkSource, RCC_SYSCLKSOURCE_HSI);
    EXPECT_EQ(s.flashLatency, FLASH_LATENCY_0);
    EXPECT_EQ(s.voltageScaling, PWR_REGULATOR_VOLTAGE_SCALE1);
    EXPECT_EQ(s.priorityGrouping, NVIC_PRIORITYGROUP_4);
    EXPECT_TRUE(s.tickRunning);
    EXPECT_EQ(uwTickPrio, 0u);
    EXPECT_EQ(s.i2cClockHz[0], 100000u);
    EXPECT_EQ(hi2c1.State, HAL_I2C_STATE_READY);
}

TEST(Startup, WaitsAroundTheDarkFrameLastOneSecondEach)
{
    const auto& delays = hal_sim::delays();
    ASSERT_EQ(delays.size(), 3u);  // OLED_Init's, then the two of start-up
    EXPECT_EQ(delays[0].ms, 100u);
    for (size_t i : {1u, 2u}) {
        EXPECT_EQ(delays[i].ms, 1000u);
        EXPECT_GT(delays[i].endNs - delays[i].startNs, 1000 * ms);
        EXPECT_LE(delays[i].endNs - delays[i].startNs, 1001 * ms);
    }
    // The dark frame goes out between them; the frame loop's first frame follows.
    const auto& log = hal_sim::board().i2c.log();
    ASSERT_EQ(log.size(), 28u + 3 * 32u);
    EXPECT_EQ(log[60].startNs, delays[1].endNs);
    EXPECT_EQ(log[91].endNs, delays[2].startNs);
    EXPECT_GE(log[92].startNs, delays[2].endNs);
}

TEST(Startup, PanelShowsTheDarkFrameWithoutProtocolErrors)
{
    const auto& log = hal_sim::board().i2c.log();
    ASSERT_GE(log.size(), 92u);
    std::vector<PanelWrite> expected = powerUpWrites();
    const std::array<uint8_t, 1024> black{};
    for (int frame = 0; frame < 2; ++frame)
        for (const PanelWrite& w : frameWrites(black)) expected.push_back(w);
    EXPECT_EQ(panelWrites(std::span(log).first(92)), expected);
    for (const auto& t : log) EXPECT_TRUE(t.allAcked());

    EXPECT_EQ(stop().glassBeforeFrameLoop.litCount(), 0);
    const sim::OledPanel& panel = hal_sim::board().panel;
    EXPECT_TRUE(panel.displayOn());
    EXPECT_FALSE(panel.inverse());
    EXPECT_TRUE(panel.protocolErrors().empty()) << panel.protocolErrors().front();
}

TEST(Startup, LedsAreLowBeforeTheyBecomeOutputsAndNeverHighOnTheWay)
{
    ASSERT_EQ(hal_sim::delays().size(), 3u);
    const uint64_t frameLoop = hal_sim::delays()[2].endNs;
    std::array<bool, sim::wiring::leds.size()> output{};
    for (const sim::PinEvent& e : hal_sim::board().gpio.history()) {
        const sim::wiring::LabelledPin* led = sim::wiring::findLed({e.port, e.pin});
        if (led == nullptr) continue;
        if (e.kind == sim::PinEvent::Kind::Config && e.config.mode == sim::PinMode::Output) {
            EXPECT_FALSE(e.level) << led->label << " became an output high";
            EXPECT_FALSE(e.config.openDrain);
            EXPECT_EQ(e.config.pull, sim::PinPull::None);
            EXPECT_EQ(e.config.speed, 0);
            output[static_cast<size_t>(led - sim::wiring::leds.data())] = true;
        }
        // Only the frame loop changes an LED level.
        if (e.kind == sim::PinEvent::Kind::Level) {
            EXPECT_GE(e.timeNs, frameLoop) << led->label;
        }
    }
    for (size_t i = 0; i < output.size(); ++i) EXPECT_TRUE(output[i]) << sim::wiring::leds[i].label;
    // LED 1 keeps its low level; LEDs 2 to 4 follow the released (high) buttons.
    const sim::Gpio& gpio = hal_sim::board().gpio;
    EXPECT_FALSE(gpio.outputLevel(sim::wiring::unusedLed));
    EXPECT_TRUE(gpio.outputLevel(sim::wiring::previousLed) && gpio.outputLevel(sim::wiring::inverseLed) &&
                gpio.outputLevel(sim::wiring::nextLed));
}

TEST(Startup, ButtonsAndSwitchesAreInputsWithoutPull)
{
    const sim::PinConfig input{};
    for (const auto& [label, pin] : sim::wiring::inputs) EXPECT_EQ(hal_sim::board().gpio.config(pin), input) << label;
}

TEST(Startup, I2cMspHookRunsOnceAndIgnoresOtherPeripherals)
{
    const auto texts = hal_sim::callTexts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "HAL_I2C_MspInit I2C1"), 1);

    const size_t calls = hal_sim::calls().size();
    const size_t pinEvents = hal_sim::board().gpio.history().size();
    const hal_sim::PlatformState before = hal_sim::state();
    I2C_HandleTypeDef other = {};
    other.Instance = I2C2;
    HAL_I2C_MspInit(&other);
    EXPECT_EQ(hal_sim::calls().size(), calls);
    EXPECT_EQ(hal_sim::board().gpio.history().size(), pinEvents);
    for (int bus = 0; bus < 3; ++bus) EXPECT_EQ(hal_sim::state().enableRegisters[bus], before.enableRegisters[bus]);
}

}  // namespace

int main(int argc, char** argv)
{
    return runScenario(argc, argv, [] {});
}
