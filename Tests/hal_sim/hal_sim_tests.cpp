// The host platform layer on the simulated board: what the firmware relies on from
// each platform operation, seen on the board (time, pins, bus bytes).
#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "hal_sim/hal_sim.h"

namespace {

constexpr uint64_t ms = 1000000;  // ns

// Each test gets its own board because SetUp calls reset; the board and HAL state are global and
// would otherwise carry over. HAL_Init is deliberately not called here, so a test can look at the
// state before it or set the tick first. A fixture that derives from this one has to run
// Layer::SetUp before it touches the HAL.
class Layer : public ::testing::Test {
protected:
    void SetUp() override { hal_sim::reset(); }
    // Simulated time, not host time: it moves only as the simulation advances it, so tests can
    // compare durations exactly.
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
    // 16 lies outside the 0 to 15 range of a four-bit interrupt priority, so it marks the tick
    // priority as not yet set. HAL_Init replaces it with 0, which is checked below.
    EXPECT_EQ(uwTickPrio, 16u);
    EXPECT_EQ(SystemCoreClock, 16000000u);
    EXPECT_EQ(HAL_Init(), HAL_OK);
    // The whole list is compared, so a call that is added, lost or moved fails the test as well.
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
    // The half millisecond on top keeps the check away from a tick edge: 5.5 ms holds five
    // complete periods.
    EXPECT_EQ(HAL_GetTick(), 5u);
}

// HAL_Delay waits for one tick more than asked, because the first tick may come at once. For 10 ms
// started a third into a period, the first of 11 ticks comes after 0.67 ms and the wait lasts
// 10.67 ms. Started 1 ns before a tick it lasts 10 ms and 1 ns, still above the lower bound;
// started right on a tick it lasts the full 11 ms, hence the inclusive upper bound.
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
    // The last delay of the loops was 1000 ms, and its record shows the extra tick directly: 1001
    // counted from start to end.
    const hal_sim::DelayRecord& last = hal_sim::delays().back();
    EXPECT_EQ(last.ms, 1000u);
    EXPECT_EQ(last.endTick - last.startTick, 1001u);
}

TEST_F(Layer, DelayAcrossTheWrapOfTheTickCounter)
{
    // Sixteen ticks before the 32-bit counter wraps, so a 100 ms delay has to cross zero. Only an
    // elapsed time taken by unsigned subtraction survives that; comparing against an end tick
    // would return too early or too late.
    hal_sim::setTick(0xFFFFFFF0u);
    // The preset count must outlive HAL_Init, which starts the tick but does not zero the counter;
    // the last check depends on it.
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
    // The hook gets the argument of HAL_Delay before any time passes. An exception thrown from it
    // travels out through HAL_Delay, which lets a test leave firmware code that would otherwise go
    // on waiting.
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
    // The recorded time is the start of the delay, ms / 2, and not its end.
    EXPECT_EQ(seen[0], std::make_pair(3u, ms / 2));
    EXPECT_EQ(seen[1].first, 7u);
    // Only the completed 3 ms delay is on record; the one the hook broke off is not.
    EXPECT_EQ(hal_sim::delays().size(), 1u);
}

// ---- clock tree ---------------------------------------------------------------------

