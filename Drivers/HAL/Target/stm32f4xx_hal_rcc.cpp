/* Reset and clock control: the internal oscillator, the bus prescalers, the system
 * clock switch and the peripheral clock gates. The board runs from the HSI; the HSE
 * and the PLL are read for the clock frequencies but not configured here. */
#include "stm32f4xx_hal_target.h"

namespace {

/* Time the HSI takes to start is a few microseconds; 2 ms is ample. */
constexpr uint32_t HSI_TIMEOUT_MS = 2U;

/* AHB prescaler shifts by HPRE field value, APB prescaler shifts by PPRE field value. */
constexpr uint8_t AHB_PRESCALER_SHIFT[16] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 6, 7, 8, 9};
constexpr uint8_t APB_PRESCALER_SHIFT[8] = {0, 0, 0, 0, 1, 2, 3, 4};

uint32_t cfgr_field(uint32_t mask, uint32_t pos)
{
    return (RCC->CFGR & mask) >> pos;
}

void set_cfgr_field(uint32_t mask, uint32_t value)
{
    RCC->CFGR = (RCC->CFGR & ~mask) | (value & mask);
}

bool flash_latency_set(uint32_t latency)
{
    FLASH->ACR = (FLASH->ACR & ~FLASH_ACR_LATENCY_Msk) | latency;
    return (FLASH->ACR & FLASH_ACR_LATENCY_Msk) == latency;
}

} // namespace

HAL_StatusTypeDef HAL_RCC_OscConfig(RCC_OscInitTypeDef *RCC_OscInitStruct)
{
    if (RCC_OscInitStruct == nullptr) {
        return HAL_ERROR;
    }
    /* Only the HSI is configured by this layer; the PLL must be left as it is. */
    if ((RCC_OscInitStruct->OscillatorType & ~RCC_OSCILLATORTYPE_HSI) != 0U ||
        RCC_OscInitStruct->PLL.PLLState != RCC_PLL_NONE) {
        return HAL_ERROR;
    }
    if ((RCC_OscInitStruct->OscillatorType & RCC_OSCILLATORTYPE_HSI) == 0U) {
        return HAL_OK;
    }

    if (RCC_OscInitStruct->HSIState == RCC_HSI_OFF) {
        /* The HSI cannot be stopped while it clocks the system. */
        if (cfgr_field(RCC_CFGR_SWS_Msk, RCC_CFGR_SWS_Pos) == RCC_SYSCLKSOURCE_HSI) {
            return HAL_ERROR;
        }
        RCC->CR = RCC->CR & ~RCC_CR_HSION;
        return hal_target::wait_until([] { return (RCC->CR & RCC_CR_HSIRDY) == 0U; }, HSI_TIMEOUT_MS) ? HAL_OK
                                                                                                     : HAL_TIMEOUT;
    }

    RCC->CR = RCC->CR | RCC_CR_HSION;
    if (!hal_target::wait_until([] { return (RCC->CR & RCC_CR_HSIRDY) != 0U; }, HSI_TIMEOUT_MS)) {
        return HAL_TIMEOUT;
    }
    RCC->CR = (RCC->CR & ~RCC_CR_HSITRIM_Msk) |
              ((RCC_OscInitStruct->HSICalibrationValue << RCC_CR_HSITRIM_Pos) & RCC_CR_HSITRIM_Msk);
    return HAL_OK;
}

