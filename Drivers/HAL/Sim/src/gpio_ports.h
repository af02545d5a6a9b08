// The GPIO ports of the simulated board behind the chip's port addresses.
#pragma once

#include "sim/gpio.h"
#include "stm32f4xx_hal.h"

namespace hal_sim::detail {

// 0 for GPIOA .. 7 for GPIOH; -1 for any other address.
int portIndex(const GPIO_TypeDef* port);

// The port, or null while its clock is off (or for an unknown address).
sim::GpioPort* clockedPort(const GPIO_TypeDef* port);

}  // namespace hal_sim::detail
