/* Shared internals of the register-level platform layer: the bounded wait, register
 * field updates and short busy waits. */
#ifndef STM32F4XX_HAL_TARGET_H
#define STM32F4XX_HAL_TARGET_H

#include "stm32f405_registers.h"
#include "stm32f4xx_hal.h"

namespace hal_target {

/* Polls `reg` until its bits under `mask` equal `value`, or more than timeout_ms
 * milliseconds have passed on the tick; true if the condition came. A `value` with
 * bits outside `mask` (see wait_for_any_bit) waits instead until any bit under `mask`
 * is set. The poll count is capped as well, at the number of polls that cannot take
 * less than the time-out: the cap never ends a wait early, but it still ends it when
 * the tick stands still (interrupts masked, tick not started). timeout_ms is one of
 * the layer's own bounds (at most 5000 ms), never HAL_MAX_DELAY. */
bool wait_for_bits(const volatile uint32_t& reg, uint32_t mask, uint32_t value, uint32_t timeout_ms);

/* Polls `reg` until any bit under `mask` is set, bounded as wait_for_bits. */
inline bool wait_for_any_bit(const volatile uint32_t& reg, uint32_t mask, uint32_t timeout_ms)
{
    return wait_for_bits(reg, mask, ~mask, timeout_ms);
}

/* Replaces the field of `reg` that `mask`, shifted left by `shift`, covers with `value`. */
void set_field(volatile uint32_t& reg, uint32_t shift, uint32_t mask, uint32_t value);

/* Busy-waits about `cycles` core cycles (at least that many). */
void spin_cycles(uint32_t cycles);

}  // namespace hal_target

#endif
