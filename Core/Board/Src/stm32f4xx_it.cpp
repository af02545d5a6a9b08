/* Exception handlers. Faults freeze the board; the tick advances the millisecond count. */
#include "stm32f4xx_it.h"

#include "main.h"

/* The empty asm keeps each fault loop a real loop: the board must stay frozen there. */

void NMI_Handler(void) {}

void HardFault_Handler(void)
{
    while (1) {
        __asm__ volatile("");
    }
}

void MemManage_Handler(void)
{
    while (1) {
        __asm__ volatile("");
    }
}

void BusFault_Handler(void)
{
    while (1) {
        __asm__ volatile("");
    }
}

void UsageFault_Handler(void)
{
    while (1) {
        __asm__ volatile("");
    }
}

void SVC_Handler(void) {}

void DebugMon_Handler(void) {}

void PendSV_Handler(void) {}

void SysTick_Handler(void) { HAL_IncTick(); }
