/* Platform core: start-up of the flash accelerator, the priority grouping and the
 * 1 ms system tick, and the millisecond clock built on it. */
#include "stm32f4xx_hal_target.h"

__IO uint32_t uwTick;
uint32_t uwTickPrio = 1U << NVIC_PRIO_BITS; /* invalid until the tick is armed */
HAL_TickFreqTypeDef uwTickFreq = HAL_TICK_FREQ_DEFAULT;

HAL_StatusTypeDef HAL_Init(void)
{
    uint32_t acr = FLASH->ACR;
    if (INSTRUCTION_CACHE_ENABLE != 0U) {
        acr |= FLASH_ACR_ICEN;
    }
    if (DATA_CACHE_ENABLE != 0U) {
        acr |= FLASH_ACR_DCEN;
    }
    if (PREFETCH_ENABLE != 0U) {
        acr |= FLASH_ACR_PRFTEN;
    }
    FLASH->ACR = acr;

    HAL_NVIC_SetPriorityGrouping(NVIC_PRIORITYGROUP_4);
    (void)HAL_InitTick(TICK_INT_PRIORITY);
    HAL_MspInit();
    return HAL_OK;
}

HAL_StatusTypeDef HAL_InitTick(uint32_t TickPriority)
{
    if (uwTickFreq == 0U || TickPriority >= (1U << NVIC_PRIO_BITS)) {
        return HAL_ERROR;
    }
    if (!hal_target::systick_config(SystemCoreClock / (1000U / uwTickFreq))) {
        return HAL_ERROR;
    }
    hal_target::set_system_handler_priority(SYSTICK_EXCEPTION, TickPriority);
    uwTickPrio = TickPriority;
    return HAL_OK;
}

/* The board's own version replaces this one. */
__attribute__((weak)) void HAL_MspInit(void)
{
}

void HAL_IncTick(void)
{
    uwTick = uwTick + uwTickFreq;
}

uint32_t HAL_GetTick(void)
{
    return uwTick;
}

/* One tick more than asked: the wait starts somewhere inside the current tick, so it
 * lasts more than Delay and at most Delay + 1 ticks. */
void HAL_Delay(uint32_t Delay)
{
    const uint32_t start = HAL_GetTick();
    uint32_t wait = Delay;
    if (wait < HAL_MAX_DELAY) {
        wait += uwTickFreq;
    }
    while (HAL_GetTick() - start < wait) {
    }
}
