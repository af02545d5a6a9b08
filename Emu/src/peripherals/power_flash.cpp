#include "peripherals/power_flash.h"

namespace emu {

namespace {
constexpr uint32_t PWR_CR_WRITABLE = 0x000003FFU | PWR_CR_VOS;  // LPDS .. FPDS, VOS
constexpr uint32_t FLASH_ACR_WRITABLE = FLASH_ACR_LATENCY_Msk | FLASH_ACR_PRFTEN | FLASH_ACR_ICEN | FLASH_ACR_DCEN;
constexpr uint32_t FLASH_ACR_CACHE_RESETS = FLASH_ACR_ICRST | FLASH_ACR_DCRST;
}  // namespace

uint32_t Pwr::peek(uint32_t offset) const
{
    switch (offset) {
    case PWR_CR_OFFSET: return cr_;
    case PWR_CSR_OFFSET: return PWR_CSR_VOSRDY;  // the regulator is always ready at its scale
    default: unmodelled();
    }
}

void Pwr::write(uint32_t offset, uint32_t value, uint32_t byteMask)
{
    if (offset != PWR_CR_OFFSET) unmodelled();
    // CSBF and CWUF are write-1-to-clear of flags that never set here.
    cr_ = merge(cr_, value, byteMask) & PWR_CR_WRITABLE & ~(PWR_CR_CSBF | PWR_CR_CWUF);
}

uint32_t FlashInterface::peek(uint32_t offset) const
{
    if (offset != FLASH_ACR_OFFSET) unmodelled();
    return acr_;
}

void FlashInterface::write(uint32_t offset, uint32_t value, uint32_t byteMask)
{
    if (offset != FLASH_ACR_OFFSET) unmodelled();
    const uint32_t next = merge(acr_, value, byteMask);
    // The cache resets act on a disabled cache and read back as written.
    acr_ = next & (FLASH_ACR_WRITABLE | FLASH_ACR_CACHE_RESETS);
}

}  // namespace emu
