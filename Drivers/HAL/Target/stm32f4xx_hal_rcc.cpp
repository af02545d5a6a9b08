/* Reset and clock control: the internal oscillator, the bus prescalers, the system
 * clock switch and the peripheral clock gates. The board runs from the HSI. The HSE
 * is not configured here but may drive the system once it runs; the PLL is neither
 * configured nor accepted as the system clock, so the system never runs from it. */
#include "stm32f405_clock_tree.h"
#include "stm32f4xx_hal_target.h"

namespace {

/* Time the HSI takes to start is a few microseconds; 2 ms is ample. */
constexpr uint32_t HSI_TIMEOUT_MS = 2U;

/* A prescaler field of all ones divides by 16, the slowest an APB bus runs. */
static_assert(RCC_HCLK_DIV16 == RCC_CFGR_PPRE1_Msk && RCC_HCLK_DIV16 << 3 == RCC_CFGR_PPRE2_Msk);

/* The clock gates' enable registers: AHB1ENR, APB1ENR, APB2ENR, by the gate's bus. */
constexpr uint8_t GATE_REGISTER_OFFSET[3] = {offsetof(RCC_TypeDef, AHB1ENR), offsetof(RCC_TypeDef, APB1ENR),
                                             offsetof(RCC_TypeDef, APB2ENR)};
constexpr uint32_t gate_bit(HAL_RCC_GateTypeDef gate) { return 1U << ((uint32_t)gate & 0x1FU); }
static_assert(gate_bit(HAL_RCC_GATE_GPIOA) == RCC_AHB1ENR_GPIOAEN &&
              gate_bit(HAL_RCC_GATE_GPIOB) == RCC_AHB1ENR_GPIOBEN);
static_assert(gate_bit(HAL_RCC_GATE_GPIOD) == RCC_AHB1ENR_GPIODEN &&
              gate_bit(HAL_RCC_GATE_GPIOH) == RCC_AHB1ENR_GPIOHEN);
static_assert(gate_bit(HAL_RCC_GATE_I2C1) == RCC_APB1ENR_I2C1EN && gate_bit(HAL_RCC_GATE_PWR) == RCC_APB1ENR_PWREN);
static_assert(gate_bit(HAL_RCC_GATE_SYSCFG) == RCC_APB2ENR_SYSCFGEN);

uint32_t cfgr_field(uint32_t mask, uint32_t pos) { return (RCC->CFGR & mask) >> pos; }

void set_cfgr_field(uint32_t mask, uint32_t value) { RCC->CFGR = (RCC->CFGR & ~mask) | (value & mask); }

/* Sets the flash wait states to `latency` if that is more than now (`raise`) or
 * fewer (!`raise`); false if the setting did not take. */
bool step_flash_latency(uint32_t latency, bool raise)
{
    const uint32_t now = FLASH->ACR & FLASH_ACR_LATENCY_Msk;
    if (raise ? latency <= now : latency >= now) {
        return true;
    }
    FLASH->ACR = (FLASH->ACR & ~FLASH_ACR_LATENCY_Msk) | latency;
    return (FLASH->ACR & FLASH_ACR_LATENCY_Msk) == latency;
}

}  // namespace

HAL_StatusTypeDef HAL_RCC_OscConfig(RCC_OscInitTypeDef* RCC_OscInitStruct)
{
    if (RCC_OscInitStruct == nullptr) {
        return HAL_ERROR;
    }
    /* Only the HSI is configured by this layer; the PLL must be left as it is. */
    const uint32_t types = RCC_OscInitStruct->OscillatorType;
    if ((types & ~RCC_OSCILLATORTYPE_HSI) != 0U || RCC_OscInitStruct->PLL.PLLState != RCC_PLL_NONE) {
        return HAL_ERROR;
    }
    if (types == RCC_OSCILLATORTYPE_NONE) {
        return HAL_OK;
    }

    const bool on = RCC_OscInitStruct->HSIState != RCC_HSI_OFF;
    /* The HSI cannot be stopped while it clocks the system. */
    if (!on && cfgr_field(RCC_CFGR_SWS_Msk, RCC_CFGR_SWS_Pos) == RCC_SYSCLKSOURCE_HSI) {
        return HAL_ERROR;
    }
    RCC->CR = on ? RCC->CR | RCC_CR_HSION : RCC->CR & ~RCC_CR_HSION;
    if (!hal_target::wait_for_bits(RCC->CR, RCC_CR_HSIRDY, on ? RCC_CR_HSIRDY : 0U, HSI_TIMEOUT_MS)) {
        return HAL_TIMEOUT;
    }
    if (on) {
        hal_target::set_field(RCC->CR, RCC_CR_HSITRIM_Pos, RCC_CR_HSITRIM_Msk >> RCC_CR_HSITRIM_Pos,
                              RCC_OscInitStruct->HSICalibrationValue);
    }
    return HAL_OK;
}

