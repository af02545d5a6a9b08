/* The bus prescalers of the clock tree (RM0090 7.3.3, RCC CFGR): by how many bits
 * each divides the clock it is given, by the value of its field. HCLK is SYSCLK
 * divided by HPRE (1, 2, 4 ... 512, no 32); PCLK1 and PCLK2 are HCLK divided by PPRE1
 * and PPRE2 (1, 2, 4, 8, 16). A PPRE field reads as HPRE's values 4 to 11 do, so one
 * table serves both. Constant tables for the chip layer, the host platform and the
 * emulator's RCC, folded where the field is known at compile time. */
#ifndef STM32F405_CLOCK_TREE_H
#define STM32F405_CLOCK_TREE_H

#include <stdint.h>

#include "stm32f405_register_map.h"

/* Right shifts of HCLK's input by HPRE's value. */
static constexpr uint8_t RCC_PRESCALER_SHIFT[16] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 6, 7, 8, 9};
/* Where the PPRE values begin in the table. */
static constexpr uint32_t RCC_APB_PRESCALER_OFFSET = 4U;

/* The right shift of the AHB prescaler for HPRE's field value (0 to 15). */
constexpr uint32_t rcc_ahb_prescaler_shift(uint32_t hpre) { return RCC_PRESCALER_SHIFT[hpre]; }

/* The right shift of an APB prescaler for its PPRE field value (0 to 7). */
constexpr uint32_t rcc_apb_prescaler_shift(uint32_t ppre)
{
    return RCC_PRESCALER_SHIFT[ppre + RCC_APB_PRESCALER_OFFSET];
}

static_assert(rcc_ahb_prescaler_shift(RCC_CFGR_HPRE_DIV2 - 1U) == 0U &&
                  rcc_ahb_prescaler_shift(RCC_CFGR_HPRE_DIV2) == 1U,
              "HPRE divides from its value 8 on");
static_assert(rcc_apb_prescaler_shift(3U) == 0U && rcc_apb_prescaler_shift(7U) == 4U,
              "PPRE divides from its value 4 on, by 16 at most");

#endif
