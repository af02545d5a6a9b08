/* Register structs of the STM32F405 peripherals and Cortex-M4 system blocks that the
 * platform layer drives, laid over the offsets of the register map
 * (stm32f405_register_map.h, after the reference manual RM0090 and the Cortex-M4
 * generic user guide), which every member is checked against. Only the blocks in use
 * are laid out. */
#ifndef STM32F405_REGISTERS_H
#define STM32F405_REGISTERS_H

#include <stddef.h>
#include <stdint.h>

#include "stm32f405_register_map.h"
#include "stm32f4xx_hal_def.h"

/* ---- GPIO port (RM0090 8.4) -------------------------------------------- */

struct GPIO_TypeDef {
    /* Pin n has its field at bit 2n, so MODER goes through a read-modify-write that keeps the
       other fifteen pins. For pin 7 the field is bits 14 and 15. */
    volatile uint32_t MODER;   /* 2 bits per pin: input, output, alternate, analog */
    volatile uint32_t OTYPER;  /* 1 bit per pin: 0 push-pull, 1 open-drain */
    volatile uint32_t OSPEEDR; /* 2 bits per pin */
    volatile uint32_t PUPDR;   /* 2 bits per pin: none, up, down */
    /* Reads the level on the pins themselves. On an open-drain pin this can be low although ODR
       says released, which is how free_bus sees a device holding SCL or SDA down. */
    volatile uint32_t IDR;
    volatile uint32_t ODR;
    /* Zero bits change nothing, so a plain write needs no read first and cannot undo a change an
       interrupt makes to another pin, as a read-modify-write of ODR could. */
    volatile uint32_t BSRR; /* low half sets, high half resets */
    volatile uint32_t LCKR;
    /* HAL_GPIO_Init picks the word with pin >> 3 and the field with 4 * (pin & 7): pin 9 is
       AFR[1], bits 4 to 7. */
    volatile uint32_t AFR[2]; /* 4 bits per pin: pins 0-7, pins 8-15 */
};
/* The asserts cost nothing at run time: a member added, dropped or resized stops the build instead
   of sending accesses to the wrong register. */
static_assert(offsetof(GPIO_TypeDef, MODER) == GPIO_MODER_OFFSET);
static_assert(offsetof(GPIO_TypeDef, OTYPER) == GPIO_OTYPER_OFFSET);
static_assert(offsetof(GPIO_TypeDef, OSPEEDR) == GPIO_OSPEEDR_OFFSET);
static_assert(offsetof(GPIO_TypeDef, PUPDR) == GPIO_PUPDR_OFFSET);
static_assert(offsetof(GPIO_TypeDef, IDR) == GPIO_IDR_OFFSET);
static_assert(offsetof(GPIO_TypeDef, ODR) == GPIO_ODR_OFFSET);
static_assert(offsetof(GPIO_TypeDef, BSRR) == GPIO_BSRR_OFFSET);
static_assert(offsetof(GPIO_TypeDef, LCKR) == GPIO_LCKR_OFFSET);
static_assert(offsetof(GPIO_TypeDef, AFR) == GPIO_AFRL_OFFSET);
/* Ten words make 0x28 bytes. This also covers the second AFR word, whose offset has no assert of
   its own. */
static_assert(sizeof(GPIO_TypeDef) == 0x28);

/* ---- I2C (RM0090 27.6) -------------------------------------------------- */

