#include "rcc.h"

#include <utility>

namespace emu {

namespace {
constexpr uint32_t HSION = 1U << 0, HSIRDY = 1U << 1, HSEON = 1U << 16, HSERDY = 1U << 17;
constexpr uint32_t PLLON = 1U << 24, PLLRDY = 1U << 25, PLLI2SON = 1U << 26, PLLI2SRDY = 1U << 27;
constexpr uint32_t CR_WRITABLE = 0x000000F9U | HSEON | (1U << 18) | (1U << 19) | PLLON | PLLI2SON;
constexpr uint32_t LSEON = 1U << 0, LSERDY = 1U << 1, LSION = 1U << 0, LSIRDY = 1U << 1;
constexpr uint32_t I2C1RST = 1U << 21, RMVF = 1U << 24;
constexpr uint32_t AHB_PRESCALER_SHIFT[16] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 6, 7, 8, 9};
constexpr uint32_t APB_PRESCALER_SHIFT[8] = {0, 0, 0, 0, 1, 2, 3, 4};
}  // namespace

void Rcc::reset()
{
    cr_ = 0x00000083;  // HSI on and ready, trimming 16
    pllcfgr_ = 0x24003010;
    cfgr_ = cir_ = 0;
    ahb1rstr_ = ahb2rstr_ = ahb3rstr_ = apb1rstr_ = apb2rstr_ = 0;
    ahb1enr_ = 0x00100000;  // CCM data RAM clock
    ahb2enr_ = ahb3enr_ = apb1enr_ = apb2enr_ = 0;
    bdcr_ = 0;
    csr_ = 0x0E000000;  // reset flags of a power-on reset
}

uint32_t* Rcc::slot(uint32_t offset) { return const_cast<uint32_t*>(std::as_const(*this).slot(offset)); }

const uint32_t* Rcc::slot(uint32_t offset) const
{
    switch (offset) {
    case 0x04: return &pllcfgr_;
    case 0x0C: return &cir_;
    case 0x10: return &ahb1rstr_;
    case 0x14: return &ahb2rstr_;
    case 0x18: return &ahb3rstr_;
    case 0x20: return &apb1rstr_;
    case 0x24: return &apb2rstr_;
    case 0x30: return &ahb1enr_;
    case 0x34: return &ahb2enr_;
    case 0x38: return &ahb3enr_;
    case 0x40: return &apb1enr_;
    case 0x44: return &apb2enr_;
    default: return nullptr;
    }
}

uint32_t Rcc::peek(uint32_t offset) const
{
    switch (offset) {
    case 0x00: return cr_;
    case 0x08: return cfgr_;
    case 0x70: return bdcr_;
    case 0x74: return csr_;
    default: break;
    }
    if (const uint32_t* reg = slot(offset)) return *reg;
    unmodelled();
}

void Rcc::write(uint32_t offset, uint32_t value, uint32_t byteMask)
{
    switch (offset) {
    case 0x00:
        cr_ = (cr_ & ~(CR_WRITABLE & byteMask)) | (value & CR_WRITABLE & byteMask);
        if ((cfgr_ & 0xCU) == 0) cr_ |= HSION;  // the HSI stays on while it clocks the system
        break;
    case 0x08: {
        const uint32_t next = merge(cfgr_, value, byteMask);
        if ((next & 0x3U) != 0)
            throw RegisterFault("system clock switch away from the HSI: the rig runs the core at 16 MHz only");
        if (((next >> 4) & 0xFU) >= 8)
            throw RegisterFault("AHB prescaler other than 1: the rig runs the core at 16 MHz only");
        cfgr_ = (next & ~0xCU) | (cfgr_ & 0xCU);  // SWS is read-only
        break;
    }
    case 0x70: bdcr_ = merge(bdcr_, value, byteMask) & ~LSERDY; break;
    case 0x74:
        csr_ = (csr_ & ~LSION) | (merge(csr_, value, byteMask) & LSION);
        if ((value & byteMask & RMVF) != 0) csr_ &= 0x00FFFFFFU;  // RMVF clears the reset flags
        break;
    default: {
        uint32_t* reg = slot(offset);
        if (reg == nullptr) unmodelled();
        const uint32_t before = *reg;
        *reg = merge(*reg, value, byteMask);
        if (reg == &apb1rstr_ && (before & I2C1RST) == 0 && (*reg & I2C1RST) != 0 && i2c1Reset_) i2c1Reset_();
        break;
    }
    }
    update();
}

void Rcc::update()
{
    // Oscillators are ready as soon as they are on (and off at once).
    const auto follow = [](uint32_t& reg, uint32_t on, uint32_t ready) {
        reg = (reg & on) != 0 ? reg | ready : reg & ~ready;
    };
    follow(cr_, HSION, HSIRDY);
    follow(cr_, HSEON, HSERDY);
    follow(cr_, PLLON, PLLRDY);
    follow(cr_, PLLI2SON, PLLI2SRDY);
    follow(bdcr_, LSEON, LSERDY);
    follow(csr_, LSION, LSIRDY);
    // The switch completes when its source is ready (only the HSI is accepted).
    if ((cfgr_ & 0x3U) == 0 && (cr_ & HSIRDY) != 0) cfgr_ &= ~0xCU;
}

bool Rcc::enabled(const Gate& gate) const { return (peek(gate.offset) >> gate.bit) & 1U; }

void Rcc::requireClock(const Gate& gate, const char* peripheral) const
{
    if (!enabled(gate))
        throw RegisterFault(std::string(peripheral) + " accessed while its clock is off (" + gate.text + ")");
}

uint32_t Rcc::pclk1Hz() const
{
    const uint32_t hclk = hsiHz >> AHB_PRESCALER_SHIFT[(cfgr_ >> 4) & 0xFU];
    return hclk >> APB_PRESCALER_SHIFT[(cfgr_ >> 10) & 0x7U];
}

}  // namespace emu
