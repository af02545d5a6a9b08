/* A firmware that waits for a key between its screen updates, as a menu does: after
 * OLED_Init it polls HMI_BTN_1 every 20 ms and updates the screen, one more bar pixel
 * on row 0, at each press. */
#include "main.h"
#include "../test_board.h"
#include "OLED.h"

I2C_HandleTypeDef hi2c1;

int main(void)
{
    (void)HAL_Init();
    TestBoard_Init(HMI_BTN_1_Pin);
    OLED_Init();

    uint8_t presses = 0;
    GPIO_PinState before = GPIO_PIN_SET;
    while (1) {
        const GPIO_PinState now = HAL_GPIO_ReadPin(HMI_BTN_1_GPIO_Port, HMI_BTN_1_Pin);
        if (before == GPIO_PIN_SET && now == GPIO_PIN_RESET) {
            OLED_DrawPixel(presses++, 0, WHITE);
            OLED_UpdateScreen();
        }
        before = now;
        HAL_Delay(20);
    }
}

void Error_Handler(void) {}