struct I2C_TypeDef {
    volatile uint32_t CR1;
    volatile uint32_t CR2;
    volatile uint32_t OAR1;
    volatile uint32_t OAR2;
    volatile uint32_t DR;
    /* The error flags clear when written as 0, and writing 1 leaves them alone. ADDR clears only
       through a read of SR1 followed by a read of SR2, so the order of these two reads matters. */
    volatile uint32_t SR1;
    volatile uint32_t SR2;
    volatile uint32_t CCR;
    volatile uint32_t TRISE;
};
static_assert(offsetof(I2C_TypeDef, CR1) == I2C_CR1_OFFSET);
static_assert(offsetof(I2C_TypeDef, CR2) == I2C_CR2_OFFSET);
static_assert(offsetof(I2C_TypeDef, OAR1) == I2C_OAR1_OFFSET);
static_assert(offsetof(I2C_TypeDef, OAR2) == I2C_OAR2_OFFSET);
static_assert(offsetof(I2C_TypeDef, DR) == I2C_DR_OFFSET);
static_assert(offsetof(I2C_TypeDef, SR1) == I2C_SR1_OFFSET);
static_assert(offsetof(I2C_TypeDef, SR2) == I2C_SR2_OFFSET);
static_assert(offsetof(I2C_TypeDef, CCR) == I2C_CCR_OFFSET);
static_assert(offsetof(I2C_TypeDef, TRISE) == I2C_TRISE_OFFSET);

/* ---- RCC (RM0090 7.3) ---------------------------------------------------- */

struct RCC_TypeDef {
    volatile uint32_t CR;
    volatile uint32_t PLLCFGR;
    volatile uint32_t CFGR;
    volatile uint32_t CIR;
    volatile uint32_t AHB1RSTR;
    volatile uint32_t AHB2RSTR;
    volatile uint32_t AHB3RSTR;
    /* Holds the place of the unused word at 0x1C, so that APB1RSTR lands on 0x20. The other
       RESERVED members fill gaps in the same way and are not meant to be accessed. */
    uint32_t RESERVED0;
    volatile uint32_t APB1RSTR;
    volatile uint32_t APB2RSTR;
    uint32_t RESERVED1[2];
    volatile uint32_t AHB1ENR;
    volatile uint32_t AHB2ENR;
    volatile uint32_t AHB3ENR;
    uint32_t RESERVED2;
    /* A peripheral's clock bit must be set here, or in the enable register of its own bus, before
       its registers take writes. */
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
    /* Lies in the backup domain, which is write-protected after reset until the DBP bit in PWR's
       CR is set. */
    volatile uint32_t BDCR;
    volatile uint32_t CSR;
    uint32_t RESERVED6[2];
    volatile uint32_t SSCGR;
    volatile uint32_t PLLI2SCFGR;
};
static_assert(offsetof(RCC_TypeDef, CR) == RCC_CR_OFFSET);
static_assert(offsetof(RCC_TypeDef, PLLCFGR) == RCC_PLLCFGR_OFFSET);
static_assert(offsetof(RCC_TypeDef, CFGR) == RCC_CFGR_OFFSET);
static_assert(offsetof(RCC_TypeDef, CIR) == RCC_CIR_OFFSET);
static_assert(offsetof(RCC_TypeDef, AHB1RSTR) == RCC_AHB1RSTR_OFFSET);
/* A word added or lost among the three members before APB1RSTR moves it off 0x20 and fails here. */
static_assert(offsetof(RCC_TypeDef, APB1RSTR) == RCC_APB1RSTR_OFFSET);
static_assert(offsetof(RCC_TypeDef, APB2RSTR) == RCC_APB2RSTR_OFFSET);
static_assert(offsetof(RCC_TypeDef, AHB1ENR) == RCC_AHB1ENR_OFFSET);
static_assert(offsetof(RCC_TypeDef, AHB2ENR) == RCC_AHB2ENR_OFFSET);
static_assert(offsetof(RCC_TypeDef, AHB3ENR) == RCC_AHB3ENR_OFFSET);
static_assert(offsetof(RCC_TypeDef, APB1ENR) == RCC_APB1ENR_OFFSET);
static_assert(offsetof(RCC_TypeDef, APB2ENR) == RCC_APB2ENR_OFFSET);
static_assert(offsetof(RCC_TypeDef, AHB1LPENR) == RCC_AHB1LPENR_OFFSET);
static_assert(offsetof(RCC_TypeDef, APB1LPENR) == RCC_APB1LPENR_OFFSET);
static_assert(offsetof(RCC_TypeDef, APB2LPENR) == RCC_APB2LPENR_OFFSET);
static_assert(offsetof(RCC_TypeDef, BDCR) == RCC_BDCR_OFFSET);
static_assert(offsetof(RCC_TypeDef, CSR) == RCC_CSR_OFFSET);
static_assert(offsetof(RCC_TypeDef, SSCGR) == RCC_SSCGR_OFFSET);
static_assert(offsetof(RCC_TypeDef, PLLI2SCFGR) == RCC_PLLI2SCFGR_OFFSET);

