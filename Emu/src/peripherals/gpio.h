// A GPIO port's registers (RM0090 8.4) over a port of the simulated board: mode,
// output type, speed, pull and alternate function are decoded per pin and handed to
// sim::GpioPort::configure when a pin's configuration changes; ODR and BSRR drive the
// output levels; IDR reads what the board's port sees. LCKR is not modelled. The
// clock gate is the row's (chip.h).
#pragma once

#include <array>

#include "emu/peripheral.h"
#include "sim/gpio.h"
#include "stm32f405_register_map.h"

namespace emu {

class GpioModel : public Peripheral {
public:
    GpioModel(char portName, sim::GpioPort& port, const CoreTime& time);
    const char* name() const override { return name_; }
    uint32_t read(uint32_t offset) override { return peek(offset); }
    void write(uint32_t offset, uint32_t value, uint32_t byteMask) override;
    uint32_t peek(uint32_t offset) const override;
    void reset() override;

private:
    sim::PinConfig decode(int pin) const;
    void publishConfig(const std::array<sim::PinConfig, 16>& before);
    void writeOdr(uint32_t odr);

    char name_[6] = "GPIOx";
    char portName_;
    sim::GpioPort& port_;
    const CoreTime& time_;
    uint32_t moder_ = 0, otyper_ = 0, ospeedr_ = 0, pupdr_ = 0;
    std::array<uint32_t, 2> afr_{};
};

}  // namespace emu
