/* Register map of the STM32F405 peripherals and Cortex-M4 system blocks that the
 * platform layer drives, after the reference manual RM0090 and the Cortex-M4
 * generic user guide. Only the blocks and bits in use are named; every offset is
 * checked against the manual's register map below each block. Plain data: this
 * header also compiles on the host (for models of the chip). */
#ifndef STM32F405_REGISTERS_H
#define STM32F405_REGISTERS_H

#include <stddef.h>
#include <stdint.h>

#include "stm32f4xx_hal_def.h"

/* ---- GPIO port (RM0090 8.4) -------------------------------------------- */

struct GPIO_TypeDef {
    volatile uint32_t MODER;   /* 2 bits per pin: input, output, alternate, analog */
    volatile uint32_t OTYPER;  /* 1 bit per pin: 0 push-pull, 1 open-drain */
    volatile uint32_t OSPEEDR; /* 2 bits per pin */
    volatile uint32_t PUPDR;   /* 2 bits per pin: none, up, down */
    volatile uint32_t IDR;
    volatile uint32_t ODR;
    volatile uint32_t BSRR; /* low half sets, high half resets */
    volatile uint32_t LCKR;
    volatile uint32_t AFR[2]; /* 4 bits per pin: pins 0-7, pins 8-15 */
};
static_assert(offsetof(GPIO_TypeDef, MODER) == 0x00);
static_assert(offsetof(GPIO_TypeDef, OTYPER) == 0x04);
static_assert(offsetof(GPIO_TypeDef, OSPEEDR) == 0x08);
static_assert(offsetof(GPIO_TypeDef, PUPDR) == 0x0C);
static_assert(offsetof(GPIO_TypeDef, IDR) == 0x10);
static_assert(offsetof(GPIO_TypeDef, ODR) == 0x14);
static_assert(offsetof(GPIO_TypeDef, BSRR) == 0x18);
static_assert(offsetof(GPIO_TypeDef, LCKR) == 0x1C);
static_assert(offsetof(GPIO_TypeDef, AFR) == 0x20);
static_assert(sizeof(GPIO_TypeDef) == 0x28);

#define GPIO_MODER_INPUT 0x0U
#define GPIO_MODER_OUTPUT 0x1U
#define GPIO_MODER_ALTERNATE 0x2U
#define GPIO_MODER_ANALOG 0x3U

/* ---- I2C (RM0090 27.6) -------------------------------------------------- */

struct I2C_TypeDef {
    volatile uint32_t CR1;
    volatile uint32_t CR2;
    volatile uint32_t OAR1;
    volatile uint32_t OAR2;
    volatile uint32_t DR;
    volatile uint32_t SR1;
    volatile uint32_t SR2;
    volatile uint32_t CCR;
    volatile uint32_t TRISE;
};
static_assert(offsetof(I2C_TypeDef, CR1) == 0x00);
static_assert(offsetof(I2C_TypeDef, CR2) == 0x04);
static_assert(offsetof(I2C_TypeDef, OAR1) == 0x08);
static_assert(offsetof(I2C_TypeDef, OAR2) == 0x0C);
static_assert(offsetof(I2C_TypeDef, DR) == 0x10);
static_assert(offsetof(I2C_TypeDef, SR1) == 0x14);
static_assert(offsetof(I2C_TypeDef, SR2) == 0x18);
static_assert(offsetof(I2C_TypeDef, CCR) == 0x1C);
static_assert(offsetof(I2C_TypeDef, TRISE) == 0x20);

#define I2C_CR1_PE (1U << 0)
#define I2C_CR1_ENGC (1U << 6)
#define I2C_CR1_NOSTRETCH (1U << 7)
#define I2C_CR1_START (1U << 8)
#define I2C_CR1_STOP (1U << 9)
#define I2C_CR1_ACK (1U << 10)
#define I2C_CR1_POS (1U << 11)
#define I2C_CR1_SWRST (1U << 15)

