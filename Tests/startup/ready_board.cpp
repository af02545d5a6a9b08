// A board ready for the display driver, and a picture for it. Its own object, so that
// users of the panel traffic helpers without the host platform layer (the emulator
// tests) don't need it.
#include "OLED.h"
#include "hal_sim/hal_sim.h"
#include "panel_traffic.h"

namespace startup_test {

bool readyForDisplay()
{
    hal_sim::reset();
    HAL_Init();
    hi2c1 = I2C_HandleTypeDef{};
    hi2c1.Instance = I2C1;
    hi2c1.Init.ClockSpeed = 100000;
    hi2c1.Init.DutyCycle = I2C_DUTYCYCLE_2;
    hi2c1.Init.AddressingMode = I2C_ADDRESSINGMODE_7BIT;
    return HAL_I2C_Init(&hi2c1) == HAL_OK;
}

void drawPicture()
{
    OLED_Fill(BLACK);
    OLED_DrawRectangle(0, 0, 127, 63, WHITE);
    OLED_DrawLine(3, 5, 40, 50, WHITE);
    OLED_DrawPixel(100, 10, WHITE);
}

}  // namespace startup_test
