#include "gpio_model.h"

namespace emu {

GpioModel::GpioModel(char portName, sim::GpioPort& port, const Rcc& rcc, const Rcc::Gate& gate, const CoreTime& time)
    : portName_(portName), port_(port), rcc_(rcc), gate_(gate), time_(time)
{
    name_[4] = portName;
    reset();
}

void GpioModel::reset()
{
    // Reset values of RM0090: the debug pins of ports A and B start in their
    // alternate function. The board's port keeps its own idea of pins never touched.
    moder_ = portName_ == 'A' ? 0xA8000000U : portName_ == 'B' ? 0x00000280U : 0U;
    ospeedr_ = portName_ == 'A' ? 0x0C000000U : portName_ == 'B' ? 0x000000C0U : 0U;
    pupdr_ = portName_ == 'A' ? 0x64000000U : portName_ == 'B' ? 0x00000100U : 0U;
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
    case 0x00: return moder_;
    case 0x04: return otyper_;
    case 0x08: return ospeedr_;
    case 0x0C: return pupdr_;
    case 0x10: return port_.idr();
    case 0x14: return port_.odr();
    case 0x18: return 0;  // BSRR reads as zero
    case 0x20: return afr_[0];
    case 0x24: return afr_[1];
    default: unmodelled();
    }
}

uint32_t GpioModel::read(uint32_t offset)
{
    rcc_.requireClock(gate_, name_);
    return peek(offset);
}

void GpioModel::write(uint32_t offset, uint32_t value, uint32_t byteMask)
{
    rcc_.requireClock(gate_, name_);
    std::array<sim::PinConfig, 16> before;
    for (int pin = 0; pin < 16; ++pin) before[static_cast<size_t>(pin)] = decode(pin);
    switch (offset) {
    case 0x00: moder_ = merge(moder_, value, byteMask); break;
    case 0x04: otyper_ = merge(otyper_, value, byteMask) & 0xFFFFU; break;
    case 0x08: ospeedr_ = merge(ospeedr_, value, byteMask); break;
    case 0x0C: {
        const uint32_t pupdr = merge(pupdr_, value, byteMask);
        for (int pin = 0; pin < 16; ++pin)
            if (((pupdr >> (2 * pin)) & 3U) == 3U)
                throw RegisterFault("reserved pull setting 11 for pin " + std::to_string(pin));
        pupdr_ = pupdr;
        break;
    }
    case 0x10: return;  // IDR is read-only
    case 0x14: writeOdr(merge(port_.odr(), value, byteMask) & 0xFFFFU); return;
    case 0x18: {
        const uint32_t v = value & byteMask;
        const uint32_t set = v & 0xFFFFU, clear = (v >> 16) & ~set;  // set wins
        writeOdr((port_.odr() | set) & ~clear);
        return;
    }
    case 0x20: afr_[0] = merge(afr_[0], value, byteMask); break;
    case 0x24: afr_[1] = merge(afr_[1], value, byteMask); break;
    default: unmodelled();
    }
    publishConfig(before);
}

}  // namespace emu
