// The host platform layer on the simulated board: what the firmware relies on from
// each platform operation, seen on the board (time, pins, bus bytes).
#include <gtest/gtest.h>

#include "hal_sim/hal_sim.h"

namespace {

constexpr uint64_t ms = 1000000;  // ns

class Layer : public ::testing::Test {
protected:
    void SetUp() override { hal_sim::reset(); }
    static uint64_t now() { return hal_sim::board().clock.nowNs(); }

    // Times one HAL_Delay in simulated nanoseconds.
    static uint64_t timedDelay(uint32_t delay)
    {
        const uint64_t start = now();
        HAL_Delay(delay);
        return now() - start;
    }
};

// ---- tick and delay --------------------------------------------------------------

TEST_F(Layer, InitStartsTheTickAndCallsTheMspHook)
{
    EXPECT_EQ(uwTickPrio, 16u);
    EXPECT_EQ(SystemCoreClock, 16000000u);
    EXPECT_EQ(HAL_Init(), HAL_OK);
    EXPECT_EQ(hal_sim::callTexts(), (std::vector<std::string>{
                                        "HAL_Init prefetch=1 icache=1 dcache=1",
                                        "HAL_NVIC_SetPriorityGrouping 0x3",
                                        "HAL_InitTick TickPriority=0",
                                        "HAL_MspInit",
                                        "HAL_RCC_GateEnable SYSCFG",  // the firmware's own hook
                                        "HAL_RCC_GateEnable PWR",
                                    }));
    EXPECT_TRUE(hal_sim::state().tickRunning);
    EXPECT_EQ(uwTickPrio, 0u);
    // Each millisecond the firmware's SysTick_Handler counts one tick.
    hal_sim::advanceTime(5 * ms + ms / 2);
    EXPECT_EQ(HAL_GetTick(), 5u);
}

TEST_F(Layer, DelayLastsMoreThanItsArgumentAndAtMostOneMillisecondMore)
{
    HAL_Init();
    for (uint32_t delay : {0u, 1u, 10u, 1000u}) {
        for (uint64_t phase : {uint64_t{0}, ms / 3, ms - 1}) {  // where in the tick period it starts
            hal_sim::advanceTime(phase);
            const uint64_t took = timedDelay(delay);
            EXPECT_GT(took, delay * ms) << delay << " ms at phase " << phase;
            EXPECT_LE(took, (delay + 1) * ms) << delay << " ms at phase " << phase;
        }
    }
    ASSERT_FALSE(hal_sim::delays().empty());
    const hal_sim::DelayRecord& last = hal_sim::delays().back();
    EXPECT_EQ(last.ms, 1000u);
    EXPECT_EQ(last.endTick - last.startTick, 1001u);
}

TEST_F(Layer, DelayAcrossTheWrapOfTheTickCounter)
{
    hal_sim::setTick(0xFFFFFFF0u);
    HAL_Init();
    hal_sim::advanceTime(ms / 2);
    const uint64_t took = timedDelay(100);
    EXPECT_GT(took, 100 * ms);
    EXPECT_LE(took, 101 * ms);
    EXPECT_EQ(HAL_GetTick(), 0xFFFFFFF0u + 101u);  // wrapped round to 85
}

TEST_F(Layer, DelayHookRunsBeforeTheWaitAndMayEndIt)
{
    HAL_Init();
    std::vector<std::pair<uint32_t, uint64_t>> seen;
    hal_sim::setDelayHook([&](uint32_t delay) {
        seen.emplace_back(delay, now());
        if (delay == 7) throw std::runtime_error("stop");
    });
    hal_sim::advanceTime(ms / 2);
    HAL_Delay(3);
    const uint64_t before = now();
    EXPECT_THROW(HAL_Delay(7), std::runtime_error);
    EXPECT_EQ(now(), before);  // no time passed
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::make_pair(3u, ms / 2));
    EXPECT_EQ(seen[1].first, 7u);
    EXPECT_EQ(hal_sim::delays().size(), 1u);
}

// ---- clock tree ---------------------------------------------------------------------

