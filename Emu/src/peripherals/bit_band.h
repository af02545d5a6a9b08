// The bit-band alias of the SRAM (Cortex-M4 generic user guide 2.2.5): every word of the
// alias region stands for one bit of the SRAM. A read gives the bit (0 or 1), a write
// sets it to bit 0 of the value written, in any access size. The chip's 32 MiB alias
// covers 1 MiB; only the words for this chip's 128 KiB of SRAM lead anywhere. The
// core's own: the machine maps it with the chip's table.
#pragma once

#include <cstdint>
#include <span>

#include "emu/peripheral.h"

namespace emu {

class SramBitBand : public Peripheral {
public:
    static constexpr uint32_t base = 0x22000000;
    static constexpr uint32_t WORDS_PER_BYTE = 8, BYTES_PER_WORD = 4;

    // The alias of `sram`, which starts at the SRAM's base.
    explicit SramBitBand(std::span<uint8_t> sram) : sram_(sram) {}
    uint32_t size() const { return static_cast<uint32_t>(sram_.size()) * WORDS_PER_BYTE * BYTES_PER_WORD; }

    const char* name() const override { return "SRAM bit-band alias"; }
    uint32_t read(uint32_t offset) override { return peek(offset); }
    void write(uint32_t offset, uint32_t value, uint32_t byteMask) override;
    uint32_t peek(uint32_t offset) const override;
    void reset() override {}  // the SRAM keeps its contents

private:
    std::span<uint8_t> sram_;
};

}  // namespace emu