#define I2C_CR2_FREQ_Msk 0x3FU /* APB clock in MHz, 2..42 */

#define I2C_OAR1_BIT14 (1U << 14) /* must be kept at 1 by software */
#define I2C_OAR1_ADDMODE (1U << 15)
#define I2C_OAR2_ENDUAL (1U << 0)

#define I2C_SR1_SB (1U << 0)
#define I2C_SR1_ADDR (1U << 1)
#define I2C_SR1_BTF (1U << 2)
#define I2C_SR1_TXE (1U << 7)
#define I2C_SR1_BERR (1U << 8)
#define I2C_SR1_ARLO (1U << 9)
#define I2C_SR1_AF (1U << 10)
#define I2C_SR1_OVR (1U << 11)

#define I2C_SR2_BUSY (1U << 1)

#define I2C_CCR_CCR_Msk 0xFFFU
#define I2C_CCR_DUTY (1U << 14)
#define I2C_CCR_FS (1U << 15)

/* ---- RCC (RM0090 7.3) ---------------------------------------------------- */

struct RCC_TypeDef {
    volatile uint32_t CR;
    volatile uint32_t PLLCFGR;
    volatile uint32_t CFGR;
    volatile uint32_t CIR;
    volatile uint32_t AHB1RSTR;
    volatile uint32_t AHB2RSTR;
    volatile uint32_t AHB3RSTR;
    uint32_t RESERVED0;
    volatile uint32_t APB1RSTR;
    volatile uint32_t APB2RSTR;
    uint32_t RESERVED1[2];
    volatile uint32_t AHB1ENR;
    volatile uint32_t AHB2ENR;
    volatile uint32_t AHB3ENR;
    uint32_t RESERVED2;
    volatile uint32_t APB1ENR;
    volatile uint32_t APB2ENR;
    uint32_t RESERVED3[2];
    volatile uint32_t AHB1LPENR;
    volatile uint32_t AHB2LPENR;
    volatile uint32_t AHB3LPENR;
    uint32_t RESERVED4;
    volatile uint32_t APB1LPENR;
    volatile uint32_t APB2LPENR;
    uint32_t RESERVED5[2];
    volatile uint32_t BDCR;
    volatile uint32_t CSR;
    uint32_t RESERVED6[2];
    volatile uint32_t SSCGR;
    volatile uint32_t PLLI2SCFGR;
};
static_assert(offsetof(RCC_TypeDef, CR) == 0x00);
static_assert(offsetof(RCC_TypeDef, PLLCFGR) == 0x04);
static_assert(offsetof(RCC_TypeDef, CFGR) == 0x08);
static_assert(offsetof(RCC_TypeDef, CIR) == 0x0C);
static_assert(offsetof(RCC_TypeDef, AHB1RSTR) == 0x10);
static_assert(offsetof(RCC_TypeDef, APB1RSTR) == 0x20);
static_assert(offsetof(RCC_TypeDef, APB2RSTR) == 0x24);
static_assert(offsetof(RCC_TypeDef, AHB1ENR) == 0x30);
static_assert(offsetof(RCC_TypeDef, AHB2ENR) == 0x34);
static_assert(offsetof(RCC_TypeDef, AHB3ENR) == 0x38);
static_assert(offsetof(RCC_TypeDef, APB1ENR) == 0x40);
static_assert(offsetof(RCC_TypeDef, APB2ENR) == 0x44);
static_assert(offsetof(RCC_TypeDef, AHB1LPENR) == 0x50);
static_assert(offsetof(RCC_TypeDef, APB1LPENR) == 0x60);
static_assert(offsetof(RCC_TypeDef, APB2LPENR) == 0x64);
static_assert(offsetof(RCC_TypeDef, BDCR) == 0x70);
static_assert(offsetof(RCC_TypeDef, CSR) == 0x74);
static_assert(offsetof(RCC_TypeDef, SSCGR) == 0x80);
static_assert(offsetof(RCC_TypeDef, PLLI2SCFGR) == 0x84);

