/* Vector table and reset code of the STM32F405VG. */
#include <stdint.h>

#include "stm32f4xx_hal.h"
#include "stm32f4xx_it.h"

/* Linker script symbols: stack top, initialised data (flash image and RAM range),
 * zero-initialised data. */
extern "C" uint32_t _estack;
extern "C" uint32_t _sidata;
extern "C" uint32_t _sdata;
extern "C" uint32_t _edata;
extern "C" uint32_t _sbss;
extern "C" uint32_t _ebss;

/* Linker script symbols: the static initialisers, in the order they run; the
 * .preinit_array entries come straight before the .init_array ones. */
typedef void (*Initialiser)(void);
extern "C" const Initialiser __preinit_array_start[];
extern "C" const Initialiser __init_array_end[];

/* The firmware's main, by its symbol: C++ forbids calling main by name. */
extern "C" int firmware_entry(void) __asm__("main");

extern "C" void Reset_Handler(void);
extern "C" void Default_Handler(void);

/* The peripheral interrupts run Default_Handler unless the firmware defines one. */
#define WEAK_IRQ_HANDLER(name) extern "C" void name(void) __attribute__((weak, alias("Default_Handler")))
WEAK_IRQ_HANDLER(WWDG_IRQHandler);
WEAK_IRQ_HANDLER(PVD_IRQHandler);
WEAK_IRQ_HANDLER(TAMP_STAMP_IRQHandler);
WEAK_IRQ_HANDLER(RTC_WKUP_IRQHandler);
WEAK_IRQ_HANDLER(FLASH_IRQHandler);
WEAK_IRQ_HANDLER(RCC_IRQHandler);
WEAK_IRQ_HANDLER(EXTI0_IRQHandler);
WEAK_IRQ_HANDLER(EXTI1_IRQHandler);
WEAK_IRQ_HANDLER(EXTI2_IRQHandler);
WEAK_IRQ_HANDLER(EXTI3_IRQHandler);
WEAK_IRQ_HANDLER(EXTI4_IRQHandler);
WEAK_IRQ_HANDLER(DMA1_Stream0_IRQHandler);
WEAK_IRQ_HANDLER(DMA1_Stream1_IRQHandler);
WEAK_IRQ_HANDLER(DMA1_Stream2_IRQHandler);
WEAK_IRQ_HANDLER(DMA1_Stream3_IRQHandler);
WEAK_IRQ_HANDLER(DMA1_Stream4_IRQHandler);
WEAK_IRQ_HANDLER(DMA1_Stream5_IRQHandler);
WEAK_IRQ_HANDLER(DMA1_Stream6_IRQHandler);
WEAK_IRQ_HANDLER(ADC_IRQHandler);
WEAK_IRQ_HANDLER(CAN1_TX_IRQHandler);
WEAK_IRQ_HANDLER(CAN1_RX0_IRQHandler);
WEAK_IRQ_HANDLER(CAN1_RX1_IRQHandler);
WEAK_IRQ_HANDLER(CAN1_SCE_IRQHandler);
WEAK_IRQ_HANDLER(EXTI9_5_IRQHandler);
WEAK_IRQ_HANDLER(TIM1_BRK_TIM9_IRQHandler);
WEAK_IRQ_HANDLER(TIM1_UP_TIM10_IRQHandler);
WEAK_IRQ_HANDLER(TIM1_TRG_COM_TIM11_IRQHandler);
WEAK_IRQ_HANDLER(TIM1_CC_IRQHandler);
WEAK_IRQ_HANDLER(TIM2_IRQHandler);
WEAK_IRQ_HANDLER(TIM3_IRQHandler);
WEAK_IRQ_HANDLER(TIM4_IRQHandler);
WEAK_IRQ_HANDLER(I2C1_EV_IRQHandler);
WEAK_IRQ_HANDLER(I2C1_ER_IRQHandler);
WEAK_IRQ_HANDLER(I2C2_EV_IRQHandler);
WEAK_IRQ_HANDLER(I2C2_ER_IRQHandler);
WEAK_IRQ_HANDLER(SPI1_IRQHandler);
WEAK_IRQ_HANDLER(SPI2_IRQHandler);
WEAK_IRQ_HANDLER(USART1_IRQHandler);
WEAK_IRQ_HANDLER(USART2_IRQHandler);
WEAK_IRQ_HANDLER(USART3_IRQHandler);
WEAK_IRQ_HANDLER(EXTI15_10_IRQHandler);
WEAK_IRQ_HANDLER(RTC_Alarm_IRQHandler);
WEAK_IRQ_HANDLER(OTG_FS_WKUP_IRQHandler);
WEAK_IRQ_HANDLER(TIM8_BRK_TIM12_IRQHandler);
WEAK_IRQ_HANDLER(TIM8_UP_TIM13_IRQHandler);
WEAK_IRQ_HANDLER(TIM8_TRG_COM_TIM14_IRQHandler);
WEAK_IRQ_HANDLER(TIM8_CC_IRQHandler);
WEAK_IRQ_HANDLER(DMA1_Stream7_IRQHandler);
WEAK_IRQ_HANDLER(FSMC_IRQHandler);
WEAK_IRQ_HANDLER(SDIO_IRQHandler);
WEAK_IRQ_HANDLER(TIM5_IRQHandler);
WEAK_IRQ_HANDLER(SPI3_IRQHandler);
WEAK_IRQ_HANDLER(UART4_IRQHandler);
WEAK_IRQ_HANDLER(UART5_IRQHandler);
WEAK_IRQ_HANDLER(TIM6_DAC_IRQHandler);
WEAK_IRQ_HANDLER(TIM7_IRQHandler);
WEAK_IRQ_HANDLER(DMA2_Stream0_IRQHandler);
WEAK_IRQ_HANDLER(DMA2_Stream1_IRQHandler);
WEAK_IRQ_HANDLER(DMA2_Stream2_IRQHandler);
WEAK_IRQ_HANDLER(DMA2_Stream3_IRQHandler);
WEAK_IRQ_HANDLER(DMA2_Stream4_IRQHandler);
WEAK_IRQ_HANDLER(CAN2_TX_IRQHandler);
WEAK_IRQ_HANDLER(CAN2_RX0_IRQHandler);
WEAK_IRQ_HANDLER(CAN2_RX1_IRQHandler);
WEAK_IRQ_HANDLER(CAN2_SCE_IRQHandler);
WEAK_IRQ_HANDLER(OTG_FS_IRQHandler);
WEAK_IRQ_HANDLER(DMA2_Stream5_IRQHandler);
WEAK_IRQ_HANDLER(DMA2_Stream6_IRQHandler);
WEAK_IRQ_HANDLER(DMA2_Stream7_IRQHandler);
WEAK_IRQ_HANDLER(USART6_IRQHandler);
WEAK_IRQ_HANDLER(I2C3_EV_IRQHandler);
WEAK_IRQ_HANDLER(I2C3_ER_IRQHandler);
WEAK_IRQ_HANDLER(OTG_HS_EP1_OUT_IRQHandler);
WEAK_IRQ_HANDLER(OTG_HS_EP1_IN_IRQHandler);
WEAK_IRQ_HANDLER(OTG_HS_WKUP_IRQHandler);
WEAK_IRQ_HANDLER(OTG_HS_IRQHandler);
WEAK_IRQ_HANDLER(RNG_IRQHandler);
WEAK_IRQ_HANDLER(FPU_IRQHandler);