TEST_F(Layer, ClockConfigSetsTheCoreClockAndRearmsTheTick)
{
    HAL_Init();
    RCC_ClkInitTypeDef clk = {};
    clk.ClockType = RCC_CLOCKTYPE_SYSCLK | RCC_CLOCKTYPE_HCLK | RCC_CLOCKTYPE_PCLK1 | RCC_CLOCKTYPE_PCLK2;
    clk.SYSCLKSource = RCC_SYSCLKSOURCE_HSI;
    clk.AHBCLKDivider = RCC_SYSCLK_DIV2;
    clk.APB1CLKDivider = RCC_HCLK_DIV4;
    clk.APB2CLKDivider = RCC_HCLK_DIV1;
    ASSERT_EQ(HAL_RCC_ClockConfig(&clk, FLASH_LATENCY_0), HAL_OK);
    EXPECT_EQ(SystemCoreClock, 8000000u);
    EXPECT_EQ(HAL_RCC_GetPCLK1Freq(), 2000000u);
    EXPECT_EQ(HAL_RCC_GetPCLK2Freq(), 8000000u);
    const uint64_t took = timedDelay(10);  // still a 1 ms tick
    EXPECT_GT(took, 10 * ms);
    EXPECT_LE(took, 11 * ms);

    // A source that is not running is refused.
    clk.SYSCLKSource = RCC_SYSCLKSOURCE_HSE;
    EXPECT_EQ(HAL_RCC_ClockConfig(&clk, FLASH_LATENCY_0), HAL_ERROR);
    RCC_OscInitTypeDef osc = {};
    osc.OscillatorType = RCC_OSCILLATORTYPE_HSE;
    osc.HSEState = RCC_HSE_ON;
    ASSERT_EQ(HAL_RCC_OscConfig(&osc), HAL_OK);
    clk.AHBCLKDivider = RCC_SYSCLK_DIV1;
    ASSERT_EQ(HAL_RCC_ClockConfig(&clk, FLASH_LATENCY_0), HAL_OK);
    EXPECT_EQ(SystemCoreClock, 8000000u);
    // ... and the oscillator that drives SYSCLK cannot be switched off.
    osc.HSEState = RCC_HSE_OFF;
    EXPECT_EQ(HAL_RCC_OscConfig(&osc), HAL_ERROR);
}

// ---- GPIO -------------------------------------------------------------------------------

TEST_F(Layer, GpioNeedsItsPortClock)
{
    GPIO_InitTypeDef out = {};
    out.Pin = GPIO_PIN_4 | GPIO_PIN_5;
    out.Mode = GPIO_MODE_OUTPUT_PP;
    HAL_GPIO_Init(GPIOD, &out);
    HAL_GPIO_WritePin(GPIOD, GPIO_PIN_4, GPIO_PIN_SET);
    EXPECT_EQ(hal_sim::board().gpio.port('D').config(4).mode, sim::PinMode::Input);
    EXPECT_TRUE(hal_sim::board().gpio.history().empty());
    EXPECT_EQ(HAL_GPIO_ReadPin(GPIOD, GPIO_PIN_8), GPIO_PIN_RESET);  // reads zero without a clock

    __HAL_RCC_GPIOD_CLK_ENABLE();
    HAL_GPIO_Init(GPIOD, &out);
    HAL_GPIO_WritePin(GPIOD, GPIO_PIN_4 | GPIO_PIN_5, GPIO_PIN_SET);
    const auto& history = hal_sim::board().gpio.history();
    ASSERT_EQ(history.size(), 4u);  // two configurations, then both levels in one write
    EXPECT_EQ(history[2].timeNs, history[3].timeNs);
    EXPECT_EQ(hal_sim::board().gpio.port('D').odr(), 0x0030);
    EXPECT_EQ(HAL_GPIO_ReadPin(GPIOD, GPIO_PIN_5), GPIO_PIN_SET);
}

TEST_F(Layer, GpioInitTakesOnlyTheFieldsItsModeUses)
{
    __HAL_RCC_GPIOB_CLK_ENABLE();
    GPIO_InitTypeDef init = {};
    init.Pin = GPIO_PIN_6;
    init.Mode = GPIO_MODE_AF_OD;
    init.Pull = GPIO_PULLUP;
    init.Speed = GPIO_SPEED_FREQ_VERY_HIGH;
    init.Alternate = GPIO_AF4_I2C1;
    HAL_GPIO_Init(GPIOB, &init);
    EXPECT_EQ(hal_sim::board().gpio.port('B').config(6),
              (sim::PinConfig{sim::PinMode::Alternate, true, sim::PinPull::Up, 3, 4}));

    // An input keeps the output type, speed and alternate function registers.
    init.Mode = GPIO_MODE_INPUT;
    init.Pull = GPIO_NOPULL;
    init.Speed = GPIO_SPEED_FREQ_LOW;
    init.Alternate = 0;
    HAL_GPIO_Init(GPIOB, &init);
    EXPECT_EQ(hal_sim::board().gpio.port('B').config(6),
              (sim::PinConfig{sim::PinMode::Input, true, sim::PinPull::None, 3, 4}));

    hal_sim::board().gpio.port('B').driveInput(6, false);
    EXPECT_EQ(HAL_GPIO_ReadPin(GPIOB, GPIO_PIN_6), GPIO_PIN_RESET);
    hal_sim::board().gpio.port('B').releaseInput(6);
    EXPECT_EQ(HAL_GPIO_ReadPin(GPIOB, GPIO_PIN_6), GPIO_PIN_SET);
}

