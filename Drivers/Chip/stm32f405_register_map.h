/* Registers of the STM32F405 peripherals and Cortex-M4 system blocks that the
 * firmware drives, after the reference manual RM0090 and the Cortex-M4 generic user
 * guide: offsets from each block's base (stm32f405_memory_map.h) and bit fields.
 * Constants only, no types or pointers: the register-level platform layer lays its
 * register structs over these offsets (stm32f405_registers.h checks them), and the
 * host-side models of the chip decode accesses with them. Only the registers and bits
 * in use on either side are named. */
#ifndef STM32F405_REGISTER_MAP_H
#define STM32F405_REGISTER_MAP_H

#include "stm32f405_memory_map.h"

/* ---- GPIO port (RM0090 8.4) -------------------------------------------- */

#define GPIO_MODER_OFFSET 0x00U   /* 2 bits per pin: input, output, alternate, analog */
#define GPIO_OTYPER_OFFSET 0x04U  /* 1 bit per pin: 0 push-pull, 1 open-drain */
#define GPIO_OSPEEDR_OFFSET 0x08U /* 2 bits per pin */
#define GPIO_PUPDR_OFFSET 0x0CU   /* 2 bits per pin: none, up, down */
#define GPIO_IDR_OFFSET 0x10U
#define GPIO_ODR_OFFSET 0x14U
#define GPIO_BSRR_OFFSET 0x18U /* low half sets, high half resets */
#define GPIO_LCKR_OFFSET 0x1CU
#define GPIO_AFRL_OFFSET 0x20U /* 4 bits per pin: pins 0-7 */
#define GPIO_AFRH_OFFSET 0x24U /* pins 8-15 */

#define GPIO_MODER_INPUT 0x0U
#define GPIO_MODER_OUTPUT 0x1U
#define GPIO_MODER_ALTERNATE 0x2U
#define GPIO_MODER_ANALOG 0x3U

/* ---- I2C (RM0090 27.6) -------------------------------------------------- */

#define I2C_CR1_OFFSET 0x00U
#define I2C_CR2_OFFSET 0x04U
#define I2C_OAR1_OFFSET 0x08U
#define I2C_OAR2_OFFSET 0x0CU
#define I2C_DR_OFFSET 0x10U
#define I2C_SR1_OFFSET 0x14U
#define I2C_SR2_OFFSET 0x18U
#define I2C_CCR_OFFSET 0x1CU
#define I2C_TRISE_OFFSET 0x20U

#define I2C_CR1_PE (1U << 0)
#define I2C_CR1_SMBUS (1U << 1)
#define I2C_CR1_ENGC (1U << 6)
#define I2C_CR1_NOSTRETCH (1U << 7)
#define I2C_CR1_START (1U << 8)
#define I2C_CR1_STOP (1U << 9)
#define I2C_CR1_ACK (1U << 10)
#define I2C_CR1_POS (1U << 11)
#define I2C_CR1_PEC (1U << 12)
#define I2C_CR1_ALERT (1U << 13)
#define I2C_CR1_SWRST (1U << 15)

#define I2C_CR2_FREQ_Msk 0x3FU /* APB clock in MHz, 2..42 */
#define I2C_CR2_ITERREN (1U << 8)
#define I2C_CR2_ITEVTEN (1U << 9)
#define I2C_CR2_ITBUFEN (1U << 10)
#define I2C_CR2_DMAEN (1U << 11)
#define I2C_CR2_LAST (1U << 12)

#define I2C_OAR1_ADD_Msk 0x3FFU
#define I2C_OAR1_BIT14 (1U << 14) /* must be kept at 1 by software */
#define I2C_OAR1_ADDMODE (1U << 15)
#define I2C_OAR2_ENDUAL (1U << 0)
#define I2C_OAR2_Msk 0xFFU /* ENDUAL and ADD2 */

#define I2C_SR1_SB (1U << 0)
#define I2C_SR1_ADDR (1U << 1)
#define I2C_SR1_BTF (1U << 2)
#define I2C_SR1_TXE (1U << 7)
#define I2C_SR1_BERR (1U << 8)
#define I2C_SR1_ARLO (1U << 9)
#define I2C_SR1_AF (1U << 10)
#define I2C_SR1_OVR (1U << 11)
#define I2C_SR1_PECERR (1U << 12)
#define I2C_SR1_TIMEOUT (1U << 14)
#define I2C_SR1_SMBALERT (1U << 15)

#define I2C_SR2_MSL (1U << 0)
#define I2C_SR2_BUSY (1U << 1)
#define I2C_SR2_TRA (1U << 2)

