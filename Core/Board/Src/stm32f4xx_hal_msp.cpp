/* Board-level set-up that the platform layer calls back, and the set-up's failure hook. */
#include "main.h"

/* Called by a set-up step that failed. A failed step is not fatal: start-up goes on
 * with the next one. Weak: a firmware's own definition takes its place. */
__attribute__((weak)) void Error_Handler(void) {}

extern "C" void HAL_MspInit(void)
{
    __HAL_RCC_SYSCFG_CLK_ENABLE();
    __HAL_RCC_PWR_CLK_ENABLE();
}

extern "C" void HAL_I2C_MspInit(I2C_HandleTypeDef* hi2c)
{
    GPIO_InitTypeDef GPIO_InitStruct = {};
    if (hi2c->Instance != I2C1) {
        return;
    }

    __HAL_RCC_GPIOB_CLK_ENABLE();

    /* PB6 SCL, PB7 SDA */
    GPIO_InitStruct.Pin = GPIO_PIN_6 | GPIO_PIN_7;
    GPIO_InitStruct.Mode = GPIO_MODE_AF_OD;
    GPIO_InitStruct.Pull = GPIO_PULLUP;
    GPIO_InitStruct.Speed = GPIO_SPEED_FREQ_VERY_HIGH;
    GPIO_InitStruct.Alternate = GPIO_AF4_I2C1;
    HAL_GPIO_Init(GPIOB, &GPIO_InitStruct);

    /* The peripheral clock comes last, after its pins. */
    __HAL_RCC_I2C1_CLK_ENABLE();
}
