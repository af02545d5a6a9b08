// The power controller's regulator scaling (RM0090 5.4) and the flash interface's
// access control register (RM0090 3.9): plain settings with no timing of their own.
#pragma once

#include "emu/peripheral.h"
#include "rcc.h"

namespace emu {

class Pwr : public Peripheral {
public:
    static constexpr uint32_t base = PWR_BASE;
    explicit Pwr(const Rcc& rcc) : rcc_(rcc) {}
    const char* name() const override { return "PWR"; }
    uint32_t read(uint32_t offset) override;
    void write(uint32_t offset, uint32_t value, uint32_t byteMask) override;
    uint32_t peek(uint32_t offset) const override;
    void reset() { cr_ = PWR_CR_VOS; }  // scale 1

private:
    const Rcc& rcc_;
    uint32_t cr_ = PWR_CR_VOS;
};

class FlashInterface : public Peripheral {
public:
    static constexpr uint32_t base = FLASH_R_BASE;
    const char* name() const override { return "FLASH"; }
    uint32_t read(uint32_t offset) override { return peek(offset); }
    void write(uint32_t offset, uint32_t value, uint32_t byteMask) override;
    uint32_t peek(uint32_t offset) const override;
    void reset() { acr_ = 0; }

private:
    uint32_t acr_ = 0;
};

}  // namespace emu
