/* System set-up run by the reset code before the static initialisers and main. */
#include "stm32f405_registers.h"
#include "stm32f4xx_hal.h"

/* The vector table stays at the start of flash. */
#define VECT_TAB_OFFSET 0x00U

/* The core clock after reset: the HSI. HAL_RCC_ClockConfig keeps it current. */
uint32_t SystemCoreClock = HSI_VALUE;

/* Enables the FPU (coprocessors CP10 and CP11, full access from privileged and
 * unprivileged code) and points the core at the vector table. The clock tree is left
 * as reset made it. */
void SystemInit(void)
{
    SCB->CPACR = SCB->CPACR | SCB_CPACR_CP10_CP11_FULL;
    SCB->VTOR = FLASH_BASE | VECT_TAB_OFFSET;
    /* The FPU is usable from the next instruction on. */
    __asm__ volatile("dsb\n\tisb" ::: "memory");
}
