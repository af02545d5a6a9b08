/* Shared internals of the register-level platform layer: bounded waits and the
 * Cortex-M4 helpers that the tick and the clock set-up use. */
#ifndef STM32F4XX_HAL_TARGET_H
#define STM32F4XX_HAL_TARGET_H

#include "stm32f405_registers.h"
#include "stm32f4xx_hal.h"

namespace hal_target {

/* Every poll of a wait loop reads a register and the tick and branches: at least
 * this many core cycles, whatever the compiler makes of it. */
inline constexpr uint32_t MIN_POLL_CYCLES = 4U;

/* Polls ready() until it holds or more than timeout_ms milliseconds have passed on
 * the tick. The poll count is capped as well, at the number of polls that cannot
 * take less than the time-out: the cap never ends a wait early, but it still ends it
 * when the tick stands still (interrupts masked, tick not started). timeout_ms is
 * one of the layer's own bounds (at most 5000 ms), never HAL_MAX_DELAY. */
template <typename Ready>
bool wait_until(Ready ready, uint32_t timeout_ms)
{
    const uint32_t start = HAL_GetTick();
    const uint32_t polls_per_ms = SystemCoreClock / 1000U / MIN_POLL_CYCLES + 1U;
    uint32_t polls_left = polls_per_ms * (timeout_ms + 1U);
    while (!ready()) {
        if (HAL_GetTick() - start > timeout_ms || --polls_left == 0U) {
            return ready();
        }
    }
    return true;
}

/* Replaces the `width`-bit field of pin `pin` in a GPIO register holding one field
 * per pin (MODER, OTYPER, OSPEEDR, PUPDR, AFR). */
inline void set_pin_field(volatile uint32_t &reg, uint32_t pin, uint32_t width, uint32_t value)
{
    const uint32_t shift = pin * width;
    const uint32_t mask = ((1U << width) - 1U) << shift;
    reg = (reg & ~mask) | ((value << shift) & mask);
}

inline uint32_t pin_field(uint32_t reg, uint32_t pin, uint32_t width)
{
    return (reg >> (pin * width)) & ((1U << width) - 1U);
}

/* Busy-waits about `cycles` core cycles (at least that many). */
void spin_cycles(uint32_t cycles);

/* Arms SysTick to interrupt every `ticks` core cycles; false if it does not fit the
 * 24-bit reload register. */
bool systick_config(uint32_t ticks);

/* Sets the priority of a system handler (exception 4..15) under the current
 * priority grouping, with sub-priority 0. */
void set_system_handler_priority(uint32_t exception, uint32_t preempt_priority);

} // namespace hal_target

#endif
