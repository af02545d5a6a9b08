// Core, tick, delay, Cortex, FLASH, RCC and PWR of the host platform layer, and the
// layer's control API.
#include <utility>

#include "layer.h"
#include "stm32f405_clock_tree.h"
#include "stm32f405_register_map.h"
#include "stm32f4xx_it.h"

__IO uint32_t uwTick = 0;
uint32_t uwTickPrio = 1U << NVIC_PRIO_BITS;  // an invalid priority until HAL_InitTick runs
HAL_TickFreqTypeDef uwTickFreq = HAL_TICK_FREQ_DEFAULT;
uint32_t SystemCoreClock = HSI_VALUE;

namespace hal_sim {
namespace detail {

void record(std::string text) { layer().calls.push_back({now(), std::move(text)}); }

}  // namespace detail

using namespace detail;

sim::Board& board() { return layer().board; }

void reset()
{
    Layer& l = layer();
    l.board.reset();
    l.state = PlatformState{};
    l.calls.clear();
    l.delays.clear();
    l.delayHook = nullptr;
    l.tickPeriodNs = nsPerMs;
    l.nextTickNs = 0;
    uwTick = 0;
    uwTickPrio = 1U << NVIC_PRIO_BITS;
    uwTickFreq = HAL_TICK_FREQ_DEFAULT;
    SystemCoreClock = HSI_VALUE;
}

void advanceTime(uint64_t ns)
{
    Layer& l = layer();
    sim::Clock& clock = l.board.clock;
    const uint64_t target = clock.nowNs() + ns;
    while (l.state.tickRunning && l.nextTickNs <= target) {
        clock.advance(l.nextTickNs - clock.nowNs());
        l.nextTickNs += l.tickPeriodNs;
        SysTick_Handler();
    }
    clock.advance(target - clock.nowNs());
}

void setTick(uint32_t value) { uwTick = value; }

const std::vector<PlatformCall>& calls() { return layer().calls; }

std::vector<std::string> callTexts()
{
    std::vector<std::string> texts;
    for (const PlatformCall& c : layer().calls) texts.push_back(c.text);
    return texts;
}

const std::vector<DelayRecord>& delays() { return layer().delays; }

void clearRecords()
{
    layer().calls.clear();
    layer().delays.clear();
}

const PlatformState& state() { return layer().state; }

DelayHook setDelayHook(DelayHook hook) { return std::exchange(layer().delayHook, std::move(hook)); }

}  // namespace hal_sim

using namespace hal_sim::detail;

namespace {

// The dividers are given as CFGR holds them: HPRE and PPRE1 in their fields.
uint32_t ahbDivisor(uint32_t divider)
{
    return 1U << rcc_ahb_prescaler_shift((divider & RCC_CFGR_HPRE_Msk) >> RCC_CFGR_HPRE_Pos);
}

uint32_t apbDivisor(uint32_t divider)
{
    return 1U << rcc_apb_prescaler_shift((divider & RCC_CFGR_PPRE1_Msk) >> RCC_CFGR_PPRE1_Pos);
}

uint32_t oscillatorHz(uint32_t source)
{
    const hal_sim::PlatformState& s = layer().state;
    switch (source) {
    case RCC_SYSCLKSOURCE_HSE: return HSE_VALUE;
    case RCC_SYSCLKSOURCE_PLLCLK: {
        const uint32_t input = s.pll.PLLSource == RCC_PLLSOURCE_HSE ? HSE_VALUE : HSI_VALUE;
        if (s.pll.PLLM == 0 || s.pll.PLLP == 0) return 0;
        return static_cast<uint32_t>(uint64_t{input} / s.pll.PLLM * s.pll.PLLN / s.pll.PLLP);
    }
    default: return HSI_VALUE;
    }
}

}  // namespace