// ---- I2C ----------------------------------------------------------------------------------

// A device that holds SDA low for good after acknowledging its n-th byte.
struct StuckAfter : sim::I2cDevice {
    size_t bytes;
    size_t seen = 0;
    explicit StuckAfter(size_t n) : bytes(n) {}
    void start() override {}
    bool write(uint8_t) override
    {
        if (++seen == bytes) hal_sim::board().i2c.holdBusy(UINT64_MAX);
        return true;
    }
    void stop() override {}
};

class I2c : public Layer {
protected:
    I2C_HandleTypeDef handle = {};
    uint8_t command = 0xAF;

    void SetUp() override
    {
        Layer::SetUp();
        HAL_Init();
        handle.Instance = I2C1;
        handle.Init.ClockSpeed = 100000;
        handle.Init.AddressingMode = I2C_ADDRESSINGMODE_7BIT;
        ASSERT_EQ(HAL_I2C_Init(&handle), HAL_OK);  // the firmware's MSP hook routes PB6 and PB7
    }
    HAL_StatusTypeDef write(uint8_t* data, uint16_t size, uint8_t control = 0x00)
    {
        return HAL_I2C_Mem_Write(&handle, 0x78, control, I2C_MEMADD_SIZE_8BIT, data, size, HAL_MAX_DELAY);
    }
    const std::vector<sim::BusTransaction>& log() { return hal_sim::board().i2c.log(); }
};

TEST_F(I2c, InitSetsUpTheBusClockWithoutTraffic)
{
    EXPECT_EQ(handle.State, HAL_I2C_STATE_READY);
    EXPECT_EQ(hal_sim::state().i2cClockHz[0], 100000u);
    EXPECT_TRUE(log().empty());
    EXPECT_EQ(HAL_I2C_Init(nullptr), HAL_ERROR);

    // Below 2 MHz of PCLK1 the peripheral cannot make a standard-mode clock.
    RCC_ClkInitTypeDef clk = {};
    clk.ClockType = RCC_CLOCKTYPE_PCLK1;
    clk.APB1CLKDivider = RCC_HCLK_DIV16;
    HAL_RCC_ClockConfig(&clk, FLASH_LATENCY_0);
    I2C_HandleTypeDef slow = handle;
    EXPECT_EQ(HAL_I2C_Init(&slow), HAL_ERROR);
    EXPECT_EQ(slow.State, HAL_I2C_STATE_ERROR);
}

// The divider rounds up: the bus never runs faster than asked (PCLK1 16 MHz).
TEST_F(I2c, BusClockIsTheFastestNotAboveTheOneAskedFor)
{
    struct Case {
        uint32_t asked, duty, made;
    };
    for (const Case c : {Case{100000, I2C_DUTYCYCLE_2, 100000},
                         {30000, I2C_DUTYCYCLE_2, 29962},
                         {400000, I2C_DUTYCYCLE_2, 380952},
                         {300000, I2C_DUTYCYCLE_2, 296296},
                         {400000, I2C_DUTYCYCLE_16_9, 320000}}) {
        I2C_HandleTypeDef h = handle;
        h.Init.ClockSpeed = c.asked;
        h.Init.DutyCycle = c.duty;
        ASSERT_EQ(HAL_I2C_Init(&h), HAL_OK) << c.asked;
        EXPECT_EQ(hal_sim::state().i2cClockHz[0], c.made) << c.asked;
    }
}

TEST_F(I2c, WriteSendsAddressControlByteAndDataInWireTime)
{
    const uint64_t start = now();
    const uint32_t tick = HAL_GetTick();
    EXPECT_EQ(write(&command, 1), HAL_OK);
    ASSERT_EQ(log().size(), 1u);
    EXPECT_EQ(log()[0].address, 0x3C);
    EXPECT_EQ(log()[0].bytes, (std::vector<uint8_t>{0x00, 0xAF}));
    EXPECT_TRUE(log()[0].allAcked());
    EXPECT_EQ(log()[0].startNs, start);
    EXPECT_EQ(now() - start, sim::I2cBus::transactionTimeNs(100000, 3));
    EXPECT_TRUE(hal_sim::board().panel.displayOn());
    EXPECT_EQ(handle.State, HAL_I2C_STATE_READY);

    // A page of data takes about 11.7 ms, with the tick counting through it.
    std::vector<uint8_t> page(128, 0x55);
    EXPECT_EQ(write(page.data(), 128, 0x40), HAL_OK);
    EXPECT_EQ(now() - start, sim::I2cBus::transactionTimeNs(100000, 3) + sim::I2cBus::transactionTimeNs(100000, 130));
    EXPECT_EQ(HAL_GetTick() - tick, 12u);
}

