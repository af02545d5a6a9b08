#include "peripherals/gpio.h"

namespace emu {

namespace {
constexpr uint32_t PINS_Msk = 0xFFFFU;   // a bit per pin in OTYPER, ODR and each half of BSRR
constexpr uint32_t PUPDR_RESERVED = 3U;  // the pull setting 11
// Reset values of ports A and B (RM0090 8.4): the debug pins in their alternate
// function, with their speeds and pulls. Other ports reset to zero.
constexpr uint32_t MODER_RESET_A = 0xA8000000U, MODER_RESET_B = 0x00000280U;
constexpr uint32_t OSPEEDR_RESET_A = 0x0C000000U, OSPEEDR_RESET_B = 0x000000C0U;
constexpr uint32_t PUPDR_RESET_A = 0x64000000U, PUPDR_RESET_B = 0x00000100U;
}  // namespace

GpioModel::GpioModel(char portName, sim::GpioPort& port, const CoreTime& time)
    : portName_(portName), port_(port), time_(time)
{
    name_[4] = portName;
    reset();
}

void GpioModel::reset()
{
    // Reset values of RM0090: the debug pins of ports A and B start in their
    // alternate function. The board's port keeps its own idea of pins never touched.
    moder_ = portName_ == 'A' ? MODER_RESET_A : portName_ == 'B' ? MODER_RESET_B : 0U;
    ospeedr_ = portName_ == 'A' ? OSPEEDR_RESET_A : portName_ == 'B' ? OSPEEDR_RESET_B : 0U;
    pupdr_ = portName_ == 'A' ? PUPDR_RESET_A : portName_ == 'B' ? PUPDR_RESET_B : 0U;
    otyper_ = 0;
    afr_ = {};
}

sim::PinConfig GpioModel::decode(int pin) const
{
    static constexpr sim::PinMode modes[4] = {sim::PinMode::Input, sim::PinMode::Output, sim::PinMode::Alternate,
                                              sim::PinMode::Analog};
    static constexpr sim::PinPull pulls[4] = {sim::PinPull::None, sim::PinPull::Up, sim::PinPull::Down,
                                              sim::PinPull::None};
    sim::PinConfig config;
    config.mode = modes[(moder_ >> (2 * pin)) & 3U];
    config.openDrain = ((otyper_ >> pin) & 1U) != 0;
    config.pull = pulls[(pupdr_ >> (2 * pin)) & 3U];
    config.speed = static_cast<uint8_t>((ospeedr_ >> (2 * pin)) & 3U);
    config.alternate = static_cast<uint8_t>((afr_[static_cast<size_t>(pin / 8)] >> (4 * (pin % 8))) & 0xFU);
    return config;
}

// Hands the pins whose configuration this write changed to the board; pins never
// written keep the board's reset view.
void GpioModel::publishConfig(const std::array<sim::PinConfig, 16>& before)
{
    for (int pin = 0; pin < 16; ++pin) {
        const sim::PinConfig config = decode(pin);
        if (!(config == before[static_cast<size_t>(pin)])) port_.configure(pin, config, time_.nowNs());
    }
}

void GpioModel::writeOdr(uint32_t odr)
{
    for (int pin = 0; pin < 16; ++pin) port_.writeOutput(pin, ((odr >> pin) & 1U) != 0, time_.nowNs());
}

uint32_t GpioModel::peek(uint32_t offset) const
{
    switch (offset) {
    case GPIO_MODER_OFFSET: return moder_;
    case GPIO_OTYPER_OFFSET: return otyper_;
    case GPIO_OSPEEDR_OFFSET: return ospeedr_;
    case GPIO_PUPDR_OFFSET: return pupdr_;
    case GPIO_IDR_OFFSET: return port_.idr();
    case GPIO_ODR_OFFSET: return port_.odr();
    case GPIO_BSRR_OFFSET: return 0;  // BSRR reads as zero
    case GPIO_AFRL_OFFSET: return afr_[0];
    case GPIO_AFRH_OFFSET: return afr_[1];
    default: unmodelled();
    }
}

void GpioModel::write(uint32_t offset, uint32_t value, uint32_t byteMask)
{
    std::array<sim::PinConfig, 16> before;
    for (int pin = 0; pin < 16; ++pin) before[static_cast<size_t>(pin)] = decode(pin);
    switch (offset) {
    case GPIO_MODER_OFFSET: moder_ = merge(moder_, value, byteMask); break;
    case GPIO_OTYPER_OFFSET: otyper_ = merge(otyper_, value, byteMask) & PINS_Msk; break;
    case GPIO_OSPEEDR_OFFSET: ospeedr_ = merge(ospeedr_, value, byteMask); break;
    case GPIO_PUPDR_OFFSET: {
        const uint32_t pupdr = merge(pupdr_, value, byteMask);
        for (int pin = 0; pin < 16; ++pin)
            if (((pupdr >> (2 * pin)) & 3U) == PUPDR_RESERVED)
                throw RegisterFault("reserved pull setting 11 for pin " + std::to_string(pin));
        pupdr_ = pupdr;
        break;
    }
    case GPIO_IDR_OFFSET: return;  // IDR is read-only
    case GPIO_ODR_OFFSET: writeOdr(merge(port_.odr(), value, byteMask) & PINS_Msk); return;
    case GPIO_BSRR_OFFSET: {
        const uint32_t v = value & byteMask;
        const uint32_t set = v & PINS_Msk, clear = (v >> 16) & ~set;  // set wins
        writeOdr((port_.odr() | set) & ~clear);
        return;
    }
    case GPIO_AFRL_OFFSET: afr_[0] = merge(afr_[0], value, byteMask); break;
    case GPIO_AFRH_OFFSET: afr_[1] = merge(afr_[1], value, byteMask); break;
    default: unmodelled();
    }
    publishConfig(before);
}

}  // namespace emu