HAL_StatusTypeDef HAL_RCC_ClockConfig(RCC_ClkInitTypeDef *RCC_ClkInitStruct, uint32_t FLatency)
{
    if (RCC_ClkInitStruct == nullptr || FLatency > FLASH_ACR_LATENCY_Msk) {
        return HAL_ERROR;
    }

    /* More wait states before a faster clock, fewer only after the switch. */
    if (FLatency > (FLASH->ACR & FLASH_ACR_LATENCY_Msk) && !flash_latency_set(FLatency)) {
        return HAL_ERROR;
    }

    if ((RCC_ClkInitStruct->ClockType & RCC_CLOCKTYPE_HCLK) != 0U) {
        /* Both APB buses at their slowest while HCLK changes, so neither exceeds its
         * limit in between. */
        if ((RCC_ClkInitStruct->ClockType & RCC_CLOCKTYPE_PCLK1) != 0U) {
            set_cfgr_field(RCC_CFGR_PPRE1_Msk, RCC_HCLK_DIV16);
        }
        if ((RCC_ClkInitStruct->ClockType & RCC_CLOCKTYPE_PCLK2) != 0U) {
            set_cfgr_field(RCC_CFGR_PPRE2_Msk, RCC_HCLK_DIV16 << 3);
        }
        set_cfgr_field(RCC_CFGR_HPRE_Msk, RCC_ClkInitStruct->AHBCLKDivider);
    }

    if ((RCC_ClkInitStruct->ClockType & RCC_CLOCKTYPE_SYSCLK) != 0U) {
        const uint32_t source = RCC_ClkInitStruct->SYSCLKSource;
        uint32_t ready_flag = RCC_CR_HSIRDY;
        if (source == RCC_SYSCLKSOURCE_HSE) {
            ready_flag = RCC_CR_HSERDY;
        } else if (source == RCC_SYSCLKSOURCE_PLLCLK) {
            ready_flag = RCC_CR_PLLRDY;
        } else if (source != RCC_SYSCLKSOURCE_HSI) {
            return HAL_ERROR;
        }
        if ((RCC->CR & ready_flag) == 0U) {
            return HAL_ERROR;
        }
        set_cfgr_field(RCC_CFGR_SW_Msk, source);
        const bool switched = hal_target::wait_until(
            [source] { return cfgr_field(RCC_CFGR_SWS_Msk, RCC_CFGR_SWS_Pos) == source; },
            CLOCKSWITCH_TIMEOUT_VALUE);
        if (!switched) {
            return HAL_TIMEOUT;
        }
    }

    if (FLatency < (FLASH->ACR & FLASH_ACR_LATENCY_Msk) && !flash_latency_set(FLatency)) {
        return HAL_ERROR;
    }

    if ((RCC_ClkInitStruct->ClockType & RCC_CLOCKTYPE_PCLK1) != 0U) {
        set_cfgr_field(RCC_CFGR_PPRE1_Msk, RCC_ClkInitStruct->APB1CLKDivider);
    }
    if ((RCC_ClkInitStruct->ClockType & RCC_CLOCKTYPE_PCLK2) != 0U) {
        set_cfgr_field(RCC_CFGR_PPRE2_Msk, RCC_ClkInitStruct->APB2CLKDivider << 3);
    }

    SystemCoreClock = HAL_RCC_GetHCLKFreq();
    return HAL_InitTick(uwTickPrio);
}

uint32_t HAL_RCC_GetSysClockFreq(void)
{
    switch (cfgr_field(RCC_CFGR_SWS_Msk, RCC_CFGR_SWS_Pos)) {
    case RCC_SYSCLKSOURCE_HSE:
        return HSE_VALUE;
    case RCC_SYSCLKSOURCE_PLLCLK: {
        const uint32_t pllcfgr = RCC->PLLCFGR;
        const uint32_t input = (pllcfgr & RCC_PLLCFGR_PLLSRC_HSE) != 0U ? HSE_VALUE : HSI_VALUE;
        const uint32_t m = pllcfgr & RCC_PLLCFGR_PLLM_Msk;
        const uint32_t n = (pllcfgr & RCC_PLLCFGR_PLLN_Msk) >> RCC_PLLCFGR_PLLN_Pos;
        const uint32_t p = (((pllcfgr & RCC_PLLCFGR_PLLP_Msk) >> RCC_PLLCFGR_PLLP_Pos) + 1U) * 2U;
        /* VCO input (input / m) is at most 2 MHz and n at most 432: no overflow. */
        return m == 0U ? 0U : input / m * n / p;
    }
    default:
        return HSI_VALUE;
    }
}

uint32_t HAL_RCC_GetHCLKFreq(void)
{
    return HAL_RCC_GetSysClockFreq() >> AHB_PRESCALER_SHIFT[cfgr_field(RCC_CFGR_HPRE_Msk, RCC_CFGR_HPRE_Pos)];
}

uint32_t HAL_RCC_GetPCLK1Freq(void)
{
    return HAL_RCC_GetHCLKFreq() >> APB_PRESCALER_SHIFT[cfgr_field(RCC_CFGR_PPRE1_Msk, RCC_CFGR_PPRE1_Pos)];
}

uint32_t HAL_RCC_GetPCLK2Freq(void)
{
    return HAL_RCC_GetHCLKFreq() >> APB_PRESCALER_SHIFT[cfgr_field(RCC_CFGR_PPRE2_Msk, RCC_CFGR_PPRE2_Pos)];
}

void HAL_RCC_GateEnable(HAL_RCC_GateTypeDef gate)
{
    /* The gate names its enable register (AHB1ENR, APB1ENR, APB2ENR) and bit. */
    volatile uint32_t *const enable_registers[] = {&RCC->AHB1ENR, &RCC->APB1ENR, &RCC->APB2ENR};
    volatile uint32_t *const reg = enable_registers[(uint32_t)gate >> 8];
    const uint32_t bit = 1U << ((uint32_t)gate & 0x1FU);
    *reg = *reg | bit;
    /* The read-back makes the clock run before the peripheral is first touched. */
    (void)*reg;
}
