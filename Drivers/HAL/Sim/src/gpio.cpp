// GPIO of the host platform layer: ports A to H of the simulated board.
#include "gpio_ports.h"
#include "layer.h"

namespace hal_sim::detail {

int portIndex(const GPIO_TypeDef* port)
{
    constexpr uintptr_t portStride = GPIOB_BASE - GPIOA_BASE;  // the ports follow each other
    const auto address = reinterpret_cast<uintptr_t>(port);
    if (address < GPIOA_BASE || (address - GPIOA_BASE) % portStride != 0) return -1;
    const auto index = static_cast<int>((address - GPIOA_BASE) / portStride);
    return index < 8 ? index : -1;
}

sim::GpioPort* clockedPort(const GPIO_TypeDef* port)
{
    const int index = portIndex(port);
    // A port without its AHB1 clock ignores writes and reads as zero.
    if (index < 0 || !layer().state.gateEnabled(static_cast<HAL_RCC_GateTypeDef>(index))) return nullptr;
    return &layer().board.gpio.port(static_cast<char>('A' + index));
}

}  // namespace hal_sim::detail

using namespace hal_sim::detail;

namespace {

sim::PinConfig applied(sim::PinConfig pin, const GPIO_InitTypeDef& init)
{
    static const sim::PinMode modes[4] = {sim::PinMode::Input, sim::PinMode::Output, sim::PinMode::Alternate,
                                          sim::PinMode::Analog};
    pin.mode = modes[init.Mode & 0x3U];
    // Output type and speed belong to output and alternate pins, the alternate
    // function to alternate pins; otherwise those registers keep what they held.
    if (pin.mode == sim::PinMode::Output || pin.mode == sim::PinMode::Alternate) {
        pin.openDrain = (init.Mode & 0x10U) != 0;
        pin.speed = static_cast<uint8_t>(init.Speed & 0x3U);
    }
    if (pin.mode == sim::PinMode::Alternate) pin.alternate = static_cast<uint8_t>(init.Alternate & 0xFU);
    if (pin.mode != sim::PinMode::Analog) {
        pin.pull = init.Pull == GPIO_PULLUP     ? sim::PinPull::Up
                   : init.Pull == GPIO_PULLDOWN ? sim::PinPull::Down
                                                : sim::PinPull::None;
    }
    return pin;
}

std::string portName(const GPIO_TypeDef* port)
{
    const int index = portIndex(port);
    return index < 0 ? format("%p", static_cast<const void*>(port))
                     : std::string("GPIO") + static_cast<char>('A' + index);
}

}  // namespace

extern "C" {

void HAL_GPIO_Init(GPIO_TypeDef* GPIOx, GPIO_InitTypeDef* GPIO_Init)
{
    if (GPIO_Init == nullptr) return;
    const GPIO_InitTypeDef& init = *GPIO_Init;
    record(format("HAL_GPIO_Init %s Pin=0x%04X Mode=0x%X Pull=0x%X Speed=0x%X Alternate=0x%X", portName(GPIOx).c_str(),
                  init.Pin, init.Mode, init.Pull, init.Speed, init.Alternate));
    sim::GpioPort* port = clockedPort(GPIOx);
    if (port == nullptr) return;
    for (int pin = 0; pin < 16; ++pin)
        if (init.Pin & (1U << pin)) port->configure(pin, applied(port->config(pin), init), now());
}

GPIO_PinState HAL_GPIO_ReadPin(GPIO_TypeDef* GPIOx, uint16_t GPIO_Pin)
{
    const sim::GpioPort* port = clockedPort(GPIOx);
    return port != nullptr && (port->idr() & GPIO_Pin) != 0 ? GPIO_PIN_SET : GPIO_PIN_RESET;
}

void HAL_GPIO_WritePin(GPIO_TypeDef* GPIOx, uint16_t GPIO_Pin, GPIO_PinState PinState)
{
    sim::GpioPort* port = clockedPort(GPIOx);
    if (port == nullptr) return;
    // One write of BSRR: every pin of the mask changes at the same instant.
    const uint64_t t = now();
    for (int pin = 0; pin < 16; ++pin)
        if (GPIO_Pin & (1U << pin)) port->writeOutput(pin, PinState != GPIO_PIN_RESET, t);
}

}  // extern "C"
