/* The board set-up of the test firmwares: clocks of ports B and D, the given inputs
 * of port D, HMI_LED_1 as an output, I2C1 at 100 kHz in hi2c1. */
#ifndef TEST_BOARD_H
#define TEST_BOARD_H

#include "main.h"

extern I2C_HandleTypeDef hi2c1;

static inline void TestBoard_Init(uint32_t inputs_d)
{
    __HAL_RCC_GPIOB_CLK_ENABLE();
    __HAL_RCC_GPIOD_CLK_ENABLE();

    GPIO_InitTypeDef pins = {};
    pins.Pin = inputs_d;
    HAL_GPIO_Init(GPIOD, &pins);
    pins.Pin = HMI_LED_1_Pin;
    pins.Mode = GPIO_MODE_OUTPUT_PP;
    HAL_GPIO_Init(GPIOD, &pins);

    hi2c1.Instance = I2C1;
    hi2c1.Init.ClockSpeed = 100000;
    hi2c1.Init.AddressingMode = I2C_ADDRESSINGMODE_7BIT;
    (void)HAL_I2C_Init(&hi2c1);
}

#endif