#define I2C_CCR_CCR_Msk 0xFFFU
#define I2C_CCR_DUTY (1U << 14)
#define I2C_CCR_FS (1U << 15)

#define I2C_TRISE_Msk 0x3FU

/* ---- RCC (RM0090 7.3) ---------------------------------------------------- */

#define RCC_CR_OFFSET 0x00U
#define RCC_PLLCFGR_OFFSET 0x04U
#define RCC_CFGR_OFFSET 0x08U
#define RCC_CIR_OFFSET 0x0CU
#define RCC_AHB1RSTR_OFFSET 0x10U
#define RCC_AHB2RSTR_OFFSET 0x14U
#define RCC_AHB3RSTR_OFFSET 0x18U
#define RCC_APB1RSTR_OFFSET 0x20U
#define RCC_APB2RSTR_OFFSET 0x24U
#define RCC_AHB1ENR_OFFSET 0x30U
#define RCC_AHB2ENR_OFFSET 0x34U
#define RCC_AHB3ENR_OFFSET 0x38U
#define RCC_APB1ENR_OFFSET 0x40U
#define RCC_APB2ENR_OFFSET 0x44U
#define RCC_AHB1LPENR_OFFSET 0x50U
#define RCC_AHB2LPENR_OFFSET 0x54U
#define RCC_AHB3LPENR_OFFSET 0x58U
#define RCC_APB1LPENR_OFFSET 0x60U
#define RCC_APB2LPENR_OFFSET 0x64U
#define RCC_BDCR_OFFSET 0x70U
#define RCC_CSR_OFFSET 0x74U
#define RCC_SSCGR_OFFSET 0x80U
#define RCC_PLLI2SCFGR_OFFSET 0x84U

#define RCC_CR_HSION (1U << 0)
#define RCC_CR_HSIRDY (1U << 1)
#define RCC_CR_HSITRIM_Pos 3U
#define RCC_CR_HSITRIM_Msk (0x1FU << RCC_CR_HSITRIM_Pos)
#define RCC_CR_HSEON (1U << 16)
#define RCC_CR_HSERDY (1U << 17)
#define RCC_CR_HSEBYP (1U << 18)
#define RCC_CR_CSSON (1U << 19)
#define RCC_CR_PLLON (1U << 24)
#define RCC_CR_PLLRDY (1U << 25)
#define RCC_CR_PLLI2SON (1U << 26)
#define RCC_CR_PLLI2SRDY (1U << 27)

#define RCC_PLLCFGR_PLLM_Msk 0x3FU
#define RCC_PLLCFGR_PLLN_Pos 6U
#define RCC_PLLCFGR_PLLN_Msk (0x1FFU << RCC_PLLCFGR_PLLN_Pos)
#define RCC_PLLCFGR_PLLP_Pos 16U
#define RCC_PLLCFGR_PLLP_Msk (0x3U << RCC_PLLCFGR_PLLP_Pos)
#define RCC_PLLCFGR_PLLSRC_HSE (1U << 22)

#define RCC_CFGR_SW_Msk 0x3U
#define RCC_CFGR_SW_HSI 0x0U
#define RCC_CFGR_SWS_Pos 2U
#define RCC_CFGR_SWS_Msk (0x3U << RCC_CFGR_SWS_Pos)
#define RCC_CFGR_HPRE_Pos 4U
#define RCC_CFGR_HPRE_Msk (0xFU << RCC_CFGR_HPRE_Pos)
#define RCC_CFGR_HPRE_DIV2 0x8U /* HPRE from here on divides; below, no division */
#define RCC_CFGR_PPRE1_Pos 10U
#define RCC_CFGR_PPRE1_Msk (0x7U << RCC_CFGR_PPRE1_Pos)
#define RCC_CFGR_PPRE2_Pos 13U
#define RCC_CFGR_PPRE2_Msk (0x7U << RCC_CFGR_PPRE2_Pos)

#define RCC_AHB1ENR_GPIOAEN (1U << 0)
#define RCC_AHB1ENR_GPIOBEN (1U << 1)
#define RCC_AHB1ENR_GPIODEN (1U << 3)
#define RCC_AHB1ENR_GPIOHEN (1U << 7)
#define RCC_AHB1ENR_CCMDATARAMEN (1U << 20)

#define RCC_APB1RSTR_I2C1RST (1U << 21)
#define RCC_APB1ENR_I2C1EN (1U << 21)
#define RCC_APB1ENR_PWREN (1U << 28)
#define RCC_APB2ENR_SYSCFGEN (1U << 14)

