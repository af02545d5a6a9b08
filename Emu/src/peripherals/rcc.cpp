#include "peripherals/rcc.h"

#include <bit>
#include <utility>

#include "stm32f405_clock_tree.h"

namespace emu {

namespace {
constexpr uint32_t CR_WRITABLE =
    RCC_CR_HSION | RCC_CR_HSITRIM_Msk | RCC_CR_HSEON | RCC_CR_HSEBYP | RCC_CR_CSSON | RCC_CR_PLLON | RCC_CR_PLLI2SON;
// Reset values (RM0090 7.3).
constexpr uint32_t CR_RESET =
    RCC_CR_HSION | RCC_CR_HSIRDY | 16U << RCC_CR_HSITRIM_Pos;  // HSI on and ready, trimming 16
constexpr uint32_t PLLCFGR_RESET = 0x24003010U;
constexpr uint32_t CSR_RESET = 0x0E000000U;  // the reset flags of a power-on reset: BORRSTF, PINRSTF, PORRSTF

bool isResetRegister(uint32_t offset)
{
    switch (offset) {
    case RCC_AHB1RSTR_OFFSET:
    case RCC_AHB2RSTR_OFFSET:
    case RCC_AHB3RSTR_OFFSET:
    case RCC_APB1RSTR_OFFSET:
    case RCC_APB2RSTR_OFFSET: return true;
    default: return false;
    }
}
}  // namespace

void Rcc::reset()
{
    cr_ = CR_RESET;
    pllcfgr_ = PLLCFGR_RESET;
    cfgr_ = cir_ = 0;
    ahb1rstr_ = ahb2rstr_ = ahb3rstr_ = apb1rstr_ = apb2rstr_ = 0;
    ahb1enr_ = RCC_AHB1ENR_CCMDATARAMEN;
    ahb2enr_ = ahb3enr_ = apb1enr_ = apb2enr_ = 0;
    bdcr_ = 0;
    csr_ = CSR_RESET;
}

uint32_t* Rcc::slot(uint32_t offset) { return const_cast<uint32_t*>(std::as_const(*this).slot(offset)); }

const uint32_t* Rcc::slot(uint32_t offset) const
{
    switch (offset) {
    case RCC_PLLCFGR_OFFSET: return &pllcfgr_;
    case RCC_CIR_OFFSET: return &cir_;
    case RCC_AHB1RSTR_OFFSET: return &ahb1rstr_;
    case RCC_AHB2RSTR_OFFSET: return &ahb2rstr_;
    case RCC_AHB3RSTR_OFFSET: return &ahb3rstr_;
    case RCC_APB1RSTR_OFFSET: return &apb1rstr_;
    case RCC_APB2RSTR_OFFSET: return &apb2rstr_;
    case RCC_AHB1ENR_OFFSET: return &ahb1enr_;
    case RCC_AHB2ENR_OFFSET: return &ahb2enr_;
    case RCC_AHB3ENR_OFFSET: return &ahb3enr_;
    case RCC_APB1ENR_OFFSET: return &apb1enr_;
    case RCC_APB2ENR_OFFSET: return &apb2enr_;
    default: return nullptr;
    }
}

uint32_t Rcc::peek(uint32_t offset) const
{
    switch (offset) {
    case RCC_CR_OFFSET: return cr_;
    case RCC_CFGR_OFFSET: return cfgr_;
    case RCC_BDCR_OFFSET: return bdcr_;
    case RCC_CSR_OFFSET: return csr_;
    default: break;
    }
    if (const uint32_t* reg = slot(offset)) return *reg;
    unmodelled();
}

void Rcc::write(uint32_t offset, uint32_t value, uint32_t byteMask)
{
    switch (offset) {
    case RCC_CR_OFFSET:
        cr_ = (cr_ & ~(CR_WRITABLE & byteMask)) | (value & CR_WRITABLE & byteMask);
        if ((cfgr_ & RCC_CFGR_SWS_Msk) == 0) cr_ |= RCC_CR_HSION;  // the HSI stays on while it clocks the system
        break;
    case RCC_CFGR_OFFSET: {
        const uint32_t next = merge(cfgr_, value, byteMask);
        if ((next & RCC_CFGR_SW_Msk) != RCC_CFGR_SW_HSI)
            throw RegisterFault("system clock switch away from the HSI: the rig runs the core at 16 MHz only");
        if (((next & RCC_CFGR_HPRE_Msk) >> RCC_CFGR_HPRE_Pos) >= RCC_CFGR_HPRE_DIV2)
            throw RegisterFault("AHB prescaler other than 1: the rig runs the core at 16 MHz only");
        cfgr_ = (next & ~RCC_CFGR_SWS_Msk) | (cfgr_ & RCC_CFGR_SWS_Msk);  // SWS is read-only
        break;
    }
    case RCC_BDCR_OFFSET: bdcr_ = merge(bdcr_, value, byteMask) & ~RCC_BDCR_LSERDY; break;
    case RCC_CSR_OFFSET:
        csr_ = (csr_ & ~RCC_CSR_LSION) | (merge(csr_, value, byteMask) & RCC_CSR_LSION);
        if ((value & byteMask & RCC_CSR_RMVF) != 0) csr_ &= ~RCC_CSR_RESET_FLAGS_Msk;  // RMVF clears the reset flags
        break;
    default: {
        uint32_t* reg = slot(offset);
        if (reg == nullptr) unmodelled();
        const uint32_t before = *reg;
        *reg = merge(*reg, value, byteMask);
        const uint32_t raised = *reg & ~before;
        if (raised != 0 && isResetRegister(offset) && resetPulse_) resetPulse_(offset, raised);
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
    follow(cr_, RCC_CR_HSION, RCC_CR_HSIRDY);
    follow(cr_, RCC_CR_HSEON, RCC_CR_HSERDY);
    follow(cr_, RCC_CR_PLLON, RCC_CR_PLLRDY);
    follow(cr_, RCC_CR_PLLI2SON, RCC_CR_PLLI2SRDY);
    follow(bdcr_, RCC_BDCR_LSEON, RCC_BDCR_LSERDY);
    follow(csr_, RCC_CSR_LSION, RCC_CSR_LSIRDY);
    // The switch completes when its source is ready (only the HSI is accepted).
    if ((cfgr_ & RCC_CFGR_SW_Msk) == RCC_CFGR_SW_HSI && (cr_ & RCC_CR_HSIRDY) != 0) cfgr_ &= ~RCC_CFGR_SWS_Msk;
}

const uint32_t* Rcc::enableRegister(const ClockGate& gate) const
{
    switch (gate.enableOffset) {
    case RCC_AHB1ENR_OFFSET:
    case RCC_AHB2ENR_OFFSET:
    case RCC_AHB3ENR_OFFSET:
    case RCC_APB1ENR_OFFSET:
    case RCC_APB2ENR_OFFSET: return slot(gate.enableOffset);
    default: return nullptr;
    }
}

uint32_t Rcc::pclk1Hz() const
{
    const uint32_t hclk = hsiHz >> rcc_ahb_prescaler_shift((cfgr_ & RCC_CFGR_HPRE_Msk) >> RCC_CFGR_HPRE_Pos);
    return hclk >> rcc_apb_prescaler_shift((cfgr_ & RCC_CFGR_PPRE1_Msk) >> RCC_CFGR_PPRE1_Pos);
}

std::string ClockGate::text() const
{
    return std::string("RCC ") + bus + "ENR bit " + std::to_string(std::countr_zero(bit)) + " (" + name + "EN)";
}

}  // namespace emu