/* ---- PWR (RM0090 5.4) ------------------------------------------------------ */

struct PWR_TypeDef {
    volatile uint32_t CR;
    volatile uint32_t CSR;
};
static_assert(offsetof(PWR_TypeDef, CR) == PWR_CR_OFFSET);
static_assert(offsetof(PWR_TypeDef, CSR) == PWR_CSR_OFFSET);

/* ---- FLASH interface (RM0090 3.9) ---------------------------------------------- */

struct FLASH_TypeDef {
    /* Holds the wait states next to the cache and prefetch bits, so HAL_Init reads it and ORs its
       bits in rather than writing a fresh value. */
    volatile uint32_t ACR;
    /* Takes the key sequence that unlocks CR; OPTKEYR does the same for OPTCR. */
    volatile uint32_t KEYR;
    volatile uint32_t OPTKEYR;
    volatile uint32_t SR;
    volatile uint32_t CR;
    volatile uint32_t OPTCR;
};
static_assert(offsetof(FLASH_TypeDef, ACR) == FLASH_ACR_OFFSET);
static_assert(offsetof(FLASH_TypeDef, KEYR) == FLASH_KEYR_OFFSET);
static_assert(offsetof(FLASH_TypeDef, OPTKEYR) == FLASH_OPTKEYR_OFFSET);
static_assert(offsetof(FLASH_TypeDef, SR) == FLASH_SR_OFFSET);
static_assert(offsetof(FLASH_TypeDef, CR) == FLASH_CR_OFFSET);
static_assert(offsetof(FLASH_TypeDef, OPTCR) == FLASH_OPTCR_OFFSET);

/* ---- SysTick (Cortex-M4 generic user guide 4.4) ------------------------------- */

struct SysTick_TypeDef {
    /* Reading CTRL clears its COUNTFLAG bit, so even a mere look at the enable bits has that side
       effect. */
    volatile uint32_t CTRL;
    /* 24 bits wide and one less than the period: 1 ms at 16 MHz is 16000 cycles, so LOAD is 15999. */
    volatile uint32_t LOAD;
    /* Any write sets the counter to 0, whatever the value. HAL_InitTick does this before enabling,
       so the first period starts from LOAD and not from a leftover count. */
    volatile uint32_t VAL;
    volatile uint32_t CALIB;
};
static_assert(offsetof(SysTick_TypeDef, CTRL) == SysTick_CTRL_OFFSET);
static_assert(offsetof(SysTick_TypeDef, LOAD) == SysTick_LOAD_OFFSET);
static_assert(offsetof(SysTick_TypeDef, VAL) == SysTick_VAL_OFFSET);
static_assert(offsetof(SysTick_TypeDef, CALIB) == SysTick_CALIB_OFFSET);

/* ---- NVIC (Cortex-M4 generic user guide 4.2) ---------------------------------- */

