/* A firmware other than the demo, for the runners' tests: after OLED_Init it updates
 * the screen in a loop with waits of other lengths than the demo's (none, or two
 * short ones, between updates). Update n after OLED_Init's draws a bar of n pixels on
 * row 0; HMI_BTN_1 held shows a block at the left, HMI_SW_1 on one at the right and
 * lights HMI_LED_1. */
#include "main.h"
#include "../test_board.h"
#include "OLED.h"

I2C_HandleTypeDef hi2c1;

int main(void)
{
    (void)HAL_Init();
    TestBoard_Init(HMI_BTN_1_Pin | HMI_SW_1_Pin);
    OLED_Init();

    uint8_t updates = 0;
    while (1) {
        const bool button = HAL_GPIO_ReadPin(HMI_BTN_1_GPIO_Port, HMI_BTN_1_Pin) == GPIO_PIN_RESET;
        const bool on = HAL_GPIO_ReadPin(HMI_SW_1_GPIO_Port, HMI_SW_1_Pin) == GPIO_PIN_RESET;
        HAL_GPIO_WritePin(HMI_LED_1_GPIO_Port, HMI_LED_1_Pin, on ? GPIO_PIN_SET : GPIO_PIN_RESET);

        updates++;
        OLED_Fill(BLACK);
        OLED_DrawLine(0, 0, (uint8_t)(updates - 1), 0, WHITE);
        if (button) OLED_DrawRectangle(0, 20, 9, 29, WHITE);
        if (on) OLED_DrawRectangle(118, 20, 127, 29, WHITE);
        OLED_UpdateScreen();
        if (updates % 2 == 0) {
            HAL_Delay(7);
            HAL_Delay(3);
        }
    }
}

void Error_Handler(void) {}