namespace {

/* A word of the vector table: the initial stack pointer, a handler, or 0. */
union VectorEntry {
    void (*handler)(void);
    const uint32_t* stack_top;
};

constexpr VectorEntry on(void (*handler)(void)) { return VectorEntry{.handler = handler}; }

/* Reserved words and the interrupts this chip lacks (Ethernet, camera, crypto). */
constexpr VectorEntry NONE{.handler = nullptr};

}  // namespace

extern "C" __attribute__((section(".isr_vector"), used)) constinit const VectorEntry g_pfnVectors[] = {
    VectorEntry{.stack_top = &_estack},
    on(Reset_Handler),
    on(NMI_Handler),
    on(HardFault_Handler),
    on(MemManage_Handler),
    on(BusFault_Handler),
    on(UsageFault_Handler),
    NONE,
    NONE,
    NONE,
    NONE,
    on(SVC_Handler),
    on(DebugMon_Handler),
    NONE,
    on(PendSV_Handler),
    on(SysTick_Handler),
    /* Peripheral interrupts 0..81 */
    on(WWDG_IRQHandler),
    on(PVD_IRQHandler),
    on(TAMP_STAMP_IRQHandler),
    on(RTC_WKUP_IRQHandler),
    on(FLASH_IRQHandler),
    on(RCC_IRQHandler),
    on(EXTI0_IRQHandler),
    on(EXTI1_IRQHandler),
    on(EXTI2_IRQHandler),
    on(EXTI3_IRQHandler),
    on(EXTI4_IRQHandler), /* 10 */
    on(DMA1_Stream0_IRQHandler),
    on(DMA1_Stream1_IRQHandler),
    on(DMA1_Stream2_IRQHandler),
    on(DMA1_Stream3_IRQHandler),
    on(DMA1_Stream4_IRQHandler),
    on(DMA1_Stream5_IRQHandler),
    on(DMA1_Stream6_IRQHandler),
    on(ADC_IRQHandler),
    on(CAN1_TX_IRQHandler),
    on(CAN1_RX0_IRQHandler), /* 20 */
    on(CAN1_RX1_IRQHandler),
    on(CAN1_SCE_IRQHandler),
    on(EXTI9_5_IRQHandler),
    on(TIM1_BRK_TIM9_IRQHandler),
    on(TIM1_UP_TIM10_IRQHandler),
    on(TIM1_TRG_COM_TIM11_IRQHandler),
    on(TIM1_CC_IRQHandler),
    on(TIM2_IRQHandler),
    on(TIM3_IRQHandler),
    on(TIM4_IRQHandler), /* 30 */
    on(I2C1_EV_IRQHandler),
    on(I2C1_ER_IRQHandler),
    on(I2C2_EV_IRQHandler),
    on(I2C2_ER_IRQHandler),
    on(SPI1_IRQHandler),
    on(SPI2_IRQHandler),
    on(USART1_IRQHandler),
    on(USART2_IRQHandler),
    on(USART3_IRQHandler),
    on(EXTI15_10_IRQHandler), /* 40 */
    on(RTC_Alarm_IRQHandler),
    on(OTG_FS_WKUP_IRQHandler),
    on(TIM8_BRK_TIM12_IRQHandler),
    on(TIM8_UP_TIM13_IRQHandler),
    on(TIM8_TRG_COM_TIM14_IRQHandler),
    on(TIM8_CC_IRQHandler),
    on(DMA1_Stream7_IRQHandler),
    on(FSMC_IRQHandler),
    on(SDIO_IRQHandler),
    on(TIM5_IRQHandler), /* 50 */
    on(SPI3_IRQHandler),
    on(UART4_IRQHandler),
    on(UART5_IRQHandler),
    on(TIM6_DAC_IRQHandler),
    on(TIM7_IRQHandler),
    on(DMA2_Stream0_IRQHandler),
    on(DMA2_Stream1_IRQHandler),
    on(DMA2_Stream2_IRQHandler),
    on(DMA2_Stream3_IRQHandler),
    on(DMA2_Stream4_IRQHandler), /* 60 */
    NONE,                        /* 61: Ethernet */
    NONE,                        /* 62: Ethernet wake-up */
    on(CAN2_TX_IRQHandler),
    on(CAN2_RX0_IRQHandler),
    on(CAN2_RX1_IRQHandler),
    on(CAN2_SCE_IRQHandler),
    on(OTG_FS_IRQHandler),
    on(DMA2_Stream5_IRQHandler),
    on(DMA2_Stream6_IRQHandler),
    on(DMA2_Stream7_IRQHandler), /* 70 */
    on(USART6_IRQHandler),
    on(I2C3_EV_IRQHandler),
    on(I2C3_ER_IRQHandler),
    on(OTG_HS_EP1_OUT_IRQHandler),
    on(OTG_HS_EP1_IN_IRQHandler),
    on(OTG_HS_WKUP_IRQHandler),
    on(OTG_HS_IRQHandler),
    NONE, /* 78: camera interface */
    NONE, /* 79: crypto processor */
    on(RNG_IRQHandler),
    on(FPU_IRQHandler),
};
static_assert(sizeof(g_pfnVectors) == 98 * sizeof(uint32_t), "16 system words and 82 interrupts");