#define RCC_CR_HSION (1U << 0)
#define RCC_CR_HSIRDY (1U << 1)
#define RCC_CR_HSITRIM_Pos 3U
#define RCC_CR_HSITRIM_Msk (0x1FU << RCC_CR_HSITRIM_Pos)
#define RCC_CR_HSERDY (1U << 17)
#define RCC_CR_PLLRDY (1U << 25)

#define RCC_PLLCFGR_PLLM_Msk 0x3FU
#define RCC_PLLCFGR_PLLN_Pos 6U
#define RCC_PLLCFGR_PLLN_Msk (0x1FFU << RCC_PLLCFGR_PLLN_Pos)
#define RCC_PLLCFGR_PLLP_Pos 16U
#define RCC_PLLCFGR_PLLP_Msk (0x3U << RCC_PLLCFGR_PLLP_Pos)
#define RCC_PLLCFGR_PLLSRC_HSE (1U << 22)

#define RCC_CFGR_SW_Msk 0x3U
#define RCC_CFGR_SWS_Pos 2U
#define RCC_CFGR_SWS_Msk (0x3U << RCC_CFGR_SWS_Pos)
#define RCC_CFGR_HPRE_Pos 4U
#define RCC_CFGR_HPRE_Msk (0xFU << RCC_CFGR_HPRE_Pos)
#define RCC_CFGR_PPRE1_Pos 10U
#define RCC_CFGR_PPRE1_Msk (0x7U << RCC_CFGR_PPRE1_Pos)
#define RCC_CFGR_PPRE2_Pos 13U
#define RCC_CFGR_PPRE2_Msk (0x7U << RCC_CFGR_PPRE2_Pos)

#define RCC_APB1RSTR_I2C1RST (1U << 21)

/* ---- PWR (RM0090 5.4) ------------------------------------------------------ */

struct PWR_TypeDef {
    volatile uint32_t CR;
    volatile uint32_t CSR;
};
static_assert(offsetof(PWR_TypeDef, CR) == 0x00);
static_assert(offsetof(PWR_TypeDef, CSR) == 0x04);

#define PWR_CR_VOS (1U << 14)

/* ---- FLASH interface (RM0090 3.9) ---------------------------------------------- */

struct FLASH_TypeDef {
    volatile uint32_t ACR;
    volatile uint32_t KEYR;
    volatile uint32_t OPTKEYR;
    volatile uint32_t SR;
    volatile uint32_t CR;
    volatile uint32_t OPTCR;
};
static_assert(offsetof(FLASH_TypeDef, ACR) == 0x00);
static_assert(offsetof(FLASH_TypeDef, KEYR) == 0x04);
static_assert(offsetof(FLASH_TypeDef, OPTKEYR) == 0x08);
static_assert(offsetof(FLASH_TypeDef, SR) == 0x0C);
static_assert(offsetof(FLASH_TypeDef, CR) == 0x10);
static_assert(offsetof(FLASH_TypeDef, OPTCR) == 0x14);

#define FLASH_ACR_LATENCY_Msk 0x7U
#define FLASH_ACR_PRFTEN (1U << 8)
#define FLASH_ACR_ICEN (1U << 9)
#define FLASH_ACR_DCEN (1U << 10)

/* ---- SysTick (Cortex-M4 generic user guide 4.4) ------------------------------- */

struct SysTick_TypeDef {
    volatile uint32_t CTRL;
    volatile uint32_t LOAD;
    volatile uint32_t VAL;
    volatile uint32_t CALIB;
};
static_assert(offsetof(SysTick_TypeDef, CTRL) == 0x00);
static_assert(offsetof(SysTick_TypeDef, LOAD) == 0x04);
static_assert(offsetof(SysTick_TypeDef, VAL) == 0x08);
static_assert(offsetof(SysTick_TypeDef, CALIB) == 0x0C);