struct NVIC_TypeDef {
    /* Interrupt n is bit n % 32 of word n / 32: number 31 is bit 31 of word 0, number 32 is bit 0
       of word 1. */
    volatile uint32_t ISER[8]; /* a bit per interrupt: 1 enables, 0 leaves as is */
    /* 8 words used and 24 skipped make 0x80 bytes, the distance from each bank to the next. */
    uint32_t RESERVED0[24];
    volatile uint32_t ICER[8]; /* 1 disables */
    uint32_t RESERVED1[24];
    volatile uint32_t ISPR[8]; /* 1 makes pending */
    uint32_t RESERVED2[24];
    /* Write only the wanted bit, with a plain assignment. An OR would read back every pending bit
       as 1 and so clear the other interrupts of that word too. */
    volatile uint32_t ICPR[8]; /* 1 clears pending */
};
static_assert(offsetof(NVIC_TypeDef, ISER) == NVIC_ISER_OFFSET);
static_assert(offsetof(NVIC_TypeDef, ICER) == NVIC_ICER_OFFSET);
static_assert(offsetof(NVIC_TypeDef, ISPR) == NVIC_ISPR_OFFSET);
static_assert(offsetof(NVIC_TypeDef, ICPR) == NVIC_ICPR_OFFSET);

/* ---- System control block (Cortex-M4 generic user guide 4.3) ---------------------- */

struct SCB_TypeDef {
    volatile uint32_t CPUID;
    volatile uint32_t ICSR;
    volatile uint32_t VTOR;
    /* A write counts only with the VECTKEY pattern in the upper half, and that half reads back
       differently, so the register is composed whole and not by OR. */
    volatile uint32_t AIRCR;
    volatile uint32_t SCR;
    volatile uint32_t CCR;
    /* Handler n is byte n - 4, so SysTick, exception 15, is SHPR[11]. Byte-sized elements let one
       priority be written without touching its neighbours; twelve of them fill three words, so
       SHCSR follows without padding. */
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
    /* ID_ISAR ends at 0x73; these five words bridge 0x74 to 0x87 and bring CPACR to 0x88. */
    uint32_t RESERVED0[5];
    volatile uint32_t CPACR;
};
static_assert(offsetof(SCB_TypeDef, CPUID) == SCB_CPUID_OFFSET);
static_assert(offsetof(SCB_TypeDef, ICSR) == SCB_ICSR_OFFSET);
static_assert(offsetof(SCB_TypeDef, VTOR) == SCB_VTOR_OFFSET);
static_assert(offsetof(SCB_TypeDef, AIRCR) == SCB_AIRCR_OFFSET);
static_assert(offsetof(SCB_TypeDef, SCR) == SCB_SCR_OFFSET);
static_assert(offsetof(SCB_TypeDef, CCR) == SCB_CCR_OFFSET);
static_assert(offsetof(SCB_TypeDef, SHPR) == SCB_SHPR_OFFSET);
static_assert(offsetof(SCB_TypeDef, SHCSR) == SCB_SHCSR_OFFSET);
static_assert(offsetof(SCB_TypeDef, CFSR) == SCB_CFSR_OFFSET);
static_assert(offsetof(SCB_TypeDef, HFSR) == SCB_HFSR_OFFSET);
static_assert(offsetof(SCB_TypeDef, ID_PFR) == SCB_ID_PFR_OFFSET);
static_assert(offsetof(SCB_TypeDef, ID_ISAR) == SCB_ID_ISAR_OFFSET);
static_assert(offsetof(SCB_TypeDef, CPACR) == SCB_CPACR_OFFSET);

/* ---- instances ------------------------------------------------------------------- */

#define RCC ((RCC_TypeDef*)RCC_BASE)
#define PWR ((PWR_TypeDef*)PWR_BASE)
/* Built on FLASH_R_BASE, the address of the interface's registers, not that of the flash memory
   itself. */
#define FLASH ((FLASH_TypeDef*)FLASH_R_BASE)
#define SysTick ((SysTick_TypeDef*)SysTick_BASE)
#define SCB ((SCB_TypeDef*)SCB_BASE)
#define NVIC ((NVIC_TypeDef*)NVIC_BASE)

#endif
