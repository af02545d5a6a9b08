/* Memory map of the STM32F405 (reference manual RM0090, section 2.3) and of the
 * Cortex-M4 system control space (generic user guide, section 4.1): base addresses
 * only, no types. Shared by the platform API, the register-level platform layer and
 * the host-side models of the chip. */
#ifndef STM32F405_MEMORY_MAP_H
#define STM32F405_MEMORY_MAP_H

#define FLASH_BASE 0x08000000UL
#define FLASH_SIZE 0x00100000UL /* 1 MiB */
#define CCMDATARAM_BASE 0x10000000UL
#define CCMDATARAM_SIZE 0x00010000UL /* 64 KiB */
#define SRAM1_BASE 0x20000000UL
#define SRAM2_BASE 0x2001C000UL
#define PERIPH_BASE 0x40000000UL
#define PERIPH_END 0x60000000UL /* FSMC banks and beyond: external devices */
#define PPB_BASE 0xE0000000UL   /* the core's private peripheral bus */

#define APB1PERIPH_BASE PERIPH_BASE
#define APB2PERIPH_BASE (PERIPH_BASE + 0x00010000UL)
#define AHB1PERIPH_BASE (PERIPH_BASE + 0x00020000UL)

#define I2C1_BASE (APB1PERIPH_BASE + 0x5400UL)
#define I2C2_BASE (APB1PERIPH_BASE + 0x5800UL)
#define I2C3_BASE (APB1PERIPH_BASE + 0x5C00UL)
#define PWR_BASE (APB1PERIPH_BASE + 0x7000UL)
#define SYSCFG_BASE (APB2PERIPH_BASE + 0x3800UL)
#define GPIOA_BASE (AHB1PERIPH_BASE + 0x0000UL)
#define GPIOB_BASE (AHB1PERIPH_BASE + 0x0400UL)
#define GPIOC_BASE (AHB1PERIPH_BASE + 0x0800UL)
#define GPIOD_BASE (AHB1PERIPH_BASE + 0x0C00UL)
#define GPIOE_BASE (AHB1PERIPH_BASE + 0x1000UL)
#define GPIOH_BASE (AHB1PERIPH_BASE + 0x1C00UL)
#define RCC_BASE (AHB1PERIPH_BASE + 0x3800UL)
#define FLASH_R_BASE (AHB1PERIPH_BASE + 0x3C00UL)

/* System control space: SysTick, NVIC, system control block, FPU. */
#define SCS_BASE 0xE000E000UL
#define SCS_SIZE 0x1000UL
#define SysTick_BASE (SCS_BASE + 0x0010UL)
#define NVIC_BASE (SCS_BASE + 0x0100UL)
#define SCB_BASE (SCS_BASE + 0x0D00UL)
#define FPU_BASE (SCS_BASE + 0x0F30UL)

#endif