#define RCC_BDCR_LSEON (1U << 0)
#define RCC_BDCR_LSERDY (1U << 1)

#define RCC_CSR_LSION (1U << 0)
#define RCC_CSR_LSIRDY (1U << 1)
#define RCC_CSR_RMVF (1U << 24)
#define RCC_CSR_RESET_FLAGS_Msk 0xFF000000U /* RMVF and the reset flags BORRSTF .. LPWRRSTF */

/* ---- PWR (RM0090 5.4) ------------------------------------------------------ */

#define PWR_CR_OFFSET 0x00U
#define PWR_CSR_OFFSET 0x04U

#define PWR_CR_CWUF (1U << 2)
#define PWR_CR_CSBF (1U << 3)
#define PWR_CR_VOS (1U << 14)
#define PWR_CSR_VOSRDY (1U << 14)

/* ---- FLASH interface (RM0090 3.9) ---------------------------------------------- */

#define FLASH_ACR_OFFSET 0x00U
#define FLASH_KEYR_OFFSET 0x04U
#define FLASH_OPTKEYR_OFFSET 0x08U
#define FLASH_SR_OFFSET 0x0CU
#define FLASH_CR_OFFSET 0x10U
#define FLASH_OPTCR_OFFSET 0x14U

#define FLASH_ACR_LATENCY_Msk 0x7U
#define FLASH_ACR_PRFTEN (1U << 8)
#define FLASH_ACR_ICEN (1U << 9)
#define FLASH_ACR_DCEN (1U << 10)
#define FLASH_ACR_ICRST (1U << 11)
#define FLASH_ACR_DCRST (1U << 12)

/* ---- System control space, outside its blocks (Cortex-M4 generic user guide 4.3) -- */

#define SCS_ICTR_OFFSET 0x004U /* interrupt controller type */
#define SCS_ACTLR_OFFSET 0x008U

/* ---- SysTick (Cortex-M4 generic user guide 4.4) ------------------------------- */

#define SysTick_CTRL_OFFSET 0x00U
#define SysTick_LOAD_OFFSET 0x04U
#define SysTick_VAL_OFFSET 0x08U
#define SysTick_CALIB_OFFSET 0x0CU

#define SysTick_CTRL_ENABLE (1U << 0)
#define SysTick_CTRL_TICKINT (1U << 1)
#define SysTick_CTRL_CLKSOURCE (1U << 2) /* 1 = processor clock */
#define SysTick_CTRL_COUNTFLAG (1U << 16)
#define SysTick_LOAD_Msk 0x00FFFFFFU

/* ---- NVIC (Cortex-M4 generic user guide 4.2) ---------------------------------- */

#define NVIC_ISER_OFFSET 0x000U /* 8 words; this chip's 82 interrupts fill 3 */
#define NVIC_ICER_OFFSET 0x080U
#define NVIC_ISPR_OFFSET 0x100U
#define NVIC_ICPR_OFFSET 0x180U
#define NVIC_IPR_OFFSET 0x300U /* a byte per interrupt */
#define NVIC_STIR_OFFSET 0xE00U
#define NVIC_STIR_INTID_Msk 0x1FFU

/* The chip implements the upper 4 bits of each 8-bit priority field. */
#define NVIC_PRIO_BITS 4U

/* Interrupt numbers (RM0090 table 61, vector table for STM32F405). */
#define I2C1_EV_IRQn 31U
#define I2C1_ER_IRQn 32U

/* ---- System control block (Cortex-M4 generic user guide 4.3) ---------------------- */

#define SCB_CPUID_OFFSET 0x00U
#define SCB_ICSR_OFFSET 0x04U
#define SCB_VTOR_OFFSET 0x08U
#define SCB_AIRCR_OFFSET 0x0CU
#define SCB_SCR_OFFSET 0x10U
#define SCB_CCR_OFFSET 0x14U
#define SCB_SHPR_OFFSET 0x18U /* priority bytes of the system handlers 4..15 */
#define SCB_SHCSR_OFFSET 0x24U
#define SCB_CFSR_OFFSET 0x28U
#define SCB_HFSR_OFFSET 0x2CU
#define SCB_DFSR_OFFSET 0x30U
#define SCB_MMFAR_OFFSET 0x34U
#define SCB_BFAR_OFFSET 0x38U
#define SCB_AFSR_OFFSET 0x3CU
#define SCB_ID_PFR_OFFSET 0x40U
#define SCB_ID_ISAR_OFFSET 0x60U
#define SCB_CPACR_OFFSET 0x88U