/* Loads the stack pointer (a debugger may enter here with any), then runs the C++
 * part. Naked: no prologue touches the stack before it is set. */
extern "C" __attribute__((naked, noreturn)) void Reset_Handler(void)
{
    __asm__(
        "ldr sp, =_estack\n\t"
        "b reset_start");
}

/* Prepares the static data and enters main. The FPU is still off here, so the
 * function keeps to the core registers; its loops stay word loops instead of
 * becoming library calls. */
extern "C"
    __attribute__((noreturn, used, target("general-regs-only"), optimize("no-tree-loop-distribute-patterns"))) void
    reset_start(void)
{
    const uint32_t* source = &_sidata;
    for (uint32_t* word = &_sdata; word < &_edata; word++) {
        *word = *source++;
    }
    for (uint32_t* word = &_sbss; word < &_ebss; word++) {
        *word = 0U;
    }
    SystemInit();
    /* The runtime's static initialisers (the image has no _init to run between). */
    for (const Initialiser* init = __preinit_array_start; init < __init_array_end; init++) {
        (*init)();
    }
    (void)firmware_entry();
    while (true) {
        __asm__ volatile("");
    }
}

/* An interrupt that nobody handles: the board stops here. */
extern "C" void Default_Handler(void)
{
    while (true) {
        __asm__ volatile("");
    }
}
