/* Two writes of one command to the panel: the first with interrupts masked, where the
 * tick cannot wake a sleeping core and every wait must poll, the second with them on,
 * where the waits sleep. The rig holds the bus in the middle of each; both must end
 * on their own. Then it waits, so the rig sees a delay. */
#include "main.h"
#include "../../runner/test_board.h"
#include "OLED.h"

I2C_HandleTypeDef hi2c1;

static HAL_StatusTypeDef WriteCommand(void)
{
    uint8_t command = 0xAE;
    return HAL_I2C_Mem_Write(&hi2c1, OLED_I2C_ADDR, 0x00, I2C_MEMADD_SIZE_8BIT, &command, 1, HAL_MAX_DELAY);
}

int main(void)
{
    (void)HAL_Init();
    TestBoard_Init(0);
    __asm__ volatile("cpsid i" ::: "memory");
    (void)WriteCommand();
    __asm__ volatile("cpsie i" ::: "memory");
    (void)WriteCommand();
    while (1) {
        HAL_Delay(100);
    }
}

void Error_Handler(void) {}
