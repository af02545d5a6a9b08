/* Power controller: the regulator's voltage scaling. */
#include "stm32f4xx_hal_target.h"

void HAL_PWR_VoltageScalingConfig(uint32_t VoltageScaling)
{
    PWR->CR = (PWR->CR & ~PWR_CR_VOS) | (VoltageScaling & PWR_CR_VOS);
    /* Read back, so the setting has reached the regulator before the clocks change. */
    (void)PWR->CR;
}
