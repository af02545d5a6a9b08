// Reset and clock control (RM0090 section 7): oscillator enables with ready flags that
// follow them, the system clock switch (SWS follows SW once the source is ready), the
// bus prescalers, peripheral resets and clock gates. The rig runs the core at the
// 16 MHz of the HSI; a switch to another source or an AHB prescaler other than 1
// stops the run.
#pragma once

#include <functional>
#include <string>

#include "emu/peripheral.h"
#include "stm32f405_register_map.h"

namespace emu {

// A peripheral's clock gate in RCC: its enable bit in its bus's enable register and,
// at the same position, its reset bit in the bus's reset register.
struct ClockGate {
    const char* bus = nullptr;   // "AHB1", "APB1" ...; nullptr: a block no gate holds
    uint32_t enableOffset = 0;   // of the bus's enable register (AHB1ENR ...) in RCC
    uint32_t resetOffset = 0;    // of its reset register (AHB1RSTR ...)
    uint32_t bit = 0;            // the mask of both bits
    const char* name = nullptr;  // their stem: "GPIOB" for GPIOBEN and GPIOBRST
    // "RCC AHB1ENR bit 1 (GPIOBEN)"
    std::string text() const;

    // A gate by its bus (RM0090 7.3.10 to 7.3.14).
    static constexpr ClockGate ahb1(uint32_t bit, const char* name)
    {
        return {"AHB1", RCC_AHB1ENR_OFFSET, RCC_AHB1RSTR_OFFSET, bit, name};
    }
    static constexpr ClockGate apb1(uint32_t bit, const char* name)
    {
        return {"APB1", RCC_APB1ENR_OFFSET, RCC_APB1RSTR_OFFSET, bit, name};
    }
    static constexpr ClockGate apb2(uint32_t bit, const char* name)
    {
        return {"APB2", RCC_APB2ENR_OFFSET, RCC_APB2RSTR_OFFSET, bit, name};
    }
};

class Rcc : public Peripheral {
public:
    static constexpr uint32_t hsiHz = 16'000'000;

    // The peripherals' gates, by name.
    static constexpr ClockGate gpioB = ClockGate::ahb1(RCC_AHB1ENR_GPIOBEN, "GPIOB");
    static constexpr ClockGate gpioD = ClockGate::ahb1(RCC_AHB1ENR_GPIODEN, "GPIOD");
    static constexpr ClockGate i2c1 = ClockGate::apb1(RCC_APB1ENR_I2C1EN, "I2C1");
    static constexpr ClockGate pwr = ClockGate::apb1(RCC_APB1ENR_PWREN, "PWR");

    Rcc() { reset(); }
    const char* name() const override { return "RCC"; }
    uint32_t read(uint32_t offset) override { return peek(offset); }
    void write(uint32_t offset, uint32_t value, uint32_t byteMask) override;
    uint32_t peek(uint32_t offset) const override;
    void reset() override;

    // The enable register that holds the gate's bit, as the model keeps it; nullptr
    // when the gate names none.
    const uint32_t* enableRegister(const ClockGate& gate) const;
    uint32_t pclk1Hz() const;

    // Called with the bits of a reset register (by offset) that software set: the
    // peripherals they reset go to their power-on state.
    using ResetPulse = std::function<void(uint32_t resetOffset, uint32_t bits)>;
    void onResetPulse(ResetPulse pulse) { resetPulse_ = std::move(pulse); }

private:
    // The plain read-write registers, by offset; nullptr for the others.
    uint32_t* slot(uint32_t offset);
    const uint32_t* slot(uint32_t offset) const;
    void update();

    uint32_t cr_ = 0, pllcfgr_ = 0, cfgr_ = 0, cir_ = 0;
    uint32_t ahb1rstr_ = 0, ahb2rstr_ = 0, ahb3rstr_ = 0, apb1rstr_ = 0, apb2rstr_ = 0;
    uint32_t ahb1enr_ = 0, ahb2enr_ = 0, ahb3enr_ = 0, apb1enr_ = 0, apb2enr_ = 0;
    uint32_t bdcr_ = 0, csr_ = 0;
    ResetPulse resetPulse_;
};

}  // namespace emu
