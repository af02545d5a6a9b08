#include "peripherals/bit_band.h"

#include <bit>

namespace emu {

namespace {
// The byte and the bit within it that a word of the alias stands for.
struct BitAt {
    uint32_t byte;
    uint32_t bit;
};
constexpr BitAt bitAt(uint32_t offset)
{
    const uint32_t word = offset / SramBitBand::BYTES_PER_WORD;
    return {word / SramBitBand::WORDS_PER_BYTE, word % SramBitBand::WORDS_PER_BYTE};
}
}  // namespace

uint32_t SramBitBand::peek(uint32_t offset) const
{
    const BitAt at = bitAt(offset);
    return (sram_[at.byte] >> at.bit) & 1U;
}

void SramBitBand::write(uint32_t offset, uint32_t value, uint32_t byteMask)
{
    // Bit 0 of what was written: the lowest byte lane of the access.
    const uint32_t written = (value & byteMask) >> std::countr_zero(byteMask);
    const BitAt at = bitAt(offset);
    const auto mask = static_cast<uint8_t>(1U << at.bit);
    sram_[at.byte] = (written & 1U) != 0 ? sram_[at.byte] | mask : sram_[at.byte] & ~mask;
}

}  // namespace emu