#define SCB_ICSR_VECTACTIVE_Msk 0x1FFU
#define SCB_ICSR_RETTOBASE (1U << 11)
#define SCB_ICSR_VECTPENDING_Pos 12U
#define SCB_ICSR_ISRPENDING (1U << 22)
#define SCB_ICSR_PENDSTCLR (1U << 25)
#define SCB_ICSR_PENDSTSET (1U << 26)
#define SCB_ICSR_PENDSVCLR (1U << 27)
#define SCB_ICSR_PENDSVSET (1U << 28)
#define SCB_ICSR_NMIPENDSET (1U << 31)

#define SCB_VTOR_TBLOFF_Msk 0xFFFFFE00U

#define SCB_AIRCR_VECTKEY (0x05FAU << 16) /* writes without this key are ignored */
#define SCB_AIRCR_VECTKEY_Msk (0xFFFFU << 16)
#define SCB_AIRCR_VECTKEYSTAT (0xFA05U << 16) /* what the key field reads as */
#define SCB_AIRCR_SYSRESETREQ (1U << 2)
#define SCB_AIRCR_PRIGROUP_Pos 8U
#define SCB_AIRCR_PRIGROUP_Msk (0x7U << SCB_AIRCR_PRIGROUP_Pos)

#define SCB_SCR_SLEEPONEXIT (1U << 1)
#define SCB_SCR_SLEEPDEEP (1U << 2)
#define SCB_SCR_SEVONPEND (1U << 4)

#define SCB_CCR_NONBASETHRDENA (1U << 0)
#define SCB_CCR_USERSETMPEND (1U << 1)
#define SCB_CCR_UNALIGN_TRP (1U << 3)
#define SCB_CCR_DIV_0_TRP (1U << 4)
#define SCB_CCR_BFHFNMIGN (1U << 8)
#define SCB_CCR_STKALIGN (1U << 9)

#define SCB_SHCSR_MEMFAULTENA (1U << 16)
#define SCB_SHCSR_BUSFAULTENA (1U << 17)
#define SCB_SHCSR_USGFAULTENA (1U << 18)

/* CFSR: MemManage status (bits 0-7), BusFault status (8-15), UsageFault status (16-31). */
#define SCB_CFSR_IACCVIOL (1U << 0)
#define SCB_CFSR_DACCVIOL (1U << 1)
#define SCB_CFSR_MUNSTKERR (1U << 3)
#define SCB_CFSR_MSTKERR (1U << 4)
#define SCB_CFSR_MLSPERR (1U << 5)
#define SCB_CFSR_MMARVALID (1U << 7)
#define SCB_CFSR_IBUSERR (1U << 8)
#define SCB_CFSR_PRECISERR (1U << 9)
#define SCB_CFSR_IMPRECISERR (1U << 10)
#define SCB_CFSR_UNSTKERR (1U << 11)
#define SCB_CFSR_STKERR (1U << 12)
#define SCB_CFSR_LSPERR (1U << 13)
#define SCB_CFSR_BFARVALID (1U << 15)
#define SCB_CFSR_UNDEFINSTR (1U << 16)
#define SCB_CFSR_INVSTATE (1U << 17)
#define SCB_CFSR_INVPC (1U << 18)
#define SCB_CFSR_NOCP (1U << 19)
#define SCB_CFSR_UNALIGNED (1U << 24)
#define SCB_CFSR_DIVBYZERO (1U << 25)

#define SCB_HFSR_VECTTBL (1U << 1)
#define SCB_HFSR_FORCED (1U << 30)
#define SCB_HFSR_DEBUGEVT (1U << 31)

#define SCB_CPACR_CP10_Pos 20U
#define SCB_CPACR_CP11_Pos 22U
#define SCB_CPACR_CP10_CP11_Msk (0xFU << SCB_CPACR_CP10_Pos)
#define SCB_CPACR_CP10_CP11_FULL (0xFU << 20) /* CP10 and CP11: full access */

/* SHPR byte of a system handler, by exception number (4..15). */
#define SCB_SHPR_INDEX(exception) ((exception)-4U)
#define SYSTICK_EXCEPTION 15U

/* ---- FPU (Cortex-M4 generic user guide 4.6) ------------------------------------ */

#define FPU_FPCCR_OFFSET 0x04U
#define FPU_FPCAR_OFFSET 0x08U
#define FPU_FPDSCR_OFFSET 0x0CU

#define FPU_FPCCR_LSPEN (1U << 30)
#define FPU_FPCCR_ASPEN (1U << 31)

#endif