#define SysTick_CTRL_ENABLE (1U << 0)
#define SysTick_CTRL_TICKINT (1U << 1)
#define SysTick_CTRL_CLKSOURCE (1U << 2) /* 1 = processor clock */
#define SysTick_LOAD_Msk 0x00FFFFFFU

/* ---- System control block (Cortex-M4 generic user guide 4.3) ---------------------- */

struct SCB_TypeDef {
    volatile uint32_t CPUID;
    volatile uint32_t ICSR;
    volatile uint32_t VTOR;
    volatile uint32_t AIRCR;
    volatile uint32_t SCR;
    volatile uint32_t CCR;
    volatile uint8_t SHPR[12]; /* priority bytes of the system handlers 4..15 */
    volatile uint32_t SHCSR;
    volatile uint32_t CFSR;
    volatile uint32_t HFSR;
    volatile uint32_t DFSR;
    volatile uint32_t MMFAR;
    volatile uint32_t BFAR;
    volatile uint32_t AFSR;
    volatile uint32_t ID_PFR[2];
    volatile uint32_t ID_DFR;
    volatile uint32_t ID_AFR;
    volatile uint32_t ID_MMFR[4];
    volatile uint32_t ID_ISAR[5];
    uint32_t RESERVED0[5];
    volatile uint32_t CPACR;
};
static_assert(offsetof(SCB_TypeDef, CPUID) == 0x00);
static_assert(offsetof(SCB_TypeDef, ICSR) == 0x04);
static_assert(offsetof(SCB_TypeDef, VTOR) == 0x08);
static_assert(offsetof(SCB_TypeDef, AIRCR) == 0x0C);
static_assert(offsetof(SCB_TypeDef, SCR) == 0x10);
static_assert(offsetof(SCB_TypeDef, CCR) == 0x14);
static_assert(offsetof(SCB_TypeDef, SHPR) == 0x18);
static_assert(offsetof(SCB_TypeDef, SHCSR) == 0x24);
static_assert(offsetof(SCB_TypeDef, CFSR) == 0x28);
static_assert(offsetof(SCB_TypeDef, HFSR) == 0x2C);
static_assert(offsetof(SCB_TypeDef, ID_PFR) == 0x40);
static_assert(offsetof(SCB_TypeDef, ID_ISAR) == 0x60);
static_assert(offsetof(SCB_TypeDef, CPACR) == 0x88);

#define SCB_AIRCR_VECTKEY (0x05FAU << 16) /* writes without this key are ignored */
#define SCB_AIRCR_VECTKEY_Msk (0xFFFFU << 16)
#define SCB_AIRCR_PRIGROUP_Pos 8U
#define SCB_AIRCR_PRIGROUP_Msk (0x7U << SCB_AIRCR_PRIGROUP_Pos)
#define SCB_CPACR_CP10_CP11_FULL (0xFU << 20) /* CP10 and CP11: full access */

/* SHPR byte of a system handler, by exception number (4..15). */
#define SCB_SHPR_INDEX(exception) ((exception)-4U)
#define SYSTICK_EXCEPTION 15U

/* The chip implements the upper 4 bits of each 8-bit priority field. */
#define NVIC_PRIO_BITS 4U

/* ---- instances ------------------------------------------------------------------- */

#define SCS_BASE 0xE000E000UL
#define SysTick_BASE (SCS_BASE + 0x0010UL)
#define SCB_BASE (SCS_BASE + 0x0D00UL)

#define RCC ((RCC_TypeDef*)RCC_BASE)
#define PWR ((PWR_TypeDef*)PWR_BASE)
#define FLASH ((FLASH_TypeDef*)FLASH_R_BASE)
#define SysTick ((SysTick_TypeDef*)SysTick_BASE)
#define SCB ((SCB_TypeDef*)SCB_BASE)

#endif