extern "C" {

/* ---- core and tick ---- */

HAL_StatusTypeDef HAL_Init(void)
{
    hal_sim::PlatformState& s = layer().state;
    s.instructionCache = INSTRUCTION_CACHE_ENABLE != 0;
    s.dataCache = DATA_CACHE_ENABLE != 0;
    s.prefetch = PREFETCH_ENABLE != 0;
    record(format("HAL_Init prefetch=%d icache=%d dcache=%d", s.prefetch, s.instructionCache, s.dataCache));
    HAL_NVIC_SetPriorityGrouping(NVIC_PRIORITYGROUP_4);
    (void)HAL_InitTick(TICK_INT_PRIORITY);
    record("HAL_MspInit");
    HAL_MspInit();
    return HAL_OK;
}

HAL_StatusTypeDef HAL_InitTick(uint32_t TickPriority)
{
    record(format("HAL_InitTick TickPriority=%u", TickPriority));
    Layer& l = layer();
    // SysTick counts SystemCoreClock / (1000 / uwTickFreq) core cycles per tick and
    // restarts from its reload value.
    const uint64_t cycles = SystemCoreClock / (1000U / uwTickFreq);
    if (cycles == 0 || cycles > SysTick_LOAD_Msk + 1U) return HAL_ERROR;  // a 24-bit counter
    l.tickPeriodNs = cycles * 1000000000ULL / SystemCoreClock;
    l.nextTickNs = now() + l.tickPeriodNs;
    l.state.tickRunning = true;
    if (TickPriority >= 1U << NVIC_PRIO_BITS) return HAL_ERROR;
    uwTickPrio = TickPriority;
    return HAL_OK;
}

void HAL_IncTick(void) { uwTick = uwTick + uwTickFreq; }

uint32_t HAL_GetTick(void) { return uwTick; }

void HAL_Delay(uint32_t Delay)
{
    Layer& l = layer();
    if (l.delayHook) l.delayHook(Delay);

    const uint64_t startNs = now();
    const uint32_t tickstart = uwTick;
    uint32_t wait = Delay;
    if (wait < HAL_MAX_DELAY) wait += static_cast<uint32_t>(uwTickFreq);  // at least the full Delay
    if (l.state.tickRunning) {
        while (static_cast<uint32_t>(uwTick - tickstart) < wait) advanceTime(l.nextTickNs - now());
    } else {
        // The chip would spin here for good; the simulation lets the time pass instead
        // so that a runner is never stuck.
        advanceTime(uint64_t{wait} * nsPerMs);
    }
    l.delays.push_back({Delay, startNs, now(), tickstart, uwTick});
}

void SystemInit(void) {}

/* ---- Cortex ---- */

void HAL_NVIC_SetPriorityGrouping(uint32_t PriorityGroup)
{
    record(format("HAL_NVIC_SetPriorityGrouping 0x%X", PriorityGroup));
    layer().state.priorityGrouping = PriorityGroup;
}

/* ---- RCC ---- */

HAL_StatusTypeDef HAL_RCC_OscConfig(RCC_OscInitTypeDef* RCC_OscInitStruct)
{
    if (RCC_OscInitStruct == nullptr) return HAL_ERROR;
    const RCC_OscInitTypeDef& o = *RCC_OscInitStruct;
    record(
        format("HAL_RCC_OscConfig OscillatorType=0x%X HSEState=0x%X LSEState=0x%X HSIState=0x%X "
               "HSICalibrationValue=0x%X LSIState=0x%X PLL.PLLState=0x%X PLL.PLLSource=0x%X PLL.PLLM=%u "
               "PLL.PLLN=%u PLL.PLLP=%u PLL.PLLQ=%u",
               o.OscillatorType, o.HSEState, o.LSEState, o.HSIState, o.HSICalibrationValue, o.LSIState, o.PLL.PLLState,
               o.PLL.PLLSource, o.PLL.PLLM, o.PLL.PLLN, o.PLL.PLLP, o.PLL.PLLQ));
    hal_sim::PlatformState& s = layer().state;
    if (o.OscillatorType & RCC_OSCILLATORTYPE_HSE) {
        // The oscillator that drives SYSCLK (directly or through the PLL) cannot be stopped.
        if (o.HSEState == RCC_HSE_OFF &&
            (s.sysclkSource == RCC_SYSCLKSOURCE_HSE ||
             (s.sysclkSource == RCC_SYSCLKSOURCE_PLLCLK && s.pll.PLLSource == RCC_PLLSOURCE_HSE))) {
            return HAL_ERROR;
        }
        s.hseOn = o.HSEState != RCC_HSE_OFF;
    }
    if (o.OscillatorType & RCC_OSCILLATORTYPE_HSI) {
        if (o.HSIState == RCC_HSI_OFF &&
            (s.sysclkSource == RCC_SYSCLKSOURCE_HSI ||
             (s.sysclkSource == RCC_SYSCLKSOURCE_PLLCLK && s.pll.PLLSource == RCC_PLLSOURCE_HSI))) {
            return HAL_ERROR;
        }
        s.hsiOn = o.HSIState != RCC_HSI_OFF;
        if (s.hsiOn) s.hsiCalibration = o.HSICalibrationValue & (RCC_CR_HSITRIM_Msk >> RCC_CR_HSITRIM_Pos);
    }
    if (o.PLL.PLLState != RCC_PLL_NONE) {
        if (s.sysclkSource == RCC_SYSCLKSOURCE_PLLCLK) return HAL_ERROR;  // in use: cannot be changed
        s.pllOn = o.PLL.PLLState == RCC_PLL_ON;
        if (s.pllOn) {
            const bool inputReady = o.PLL.PLLSource == RCC_PLLSOURCE_HSE ? s.hseOn : s.hsiOn;
            if (!inputReady) return HAL_TIMEOUT;  // the PLL would never lock
            s.pll = o.PLL;
        }
    }
    return HAL_OK;
}

HAL_StatusTypeDef HAL_RCC_ClockConfig(RCC_ClkInitTypeDef* RCC_ClkInitStruct, uint32_t FLatency)
{
    if (RCC_ClkInitStruct == nullptr) return HAL_ERROR;
    const RCC_ClkInitTypeDef& c = *RCC_ClkInitStruct;
    record(
        format("HAL_RCC_ClockConfig ClockType=0x%X SYSCLKSource=0x%X AHBCLKDivider=0x%X APB1CLKDivider=0x%X "
               "APB2CLKDivider=0x%X FLatency=%u",
               c.ClockType, c.SYSCLKSource, c.AHBCLKDivider, c.APB1CLKDivider, c.APB2CLKDivider, FLatency));
    hal_sim::PlatformState& s = layer().state;
    if (FLatency > FLASH_LATENCY_5) return HAL_ERROR;
    s.flashLatency = FLatency;
    if (c.ClockType & RCC_CLOCKTYPE_HCLK) s.ahbDivider = c.AHBCLKDivider;
    if (c.ClockType & RCC_CLOCKTYPE_SYSCLK) {
        // The switch needs the source running; the chip would show the old source
        // for the whole 5000 ms of CLOCKSWITCH_TIMEOUT_VALUE.
        const bool ready = c.SYSCLKSource == RCC_SYSCLKSOURCE_HSE      ? s.hseOn
                           : c.SYSCLKSource == RCC_SYSCLKSOURCE_PLLCLK ? s.pllOn
                           : c.SYSCLKSource == RCC_SYSCLKSOURCE_HSI    ? s.hsiOn
                                                                       : false;
        if (!ready) return HAL_ERROR;
        s.sysclkSource = c.SYSCLKSource;
    }
    if (c.ClockType & RCC_CLOCKTYPE_PCLK1) s.apb1Divider = c.APB1CLKDivider;
    if (c.ClockType & RCC_CLOCKTYPE_PCLK2) s.apb2Divider = c.APB2CLKDivider;
    SystemCoreClock = HAL_RCC_GetSysClockFreq() / ahbDivisor(s.ahbDivider);
    return HAL_InitTick(uwTickPrio);
}

uint32_t HAL_RCC_GetSysClockFreq(void) { return oscillatorHz(layer().state.sysclkSource); }

uint32_t HAL_RCC_GetHCLKFreq(void) { return SystemCoreClock; }

uint32_t HAL_RCC_GetPCLK1Freq(void) { return HAL_RCC_GetHCLKFreq() / apbDivisor(layer().state.apb1Divider); }

uint32_t HAL_RCC_GetPCLK2Freq(void) { return HAL_RCC_GetHCLKFreq() / apbDivisor(layer().state.apb2Divider); }

void HAL_RCC_GateEnable(HAL_RCC_GateTypeDef gate)
{
    static const struct {
        HAL_RCC_GateTypeDef gate;
        const char* name;
    } names[] = {{HAL_RCC_GATE_GPIOA, "GPIOA"}, {HAL_RCC_GATE_GPIOB, "GPIOB"},  {HAL_RCC_GATE_GPIOC, "GPIOC"},
                 {HAL_RCC_GATE_GPIOD, "GPIOD"}, {HAL_RCC_GATE_GPIOE, "GPIOE"},  {HAL_RCC_GATE_GPIOH, "GPIOH"},
                 {HAL_RCC_GATE_I2C1, "I2C1"},   {HAL_RCC_GATE_I2C2, "I2C2"},    {HAL_RCC_GATE_I2C3, "I2C3"},
                 {HAL_RCC_GATE_PWR, "PWR"},     {HAL_RCC_GATE_SYSCFG, "SYSCFG"}};
    std::string name = format("0x%03X", static_cast<unsigned>(gate));
    for (const auto& n : names)
        if (n.gate == gate) name = n.name;
    record("HAL_RCC_GateEnable " + name);
    const unsigned bus = static_cast<unsigned>(gate) >> 8;
    if (bus < 3) layer().state.enableRegisters[bus] |= 1U << (static_cast<unsigned>(gate) & 0x1FU);
}

/* ---- PWR ---- */

void HAL_PWR_VoltageScalingConfig(uint32_t VoltageScaling)
{
    record(format("HAL_PWR_VoltageScalingConfig 0x%X", VoltageScaling));
    hal_sim::PlatformState& s = layer().state;
    // PWR_CR ignores writes while the PWR interface has no clock.
    if (s.gateEnabled(HAL_RCC_GATE_PWR)) s.voltageScaling = VoltageScaling & PWR_REGULATOR_VOLTAGE_SCALE1;
}

}  // extern "C"
