#include "power_flash.h"

namespace emu {

namespace {
constexpr uint32_t PWR_CR_WRITABLE = 0x0000C3FFU & ~(1U << 15);  // LPDS .. FPDS, VOS; bit 15 reserved
constexpr uint32_t PWR_CSR_VOSRDY = 1U << 14;
constexpr uint32_t FLASH_ACR_WRITABLE = 0x7U | (1U << 8) | (1U << 9) | (1U << 10);
constexpr uint32_t FLASH_ACR_CACHE_RESETS = (1U << 11) | (1U << 12);  // ICRST, DCRST
}  // namespace

uint32_t Pwr::read(uint32_t offset)
{
    rcc_.requireClock(Rcc::pwr, "PWR");
    return peek(offset);
}

uint32_t Pwr::peek(uint32_t offset) const
{
    switch (offset) {
    case 0x00: return cr_;
    case 0x04: return PWR_CSR_VOSRDY;  // the regulator is always ready at its scale
    default: unmodelled();
    }
}

void Pwr::write(uint32_t offset, uint32_t value, uint32_t byteMask)
{
    rcc_.requireClock(Rcc::pwr, "PWR");
    if (offset != 0x00) unmodelled();
    // CSBF and CWUF (bits 3, 2) are write-1-to-clear of flags that never set here.
    cr_ = merge(cr_, value, byteMask) & PWR_CR_WRITABLE & ~0xCU;
}

uint32_t FlashInterface::peek(uint32_t offset) const
{
    if (offset != 0x00) unmodelled();
    return acr_;
}

void FlashInterface::write(uint32_t offset, uint32_t value, uint32_t byteMask)
{
    if (offset != 0x00) unmodelled();
    const uint32_t next = merge(acr_, value, byteMask);
    // The cache resets act on a disabled cache and read back as written.
    acr_ = next & (FLASH_ACR_WRITABLE | FLASH_ACR_CACHE_RESETS);
}

}  // namespace emu