HAL_StatusTypeDef HAL_RCC_ClockConfig(RCC_ClkInitTypeDef* RCC_ClkInitStruct, uint32_t FLatency)
{
    if (RCC_ClkInitStruct == nullptr || FLatency > FLASH_ACR_LATENCY_Msk) {
        return HAL_ERROR;
    }

    /* More wait states before a faster clock, fewer only after the switch. */
    if (!step_flash_latency(FLatency, true)) {
        return HAL_ERROR;
    }

    const uint32_t types = RCC_ClkInitStruct->ClockType;
    const uint32_t apb_fields = ((types & RCC_CLOCKTYPE_PCLK1) != 0U ? RCC_CFGR_PPRE1_Msk : 0U) |
                                ((types & RCC_CLOCKTYPE_PCLK2) != 0U ? RCC_CFGR_PPRE2_Msk : 0U);
    if ((types & RCC_CLOCKTYPE_HCLK) != 0U) {
        /* The APB buses at their slowest while HCLK changes, so neither exceeds its
         * limit in between. */
        set_cfgr_field(apb_fields, RCC_CFGR_PPRE1_Msk | RCC_CFGR_PPRE2_Msk);
        set_cfgr_field(RCC_CFGR_HPRE_Msk, RCC_ClkInitStruct->AHBCLKDivider);
    }

    if ((types & RCC_CLOCKTYPE_SYSCLK) != 0U) {
        const uint32_t source = RCC_ClkInitStruct->SYSCLKSource;
        const uint32_t ready_flag = source == RCC_SYSCLKSOURCE_HSE ? RCC_CR_HSERDY : RCC_CR_HSIRDY;
        if (source > RCC_SYSCLKSOURCE_HSE || (RCC->CR & ready_flag) == 0U) {
            return HAL_ERROR;
        }
        set_cfgr_field(RCC_CFGR_SW_Msk, source);
        if (!hal_target::wait_for_bits(RCC->CFGR, RCC_CFGR_SWS_Msk, source << RCC_CFGR_SWS_Pos,
                                       CLOCKSWITCH_TIMEOUT_VALUE)) {
            return HAL_TIMEOUT;
        }
    }

    if (!step_flash_latency(FLatency, false)) {
        return HAL_ERROR;
    }

    set_cfgr_field(apb_fields, RCC_ClkInitStruct->APB1CLKDivider | (RCC_ClkInitStruct->APB2CLKDivider << 3));

    SystemCoreClock = HAL_RCC_GetHCLKFreq();
    return HAL_InitTick(uwTickPrio);
}

/* What the clock switch reports the system runs on. Only the HSI and the HSE can be
 * chosen here; any other report (the PLL, set up by someone else) is not a clock this
 * layer knows: 0, which the tick and the I2C set-up refuse. */
uint32_t HAL_RCC_GetSysClockFreq(void)
{
    switch (cfgr_field(RCC_CFGR_SWS_Msk, RCC_CFGR_SWS_Pos)) {
    case RCC_SYSCLKSOURCE_HSI: return HSI_VALUE;
    case RCC_SYSCLKSOURCE_HSE: return HSE_VALUE;
    default: return 0U;
    }
}

uint32_t HAL_RCC_GetHCLKFreq(void)
{
    return HAL_RCC_GetSysClockFreq() >> rcc_ahb_prescaler_shift(cfgr_field(RCC_CFGR_HPRE_Msk, RCC_CFGR_HPRE_Pos));
}

uint32_t HAL_RCC_GetPCLK1Freq(void)
{
    return HAL_RCC_GetHCLKFreq() >> rcc_apb_prescaler_shift(cfgr_field(RCC_CFGR_PPRE1_Msk, RCC_CFGR_PPRE1_Pos));
}

uint32_t HAL_RCC_GetPCLK2Freq(void)
{
    return HAL_RCC_GetHCLKFreq() >> rcc_apb_prescaler_shift(cfgr_field(RCC_CFGR_PPRE2_Msk, RCC_CFGR_PPRE2_Pos));
}

void HAL_RCC_GateEnable(HAL_RCC_GateTypeDef gate)
{
    /* The gate names its enable register (AHB1ENR, APB1ENR, APB2ENR) and bit. */
    volatile uint32_t* const reg =
        reinterpret_cast<volatile uint32_t*>(RCC_BASE + GATE_REGISTER_OFFSET[(uint32_t)gate >> 8]);
    *reg = *reg | gate_bit(gate);
    /* The read-back makes the clock run before the peripheral is first touched. */
    (void)*reg;
}
