/* Platform core: start-up of the flash accelerator, the priority grouping and the
 * 1 ms system tick, the millisecond clock built on it and the bounded wait. */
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

/* Arms SysTick to interrupt every millisecond (every uwTickFreq ms) at pre-emption
 * priority TickPriority, sub-priority 0. */
HAL_StatusTypeDef HAL_InitTick(uint32_t TickPriority)
{
    if (uwTickFreq == 0U || TickPriority >= (1U << NVIC_PRIO_BITS)) {
        return HAL_ERROR;
    }
    const uint32_t ticks = SystemCoreClock / (1000U / uwTickFreq);
    if (ticks == 0U || ticks - 1U > SysTick_LOAD_Msk) {
        return HAL_ERROR;
    }
    /* PRIGROUP g leaves max(g - 3, 0) of the four implemented priority bits to the
     * sub-priority: the pre-emption priority sits above them, and what does not fit
     * the remaining bits is dropped. */
    const uint32_t group = (SCB->AIRCR & SCB_AIRCR_PRIGROUP_Msk) >> SCB_AIRCR_PRIGROUP_Pos;
    const uint32_t sub_bits = group > 3U ? group - 3U : 0U;
    SysTick->CTRL = 0U;
    SysTick->LOAD = ticks - 1U;
    const uint32_t level = TickPriority << (sub_bits + 8U - NVIC_PRIO_BITS);
    SCB->SHPR[SCB_SHPR_INDEX(SYSTICK_EXCEPTION)] = (uint8_t)(level & 0xF0U);
    SysTick->VAL = 0U;
    SysTick->CTRL = SysTick_CTRL_CLKSOURCE | SysTick_CTRL_TICKINT | SysTick_CTRL_ENABLE;
    uwTickPrio = TickPriority;
    return HAL_OK;
}

/* The board's own version replaces this one. */
__attribute__((weak)) void HAL_MspInit(void) {}

void HAL_IncTick(void) { uwTick = uwTick + uwTickFreq; }

uint32_t HAL_GetTick(void) { return uwTick; }

/* One tick more than asked: the wait starts somewhere inside the current tick, so it
 * lasts more than Delay and at most Delay + 1 ticks. The core sleeps (WFI) from one
 * interrupt to the next, the tick's above all. Interrupts are masked from the look to
 * the WFI, so a tick in between stays pending and ends the WFI at once instead of
 * being slept through; the mask is then put back as it was. (A delay that no tick can
 * end, with the tick stopped or masked, never ends, asleep or polling.) */
void HAL_Delay(uint32_t Delay)
{
    const uint32_t start = HAL_GetTick();
    uint32_t wait = Delay;
    if (wait < HAL_MAX_DELAY) {
        wait += uwTickFreq;
    }
    for (;;) {
        uint32_t primask;
        __asm__ volatile("mrs %0, primask\n\tcpsid i" : "=r"(primask)::"memory");
        const bool done = HAL_GetTick() - start >= wait;
        if (!done) {
            __asm__ volatile("wfi");
        }
        __asm__ volatile("msr primask, %0" ::"r"(primask) : "memory");
        if (done) {
            return;
        }
    }
}

namespace hal_target {

namespace {

/* Every poll reads the register and the tick and branches: at least this many core
 * cycles, whatever the compiler makes of it. */
constexpr uint32_t MIN_POLL_CYCLES = 4U;

}  // namespace

bool wait_for_bits(const volatile uint32_t& reg, uint32_t mask, uint32_t value, uint32_t timeout_ms)
{
    /* Waiting for any bit is waiting for the bits to differ from none. */
    const bool any_bit = (value & ~mask) != 0U;
    value &= mask;
    const uint32_t start = HAL_GetTick();
    const uint32_t polls_per_ms = SystemCoreClock / 1000U / MIN_POLL_CYCLES + 1U;
    uint32_t polls_left = polls_per_ms * (timeout_ms + 1U);
    while (((reg & mask) == value) == any_bit) {
        if (polls_left == 0U) {
            return false;
        }
        /* Out of time or polls: one more look, the condition may have come meanwhile. */
        polls_left = HAL_GetTick() - start > timeout_ms ? 0U : polls_left - 1U;
    }
    return true;
}

void set_field(volatile uint32_t& reg, uint32_t shift, uint32_t mask, uint32_t value)
{
    reg = (reg & ~(mask << shift)) | ((value & mask) << shift);
}

}  // namespace hal_target
