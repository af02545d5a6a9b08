// Reset and clock control (RM0090 section 7): oscillator enables with ready flags that
// follow them, the system clock switch (SWS follows SW once the source is ready), the
// bus prescalers, peripheral resets and clock gates. The rig runs the core at the
// 16 MHz of the HSI; a switch to another source or an AHB prescaler other than 1
// stops the run.
#pragma once

#include <functional>

#include "emu/peripheral.h"
#include "stm32f405_register_map.h"

namespace emu {

class Rcc : public Peripheral {
public:
    static constexpr uint32_t base = RCC_BASE;
    static constexpr uint32_t hsiHz = 16'000'000;

    // Gates, by register offset and bit.
    struct Gate {
        uint32_t offset;
        uint32_t bit;      // the enable bit's mask
        const char* text;  // "RCC AHB1ENR bit 1 (GPIOBEN)"
    };
    static constexpr Gate gpioB{RCC_AHB1ENR_OFFSET, RCC_AHB1ENR_GPIOBEN, "RCC AHB1ENR bit 1 (GPIOBEN)"};
    static constexpr Gate gpioD{RCC_AHB1ENR_OFFSET, RCC_AHB1ENR_GPIODEN, "RCC AHB1ENR bit 3 (GPIODEN)"};
    static constexpr Gate i2c1{RCC_APB1ENR_OFFSET, RCC_APB1ENR_I2C1EN, "RCC APB1ENR bit 21 (I2C1EN)"};
    static constexpr Gate pwr{RCC_APB1ENR_OFFSET, RCC_APB1ENR_PWREN, "RCC APB1ENR bit 28 (PWREN)"};

    Rcc() { reset(); }
    const char* name() const override { return "RCC"; }
    uint32_t read(uint32_t offset) override { return peek(offset); }
    void write(uint32_t offset, uint32_t value, uint32_t byteMask) override;
    uint32_t peek(uint32_t offset) const override;
    void reset();

    bool enabled(const Gate& gate) const;
    // Throws RegisterFault naming the gate when its clock is off.
    void requireClock(const Gate& gate, const char* peripheral) const;
    uint32_t pclk1Hz() const;

    // Called when software pulses I2C1RST in APB1RSTR.
    void onI2c1Reset(std::function<void()> reset) { i2c1Reset_ = std::move(reset); }

private:
    // The plain read-write registers, by offset; nullptr for the others.
    uint32_t* slot(uint32_t offset);
    const uint32_t* slot(uint32_t offset) const;
    void update();

    uint32_t cr_ = 0, pllcfgr_ = 0, cfgr_ = 0, cir_ = 0;
    uint32_t ahb1rstr_ = 0, ahb2rstr_ = 0, ahb3rstr_ = 0, apb1rstr_ = 0, apb2rstr_ = 0;
    uint32_t ahb1enr_ = 0, ahb2enr_ = 0, ahb3enr_ = 0, apb1enr_ = 0, apb2enr_ = 0;
    uint32_t bdcr_ = 0, csr_ = 0;
    std::function<void()> i2c1Reset_;
};

}  // namespace emu
