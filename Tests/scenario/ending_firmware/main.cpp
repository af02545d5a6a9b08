/* A firmware that ends the process it runs in, for the viewer's tests: each frame it
 * prints a line with printf, and an input read low ends it in one of the ways a host
 * build can.
 *
 *   HMI_BTN_1  exit(3)                      HMI_SW_3  a write to GPIOD's output register,
 *   HMI_SW_1   abort()                                an address the host has no memory at
 *   HMI_SW_2   a division by zero           HMI_SW_4  a recursion without end */
#include <stdio.h>
#include <stdlib.h>

#include "../../runner/test_board.h"
#include "OLED.h"
#include "main.h"
#include "stm32f405_register_map.h"

I2C_HandleTypeDef hi2c1;

static volatile int zero = 0;

static int Recurse(int depth)
{
    volatile char room[256];
    room[0] = (char)depth;
    if (depth == -1 - zero) return 0; /* never: the stack runs out first */
    return Recurse(depth + 1) + room[0];
}

static bool Low(GPIO_TypeDef* port, uint16_t pin) { return HAL_GPIO_ReadPin(port, pin) == GPIO_PIN_RESET; }

int main(void)
{
    (void)HAL_Init();
    TestBoard_Init(HMI_BTN_1_Pin | HMI_SW_1_Pin | HMI_SW_2_Pin | HMI_SW_3_Pin | HMI_SW_4_Pin);
    OLED_Init();

    unsigned frame = 1;
    while (1) {
        frame++;
        printf("firmware: frame %u\n", frame);
        if (Low(HMI_BTN_1_GPIO_Port, HMI_BTN_1_Pin)) exit(3);
        if (Low(HMI_SW_1_GPIO_Port, HMI_SW_1_Pin)) abort();
        if (Low(HMI_SW_2_GPIO_Port, HMI_SW_2_Pin)) printf("%d\n", 100 / zero);
        if (Low(HMI_SW_3_GPIO_Port, HMI_SW_3_Pin)) *(volatile uint32_t*)(GPIOD_BASE + GPIO_ODR_OFFSET) = 0;
        if (Low(HMI_SW_4_GPIO_Port, HMI_SW_4_Pin)) printf("%d\n", Recurse(0));
        OLED_Fill(BLACK);
        OLED_DrawLine(0, 0, (uint8_t)frame, 0, WHITE);
        OLED_UpdateScreen();
        HAL_Delay(10);
    }
}
