/* Cortex-M4 system blocks: priority grouping and short busy waits. */
#include "stm32f4xx_hal_target.h"

void HAL_NVIC_SetPriorityGrouping(uint32_t PriorityGroup)
{
    /* The other writable bits of AIRCR request resets and must be written as 0. */
    SCB->AIRCR = SCB_AIRCR_VECTKEY | ((PriorityGroup & 0x7U) << SCB_AIRCR_PRIGROUP_Pos);
}

namespace hal_target {

void spin_cycles(uint32_t cycles)
{
    /* Each pass takes at least two cycles (subtract, branch). */
    volatile uint32_t n = cycles / 2U;
    while (n != 0U) {
        n = n - 1U;
    }
}

}  // namespace hal_target