TEST_F(I2c, NotAcknowledgedEndsWithStopAndError)
{
    hal_sim::board().removePanel();
    const uint64_t start = now();
    EXPECT_EQ(write(&command, 1), HAL_ERROR);
    EXPECT_EQ(HAL_I2C_GetError(&handle), HAL_I2C_ERROR_AF);
    EXPECT_EQ(now() - start, sim::I2cBus::transactionTimeNs(100000, 1));  // START, address, STOP
    ASSERT_EQ(log().size(), 1u);
    EXPECT_FALSE(log()[0].addressAcked);

    // A data byte refused: the transfer stops there.
    hal_sim::board().i2c.attach(0x3C, hal_sim::board().panel);
    hal_sim::board().i2c.setFaultInjector({[](size_t, size_t byteIndex) { return byteIndex == 2; }});
    uint8_t data[3] = {1, 2, 3};
    EXPECT_EQ(write(data, 3, 0x40), HAL_ERROR);
    EXPECT_EQ(log().back().bytes, (std::vector<uint8_t>{0x40, 1}));

    // The handle is ready for the next transfer.
    hal_sim::board().i2c.setFaultInjector({});
    EXPECT_EQ(write(&command, 1), HAL_OK);
}

TEST_F(I2c, WaitsForABusyBusUpTo25Milliseconds)
{
    const uint64_t start = now();
    hal_sim::board().i2c.holdBusy(start + 10 * ms);
    EXPECT_EQ(write(&command, 1), HAL_OK);
    EXPECT_EQ(log().back().startNs, start + 10 * ms);

    hal_sim::board().i2c.holdBusy(UINT64_MAX);
    const uint64_t stuck = now();
    const uint32_t tick = HAL_GetTick();
    EXPECT_EQ(write(&command, 1), HAL_BUSY);
    EXPECT_EQ(now() - stuck, 25 * ms);
    EXPECT_EQ(HAL_GetTick() - tick, 25u);  // the tick ran meanwhile
    EXPECT_EQ(log().size(), 1u);           // no transfer
    EXPECT_EQ(handle.State, HAL_I2C_STATE_READY);
}

TEST_F(I2c, StallInTheMiddleIsCutOffEvenWithoutTimeout)
{
    StuckAfter device(2);  // holds the bus after the control byte
    hal_sim::board().i2c.attach(0x3C, device);
    uint8_t data[4] = {1, 2, 3, 4};
    const uint64_t start = now();
    EXPECT_EQ(write(data, 4, 0x40), HAL_TIMEOUT);
    EXPECT_EQ(HAL_I2C_GetError(&handle), HAL_I2C_ERROR_TIMEOUT);
    EXPECT_GE(now() - start, 25 * ms);
    EXPECT_LT(now() - start, 26 * ms);
    EXPECT_EQ(handle.State, HAL_I2C_STATE_READY);
    ASSERT_EQ(log().size(), 1u);  // the transaction ended
    EXPECT_EQ(log()[0].bytes, (std::vector<uint8_t>{0x40, 1}));
    EXPECT_EQ(write(&command, 1), HAL_BUSY);  // the bus stays stuck

    // A shorter Timeout of the caller cuts earlier.
    hal_sim::board().i2c.releaseBusy();
    device.seen = 0;
    const uint64_t again = now();
    EXPECT_EQ(HAL_I2C_Mem_Write(&handle, 0x78, 0x40, I2C_MEMADD_SIZE_8BIT, data, 4, 5), HAL_TIMEOUT);
    EXPECT_LT(now() - again, 6 * ms);
}

TEST_F(I2c, BusyHandleOrUnroutedPinsSendNothing)
{
    handle.State = HAL_I2C_STATE_BUSY_TX;
    EXPECT_EQ(write(&command, 1), HAL_BUSY);
    handle.State = HAL_I2C_STATE_READY;

    // SDA back to an input: the peripheral no longer reaches the bus.
    GPIO_InitTypeDef input = {};
    input.Pin = GPIO_PIN_7;
    HAL_GPIO_Init(GPIOB, &input);
    EXPECT_EQ(write(&command, 1), HAL_ERROR);
    EXPECT_EQ(HAL_I2C_GetError(&handle), HAL_I2C_ERROR_AF);
    EXPECT_TRUE(log().empty());
}

TEST_F(I2c, SixteenBitMemoryAddressSendsTwoBytes)
{
    EXPECT_EQ(HAL_I2C_Mem_Write(&handle, 0x78, 0x0040, I2C_MEMADD_SIZE_16BIT, &command, 1, HAL_MAX_DELAY), HAL_OK);
    EXPECT_EQ(log().back().bytes, (std::vector<uint8_t>{0x00, 0x40, 0xAF}));
}

}  // namespace
