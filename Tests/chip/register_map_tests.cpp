// The chip's register map held to the reference manual (RM0090) and the Cortex-M4
// generic user guide: every number below is copied from the manuals, not derived
// from the header. The chip layer and the emulator's models both read the header,
// so a wrong offset or bit there would agree with itself on both sides.
#include <gtest/gtest.h>

#include <cstdint>

#include "stm32f405_clock_tree.h"
#include "stm32f405_register_map.h"

namespace {

struct Entry {
    const char* name;
    uint64_t inHeader;
    uint64_t inManual;
};

#define ENTRY(name, manual) \
    Entry { #name, static_cast < uint64_t>(name), manual }

void expectAll(std::initializer_list<Entry> entries)
{
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(e.inHeader, e.inManual) << e.name;
    }
}

TEST(RegisterMap, KeyOffsetsAndBitsAreTheManualsNumbers)
{
    expectAll({
        // block base addresses (RM0090 2.3, the Cortex-M4 system control space)
        ENTRY(RCC_BASE, 0x40023800U),
        ENTRY(PWR_BASE, 0x40007000U),
        ENTRY(FLASH_R_BASE, 0x40023C00U),
        ENTRY(GPIOB_BASE, 0x40020400U),
        ENTRY(GPIOD_BASE, 0x40020C00U),
        ENTRY(I2C1_BASE, 0x40005400U),
        ENTRY(SysTick_BASE, 0xE000E010U),
        ENTRY(NVIC_BASE, 0xE000E100U),
        ENTRY(SCB_BASE, 0xE000ED00U),
        // RCC (RM0090 7.3) and PWR (5.4): the clock enables of the board's peripherals
        ENTRY(RCC_CR_OFFSET, 0x00U),
        ENTRY(RCC_CFGR_OFFSET, 0x08U),
        ENTRY(RCC_AHB1ENR_OFFSET, 0x30U),
        ENTRY(RCC_APB1ENR_OFFSET, 0x40U),
        ENTRY(RCC_AHB1ENR_GPIOBEN, 1U << 1),
        ENTRY(RCC_AHB1ENR_GPIODEN, 1U << 3),
        ENTRY(RCC_APB1ENR_I2C1EN, 1U << 21),
        ENTRY(RCC_APB1ENR_PWREN, 1U << 28),
        ENTRY(PWR_CR_VOS, 1U << 14),
        ENTRY(PWR_CSR_VOSRDY, 1U << 14),
        // GPIO (RM0090 8.4)
        ENTRY(GPIO_MODER_OFFSET, 0x00U),
        ENTRY(GPIO_OTYPER_OFFSET, 0x04U),
        ENTRY(GPIO_OSPEEDR_OFFSET, 0x08U),
        ENTRY(GPIO_PUPDR_OFFSET, 0x0CU),
        ENTRY(GPIO_IDR_OFFSET, 0x10U),
        ENTRY(GPIO_ODR_OFFSET, 0x14U),
        ENTRY(GPIO_BSRR_OFFSET, 0x18U),
        ENTRY(GPIO_AFRL_OFFSET, 0x20U),
        ENTRY(GPIO_AFRH_OFFSET, 0x24U),
        // I2C (RM0090 27.6): the registers and the bits the master sets and waits on
        ENTRY(I2C_CR1_OFFSET, 0x00U),
        ENTRY(I2C_CR2_OFFSET, 0x04U),
        ENTRY(I2C_OAR1_OFFSET, 0x08U),
        ENTRY(I2C_DR_OFFSET, 0x10U),
        ENTRY(I2C_SR1_OFFSET, 0x14U),
        ENTRY(I2C_SR2_OFFSET, 0x18U),
        ENTRY(I2C_CCR_OFFSET, 0x1CU),
        ENTRY(I2C_TRISE_OFFSET, 0x20U),
        ENTRY(I2C_CR1_PE, 1U << 0),
        ENTRY(I2C_CR1_START, 1U << 8),
        ENTRY(I2C_CR1_STOP, 1U << 9),
        ENTRY(I2C_CR1_ACK, 1U << 10),
        ENTRY(I2C_SR1_SB, 1U << 0),
        ENTRY(I2C_SR1_ADDR, 1U << 1),
        ENTRY(I2C_SR1_BTF, 1U << 2),
        ENTRY(I2C_SR1_TXE, 1U << 7),
        ENTRY(I2C_SR1_AF, 1U << 10),
        ENTRY(I2C_SR2_BUSY, 1U << 1),
        // SysTick and the system control block (Cortex-M4 generic user guide 4.4, 4.3)
        ENTRY(SysTick_CTRL_OFFSET, 0x00U),
        ENTRY(SysTick_LOAD_OFFSET, 0x04U),
        ENTRY(SysTick_VAL_OFFSET, 0x08U),
        ENTRY(SysTick_CTRL_ENABLE, 1U << 0),
        ENTRY(SysTick_CTRL_TICKINT, 1U << 1),
        ENTRY(SysTick_CTRL_CLKSOURCE, 1U << 2),
        ENTRY(SysTick_CTRL_COUNTFLAG, 1U << 16),
        ENTRY(SysTick_LOAD_Msk, 0x00FFFFFFU),
        ENTRY(SCB_ICSR_OFFSET, 0x04U),
        ENTRY(SCB_VTOR_OFFSET, 0x08U),
        ENTRY(SCB_AIRCR_OFFSET, 0x0CU),
        ENTRY(SCB_SHPR_OFFSET, 0x18U),
        ENTRY(SCB_CFSR_OFFSET, 0x28U),
        ENTRY(SCB_HFSR_OFFSET, 0x2CU),
        ENTRY(SCB_MMFAR_OFFSET, 0x34U),
        ENTRY(SCB_BFAR_OFFSET, 0x38U),
        ENTRY(SCB_CPACR_OFFSET, 0x88U),
        ENTRY(SCB_AIRCR_VECTKEY, 0x05FAU << 16),
    });
}

// RM0090 7.3.3: HPRE 0xxx passes SYSCLK on, 1000 to 1111 divide it by 2, 4, 8, 16, 64,
// 128, 256, 512; PPRE 0xx passes HCLK on, 100 to 111 divide it by 2, 4, 8, 16.
TEST(ClockTree, PrescalersDivideAsTheManualSays)
{
    constexpr uint32_t ahbDivisors[16] = {1, 1, 1, 1, 1, 1, 1, 1, 2, 4, 8, 16, 64, 128, 256, 512};
    constexpr uint32_t apbDivisors[8] = {1, 1, 1, 1, 2, 4, 8, 16};
    for (uint32_t hpre = 0; hpre < 16; ++hpre)
        EXPECT_EQ(1U << rcc_ahb_prescaler_shift(hpre), ahbDivisors[hpre]) << "HPRE " << hpre;
    for (uint32_t ppre = 0; ppre < 8; ++ppre)
        EXPECT_EQ(1U << rcc_apb_prescaler_shift(ppre), apbDivisors[ppre]) << "PPRE " << ppre;
}

}  // namespace