TEST_F(Layer, ClockConfigSetsTheCoreClockAndRearmsTheTick)
{
    HAL_Init();
    RCC_ClkInitTypeDef clk = {};
    clk.ClockType = RCC_CLOCKTYPE_SYSCLK | RCC_CLOCKTYPE_HCLK | RCC_CLOCKTYPE_PCLK1 | RCC_CLOCKTYPE_PCLK2;
    clk.SYSCLKSource = RCC_SYSCLKSOURCE_HSI;
    // The dividers chain: 16 MHz HSI / 2 gives 8 MHz for the core and AHB, and from that PCLK1 is
    // 8 / 4 = 2 MHz and PCLK2 is 8 / 1 = 8 MHz.
    clk.AHBCLKDivider = RCC_SYSCLK_DIV2;
    clk.APB1CLKDivider = RCC_HCLK_DIV4;
    clk.APB2CLKDivider = RCC_HCLK_DIV1;
    ASSERT_EQ(HAL_RCC_ClockConfig(&clk, FLASH_LATENCY_0), HAL_OK);
    EXPECT_EQ(SystemCoreClock, 8000000u);
    EXPECT_EQ(HAL_RCC_GetPCLK1Freq(), 2000000u);
    EXPECT_EQ(HAL_RCC_GetPCLK2Freq(), 8000000u);
    // The tick reload has to follow the core clock. With the reload for 16 MHz left in place, each
    // tick at 8 MHz would take 2 ms and this delay twice as long.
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
    // HSE is used undivided, so the 8 MHz below is the oscillator's own frequency, where before it
    // was HSI halved.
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
    // Register writes to a port without a clock are lost, so the pin keeps its input mode and the
    // history stays empty, although neither call reports an error.
    EXPECT_EQ(hal_sim::board().gpio.port('D').config(4).mode, sim::PinMode::Input);
    EXPECT_TRUE(hal_sim::board().gpio.history().empty());
    EXPECT_EQ(HAL_GPIO_ReadPin(GPIOD, GPIO_PIN_8), GPIO_PIN_RESET);  // reads zero without a clock

    __HAL_RCC_GPIOD_CLK_ENABLE();
    // The set-up has to be repeated, since the first one never reached the port.
    HAL_GPIO_Init(GPIOD, &out);
    HAL_GPIO_WritePin(GPIOD, GPIO_PIN_4 | GPIO_PIN_5, GPIO_PIN_SET);
    const auto& history = hal_sim::board().gpio.history();
    ASSERT_EQ(history.size(), 4u);  // two configurations, then both levels in one write
    EXPECT_EQ(history[2].timeNs, history[3].timeNs);
    // Bits 4 and 5 make 0x0030, both set by the one write above.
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
    // Pull, speed and alternate function all change here, but only the pull may reach the port.
    // The expected configuration below therefore still has open drain, speed 3 and function 4 from
    // the first set-up.
    init.Pull = GPIO_NOPULL;
    init.Speed = GPIO_SPEED_FREQ_LOW;
    init.Alternate = 0;
    HAL_GPIO_Init(GPIOB, &init);
    EXPECT_EQ(hal_sim::board().gpio.port('B').config(6),
              (sim::PinConfig{sim::PinMode::Input, true, sim::PinPull::None, 3, 4}));

    hal_sim::board().gpio.port('B').driveInput(6, false);
    EXPECT_EQ(HAL_GPIO_ReadPin(GPIOB, GPIO_PIN_6), GPIO_PIN_RESET);
    // The internal pull was just turned off, so the high level read after the release does not
    // come from the port's own pull-up.
    hal_sim::board().gpio.port('B').releaseInput(6);
    EXPECT_EQ(HAL_GPIO_ReadPin(GPIOB, GPIO_PIN_6), GPIO_PIN_SET);
}

// ---- I2C ----------------------------------------------------------------------------------

// A device that holds SDA low for good after acknowledging its n-th byte.
struct StuckAfter : sim::I2cDevice {
    size_t bytes;
    // Runs on across transactions, since neither start() nor stop() clears it. A test that wants a
    // second stall has to zero it.
    size_t seen = 0;
    explicit StuckAfter(size_t n) : bytes(n) {}
    void start() override {}
    bool write(uint8_t) override
    {
        // The equality makes this fire once per count, and UINT64_MAX means the hold has no end.
        // The byte is still acknowledged, so the controller sees a stall and not a refusal.
        if (++seen == bytes) hal_sim::board().i2c.holdBusy(UINT64_MAX);
        return true;
    }
    void stop() override {}
};

// Adds an initialised I2C1 handle at 100 kHz to the fresh board. The tests send through write()
// and read the result from log(), which records what was on the wire.
class I2c : public Layer {
protected:
    I2C_HandleTypeDef handle = {};
    uint8_t command = 0xAF;

