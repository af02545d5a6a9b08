/* Cortex-M4 system blocks: priority grouping, system handler priorities, SysTick and
 * short busy waits. */
#include "stm32f4xx_hal_target.h"

void HAL_NVIC_SetPriorityGrouping(uint32_t PriorityGroup)
{
    uint32_t aircr = SCB->AIRCR & ~(SCB_AIRCR_VECTKEY_Msk | SCB_AIRCR_PRIGROUP_Msk);
    aircr |= SCB_AIRCR_VECTKEY | ((PriorityGroup & 0x7U) << SCB_AIRCR_PRIGROUP_Pos);
    SCB->AIRCR = aircr;
}

namespace hal_target {

void set_system_handler_priority(uint32_t exception, uint32_t preempt_priority)
{
    /* PRIGROUP splits the implemented priority bits into pre-emption bits (upper) and
     * sub-priority bits (lower); the sub-priority is 0. */
    const uint32_t group = (SCB->AIRCR & SCB_AIRCR_PRIGROUP_Msk) >> SCB_AIRCR_PRIGROUP_Pos;
    const uint32_t preempt_bits = (7U - group) > NVIC_PRIO_BITS ? NVIC_PRIO_BITS : 7U - group;
    const uint32_t sub_bits = NVIC_PRIO_BITS - preempt_bits;
    const uint32_t level = (preempt_priority & ((1U << preempt_bits) - 1U)) << sub_bits;
    SCB->SHPR[SCB_SHPR_INDEX(exception)] = (uint8_t)(level << (8U - NVIC_PRIO_BITS));
}

bool systick_config(uint32_t ticks)
{
    if (ticks == 0U || ticks - 1U > SysTick_LOAD_Msk) {
        return false;
    }
    SysTick->CTRL = 0U;
    SysTick->LOAD = ticks - 1U;
    set_system_handler_priority(SYSTICK_EXCEPTION, (1U << NVIC_PRIO_BITS) - 1U);
    SysTick->VAL = 0U;
    SysTick->CTRL = SysTick_CTRL_CLKSOURCE | SysTick_CTRL_TICKINT | SysTick_CTRL_ENABLE;
    return true;
}

void spin_cycles(uint32_t cycles)
{
    /* Each pass takes at least two cycles (subtract, branch). */
    volatile uint32_t n = cycles / 2U;
    while (n != 0U) {
        n = n - 1U;
    }
}

} // namespace hal_target
