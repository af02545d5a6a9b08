/* A firmware that sends a frame every few milliseconds on I2C1 at BUS_CLOCK_HZ (fast
 * mode with duty 2 above 100 kHz): its frame times show the wire time per frame. */
#include "main.h"

#include "OLED.h"

#define FRAME_GAP_MS 10

I2C_HandleTypeDef hi2c1;

int main(void)
{
    HAL_Init();
    hi2c1.Instance = I2C1;
    hi2c1.Init.ClockSpeed = BUS_CLOCK_HZ;
    hi2c1.Init.DutyCycle = I2C_DUTYCYCLE_2;
    hi2c1.Init.AddressingMode = I2C_ADDRESSINGMODE_7BIT;
    (void)HAL_I2C_Init(&hi2c1);
    OLED_Init();
    for (uint8_t x = 0;; x++) {
        OLED_Fill(BLACK);
        OLED_DrawPixel(x % OLED_WIDTH, 0, WHITE);
        OLED_UpdateScreen();
        HAL_Delay(FRAME_GAP_MS);
    }
}