    void SetUp() override
    {
        // The reset comes first, as it would wipe out whatever HAL_Init and HAL_I2C_Init had set
        // up before it.
        Layer::SetUp();
        HAL_Init();
        handle.Instance = I2C1;
        handle.Init.ClockSpeed = 100000;
        handle.Init.AddressingMode = I2C_ADDRESSINGMODE_7BIT;
        ASSERT_EQ(HAL_I2C_Init(&handle), HAL_OK);  // the firmware's MSP hook routes PB6 and PB7
    }
    HAL_StatusTypeDef write(uint8_t* data, uint16_t size, uint8_t control = 0x00)
    {
        // 0x78 is the 7-bit address 0x3C shifted left by one, the form the HAL expects. The
        // control byte travels as an 8-bit memory address ahead of the data. HAL_MAX_DELAY sets no
        // limit of the caller's, so a cut-off seen through this helper is the layer's own.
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
    // Only PCLK1 is selected, so the other clocks stay as they are and PCLK1 drops to 16 / 16 = 1
    // MHz.
    clk.ClockType = RCC_CLOCKTYPE_PCLK1;
    clk.APB1CLKDivider = RCC_HCLK_DIV16;
    HAL_RCC_ClockConfig(&clk, FLASH_LATENCY_0);
    // A copy, so the failed set-up leaves the fixture's handle alone.
    I2C_HandleTypeDef slow = handle;
    EXPECT_EQ(HAL_I2C_Init(&slow), HAL_ERROR);
    EXPECT_EQ(slow.State, HAL_I2C_STATE_ERROR);
}

// The divider rounds up: the bus never runs faster than asked (PCLK1 16 MHz).
TEST_F(I2c, BusClockIsTheFastestNotAboveTheOneAskedFor)
{
    // The clock period is 2 × CCR input cycles in standard mode, 3 × CCR in fast mode with duty 2
    // and 25 × CCR with duty 16/9. For 30000 Hz, 16 MHz / 60000 = 266.7 rounds up to 267, which
    // gives 16 MHz / 534 = 29962 Hz. For 400000 Hz with duty 2, 13.3 becomes 14 and the bus runs
    // at 16 MHz / 42 = 380952 Hz.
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
    // Three bytes on the wire: address, control byte and command. The call takes exactly their
    // time, with nothing added by the layer.
    EXPECT_EQ(now() - start, sim::I2cBus::transactionTimeNs(100000, 3));
    EXPECT_TRUE(hal_sim::board().panel.displayOn());
    EXPECT_EQ(handle.State, HAL_I2C_STATE_READY);

    // A page of data takes about 11.7 ms, with the tick counting through it.
    std::vector<uint8_t> page(128, 0x55);
    EXPECT_EQ(write(page.data(), 128, 0x40), HAL_OK);
    EXPECT_EQ(now() - start, sim::I2cBus::transactionTimeNs(100000, 3) + sim::I2cBus::transactionTimeNs(100000, 130));
    // The two transfers carry 133 bytes of nine bits at 10 µs, or 11.97 ms, and their START and
    // STOP conditions take the total past the twelfth tick.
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
    // Byte 0 is the address and byte 1 the control byte, so index 2 is the first data byte. It is
    // refused but was on the wire, which is why the log below ends with it.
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
    // The transfer starts at the very moment the bus is released, with no polling delay.
    EXPECT_EQ(log().back().startNs, start + 10 * ms);

    hal_sim::board().i2c.holdBusy(UINT64_MAX);
    const uint64_t stuck = now();
    const uint32_t tick = HAL_GetTick();
    EXPECT_EQ(write(&command, 1), HAL_BUSY);
    EXPECT_EQ(now() - stuck, 25 * ms);
    EXPECT_EQ(HAL_GetTick() - tick, 25u);  // the tick ran meanwhile
    EXPECT_EQ(log().size(), 1u);           // no transfer
    // A transfer given up as busy must hand the handle back ready, or every later call would be
    // refused too.
    EXPECT_EQ(handle.State, HAL_I2C_STATE_READY);
}

TEST_F(I2c, StallInTheMiddleIsCutOffEvenWithoutTimeout)
{
    // The address is not passed to the device, so the count of 2 covers the control byte 0x40 and
    // the first data byte. Both appear in the log, and the remaining three data bytes are never
    // sent.
    StuckAfter device(2);  // holds the bus after the control byte
    hal_sim::board().i2c.attach(0x3C, device);
    uint8_t data[4] = {1, 2, 3, 4};
    const uint64_t start = now();
    // The caller gave no time limit, so the return after 25 ms comes from the layer's own stall
    // limit.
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
    // The counter stands at 2 from the first transfer and would only move further away, so without
    // this the device would not stall again.
    device.seen = 0;
    const uint64_t again = now();
    EXPECT_EQ(HAL_I2C_Mem_Write(&handle, 0x78, 0x40, I2C_MEMADD_SIZE_8BIT, data, 4, 5), HAL_TIMEOUT);
    EXPECT_LT(now() - again, 6 * ms);
}

TEST_F(I2c, BusyHandleOrUnroutedPinsSendNothing)
{
    // Set by hand to look like a transfer in progress; the call has to return before it touches
    // the bus.
    handle.State = HAL_I2C_STATE_BUSY_TX;
    EXPECT_EQ(write(&command, 1), HAL_BUSY);
    handle.State = HAL_I2C_STATE_READY;

    // SDA back to an input: the peripheral no longer reaches the bus.
    GPIO_InitTypeDef input = {};
    input.Pin = GPIO_PIN_7;
    HAL_GPIO_Init(GPIOB, &input);
    // Nobody on the bus can answer, so the call ends like a missing acknowledge, yet unlike with a
    // missing panel there is no log entry.
    EXPECT_EQ(write(&command, 1), HAL_ERROR);
    EXPECT_EQ(HAL_I2C_GetError(&handle), HAL_I2C_ERROR_AF);
    EXPECT_TRUE(log().empty());
}

TEST_F(I2c, SixteenBitMemoryAddressSendsTwoBytes)
{
    EXPECT_EQ(HAL_I2C_Mem_Write(&handle, 0x78, 0x0040, I2C_MEMADD_SIZE_16BIT, &command, 1, HAL_MAX_DELAY), HAL_OK);
    // The memory address goes out high byte first: 0x0040 becomes 0x00, 0x40.
    EXPECT_EQ(log().back().bytes, (std::vector<uint8_t>{0x00, 0x40, 0xAF}));
}

// ---- runs against the plain route --------------------------------------------------

// What a series of transfers leaves behind, all of it that anyone can see.
struct Outcome {
    std::vector<std::vector<uint64_t>> transfers;  // status, error, count left, time after
    std::vector<std::vector<uint64_t>> log;        // start, end, acknowledges, bytes...
    std::vector<uint8_t> ram;
    std::vector<std::string> protocolErrors;
    std::vector<std::string> pinChanges;
    uint32_t tick = 0;
    // Not part of the comparison between routes: it is expected to differ and shows whether runs
    // were used.
    uint64_t asked = 0;  // bytes the injector was asked about
};

// One fault or condition put on the board: `prepare` runs after the set-up; the
// injector refuses `refused` (transaction, byte) and holds the bus from byte `holdAt`
// of transaction 1 for 2 ms.
struct Condition {
    const char* what;
    // When false, HAL_Init is skipped and the transfers run with the tick stopped.
    bool tick = true;
    uint32_t clockHz = 100000;
    std::function<void(sim::Board&)> prepare;
    // Transaction and byte both count from 0, and byte 0 is the address. SIZE_MAX matches nothing,
    // so the default refuses no byte.
    std::pair<size_t, size_t> refused{SIZE_MAX, SIZE_MAX};
    size_t holdAt = SIZE_MAX;
};

// The transfers, on the plain route (an injector that asks about every byte keeps
// every byte on its own) or in runs.
Outcome transfersOn(const Condition& c, bool runs)
{
    // Both routes start from the same fresh board, so the absolute times in the outcomes can be
    // compared.
    hal_sim::reset();
    if (c.tick) HAL_Init();
    I2C_HandleTypeDef handle = {};
    handle.Instance = I2C1;
    handle.Init.ClockSpeed = c.clockHz;
    HAL_I2C_Init(&handle);
    sim::Board& board = hal_sim::board();
    Outcome out;
    // Besides deciding on a refusal, this counts the questions and starts the 2 ms hold. The hold
    // therefore happens only if byte `holdAt` really is asked about, on either route.
    const auto nack = [&](size_t transaction, size_t byteIndex) {
        ++out.asked;
        if (transaction == 1 && byteIndex == c.holdAt) board.i2c.holdBusy(board.clock.nowNs() + 2 * ms);
        return std::pair{transaction, byteIndex} == c.refused;
    };
    // Names the next byte at or after `from` that the injector must be asked about; the bytes
    // before it may go as one run. With {2, 77} refused, transaction 2 from byte 0 gives 77, and
    // from byte 78 gives SIZE_MAX, meaning nothing more to ask. An event in the injector that is
    // not named here would be missed in runs.
    const auto watched = [&](size_t transaction, size_t from) {
        size_t next = SIZE_MAX;
        if (transaction == c.refused.first && c.refused.second >= from) next = c.refused.second;
        if (transaction == 1 && c.holdAt >= from) next = std::min(next, c.holdAt);
        return next;
    };
    board.i2c.setFaultInjector(runs ? sim::FaultInjector(nack, watched) : sim::FaultInjector(nack));
    // Runs after the set-up, so that alarm times count from the start of the first transfer.
    if (c.prepare) c.prepare(board);

    std::vector<uint8_t> page(128);
    // The multiplier is odd, so all 128 byte values differ and a byte that is lost, doubled or
    // misplaced shows up in the panel's memory.
    for (size_t i = 0; i < page.size(); ++i) page[i] = static_cast<uint8_t>(i * 37 + 5);
    uint8_t commands[] = {0x20, 0x00, 0xA1};
    const auto write = [&](uint16_t memAddress, uint16_t size, uint8_t* data) {
        const HAL_StatusTypeDef status = HAL_I2C_Mem_Write(
            &handle, 0x78, memAddress, memAddress > 0xFF ? I2C_MEMADD_SIZE_16BIT : I2C_MEMADD_SIZE_8BIT, data, size,
            HAL_MAX_DELAY);
        // Recorded after failed transfers too, and the series goes on after them, so the
        // comparison also covers how each route recovers.
        out.transfers.push_back(
            {static_cast<uint64_t>(status), handle.ErrorCode, handle.XferCount, board.clock.nowNs()});
    };
    write(0x00, 3, commands);
    for (int i = 0; i < 3; ++i) write(0x40, 128, page.data());
    // Address 0x0140 is above 0xFF and goes out as two bytes, 0x01 and 0x40. The 100 bytes from
    // offset 7 stay inside the page.
    write(0x0140, 100, page.data() + 7);
    write(0x40, 1, page.data());

    for (const sim::BusTransaction& t : board.i2c.log()) {
        out.log.push_back({t.startNs, t.endNs, t.addressAcked, t.dataNacked});
        out.log.back().insert(out.log.back().end(), t.bytes.begin(), t.bytes.end());
    }
    // Copied out, because the next call resets the board.
    out.ram.assign(board.panel.ram().begin(), board.panel.ram().end());
    out.protocolErrors = board.panel.protocolErrors();
    for (const sim::PinEvent& e : board.gpio.history())
        out.pinChanges.push_back(std::to_string(e.timeNs) + " " + e.port + std::to_string(e.pin) +
                                 (e.kind == sim::PinEvent::Kind::Level ? (e.level ? " high" : " low") : " set up"));
    out.tick = HAL_GetTick();
    return out;
}

TEST(I2cRuns, LeaveEverythingAsThePlainRouteDoes)
{
    // A page of data is on the wire from about 0.6 ms to 12.3 ms after the set-up,
    // the second from 12.3 ms to 24 ms.
    const auto at = [](uint64_t ns, std::function<void(sim::Board&)> what) {
        return [ns, what](sim::Board& board) {
            board.clock.setAlarm(board.clock.nowNs() + ns, [&board, what] { what(board); });
        };
    };
    // An empty function, which transfersOn skips.
    const std::function<void(sim::Board&)> nothing;
    const std::pair<size_t, size_t> none{SIZE_MAX, SIZE_MAX};
    const auto powerCycle = [](sim::Board& b) {
        b.panel.setPowered(false);
        // Set from within the first alarm: 5.46 ms plus 20.33 ms is about 25.79 ms, inside the
        // third page, which starts at 24 ms.
        b.clock.setAlarm(b.clock.nowNs() + 20 * ms + 333333, [&b] { b.panel.setPowered(true); });
    };
    // The uneven nanosecond offsets place events within a byte, which lasts 90 µs at 100 kHz,
    // instead of on a tidy boundary. The holds of 2 and 3 ms stay below the 25 ms limit and only
    // delay the transfer, while the stuck bus exceeds it.
    const Condition conditions[] = {
        {"a sound bus", true, 100000, nothing, none, SIZE_MAX},
        {"no tick", false, 100000, nothing, none, SIZE_MAX},
        {"a 400 kHz bus", true, 400000, nothing, none, SIZE_MAX},
        {"the power cut inside the second page", true, 100000,
         at(17 * ms + 512345, [](sim::Board& b) { b.panel.setPowered(false); }), none, SIZE_MAX},
        {"the power cut inside the first page, back inside the third", true, 100000, at(5 * ms + 456789, powerCycle),
         none, SIZE_MAX},
        {"the bus held for 3 ms from inside the first page", true, 100000,
         at(5 * ms + 777, [](sim::Board& b) { b.i2c.holdBusy(b.clock.nowNs() + 3 * ms); }), none, SIZE_MAX},
        {"the bus stuck from inside the second page", true, 100000,
         at(15 * ms + 600000, [](sim::Board& b) { b.stickBus(); }), none, SIZE_MAX},
        {"the panel detached inside the first page", true, 100000,
         at(3 * ms + 400000, [](sim::Board& b) { b.removePanel(); }), none, SIZE_MAX},
        {"byte 77 of the third transfer refused", true, 100000, nothing, {2, 77}, SIZE_MAX},
        {"the address of the fourth transfer refused", true, 100000, nothing, {3, 0}, SIZE_MAX},
        {"the bus held at byte 50 of the second transfer from the time it is on the wire", true, 100000, nothing, none,
         50},
    };
    for (const Condition& c : conditions) {
        SCOPED_TRACE(c.what);
        const Outcome plain = transfersOn(c, false);
        const Outcome runs = transfersOn(c, true);
        EXPECT_EQ(runs.transfers, plain.transfers);
        EXPECT_EQ(runs.log, plain.log);
        EXPECT_EQ(runs.ram, plain.ram);
        EXPECT_EQ(runs.protocolErrors, plain.protocolErrors);
        EXPECT_EQ(runs.pinChanges, plain.pinChanges);
        EXPECT_EQ(runs.tick, plain.tick);
        // Equal outcomes alone would also pass if runs were never taken. On a sound bus the plain
        // route asks once per byte, 5 + 3 × 130 + 103 + 3 = 501 times, so the run route may ask at
        // most 125 times.
        EXPECT_LT(runs.asked * 4, plain.asked) << "runs taken";
    }
}

}  // namespace
