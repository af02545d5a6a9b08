// The power controller's regulator scaling (RM0090 5.4) and the flash interface's
// access control register (RM0090 3.9): plain settings with no timing of their own.
// PWR's clock gate is its row's (chip.h).
#pragma once

#include "emu/peripheral.h"
#include "stm32f405_register_map.h"

namespace emu {

class Pwr : public Peripheral {
public:
    const char* name() const override { return "PWR"; }
    uint32_t read(uint32_t offset) override { return peek(offset); }
    void write(uint32_t offset, uint32_t value, uint32_t byteMask) override;
    uint32_t peek(uint32_t offset) const override;
    void reset() override { cr_ = PWR_CR_VOS; }  // scale 1

private:
    uint32_t cr_ = PWR_CR_VOS;
};

class FlashInterface : public Peripheral {
public:
    const char* name() const override { return "FLASH"; }
    uint32_t read(uint32_t offset) override { return peek(offset); }
    void write(uint32_t offset, uint32_t value, uint32_t byteMask) override;
    uint32_t peek(uint32_t offset) const override;
    void reset() override { acr_ = 0; }

private:
    uint32_t acr_ = 0;
};

}  // namespace emu
