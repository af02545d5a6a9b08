/* Board pin labels and the failure hook shared by the firmware's modules. */
#ifndef MAIN_H
#define MAIN_H

#include "stm32f4xx_hal.h"

void Error_Handler(void);

#define HMI_BTN_5_Pin GPIO_PIN_12
#define HMI_BTN_5_GPIO_Port GPIOB
#define HMI_BTN_4_Pin GPIO_PIN_13
#define HMI_BTN_4_GPIO_Port GPIOB
#define HMI_BTN_3_Pin GPIO_PIN_14
#define HMI_BTN_3_GPIO_Port GPIOB
#define HMI_BTN_2_Pin GPIO_PIN_15
#define HMI_BTN_2_GPIO_Port GPIOB
#define HMI_BTN_1_Pin GPIO_PIN_8
#define HMI_BTN_1_GPIO_Port GPIOD
#define HMI_SW_4_Pin GPIO_PIN_9
#define HMI_SW_4_GPIO_Port GPIOD
#define HMI_SW_3_Pin GPIO_PIN_10
#define HMI_SW_3_GPIO_Port GPIOD
#define HMI_SW_2_Pin GPIO_PIN_11
#define HMI_SW_2_GPIO_Port GPIOD
#define HMI_SW_1_Pin GPIO_PIN_12
#define HMI_SW_1_GPIO_Port GPIOD
#define HMI_LED_4_Pin GPIO_PIN_4
#define HMI_LED_4_GPIO_Port GPIOD
#define HMI_LED_3_Pin GPIO_PIN_5
#define HMI_LED_3_GPIO_Port GPIOD
#define HMI_LED_2_Pin GPIO_PIN_6
#define HMI_LED_2_GPIO_Port GPIOD
#define HMI_LED_1_Pin GPIO_PIN_7
#define HMI_LED_1_GPIO_Port GPIOD

#endif
