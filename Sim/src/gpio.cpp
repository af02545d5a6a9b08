#include "sim/gpio.h"

#include <stdexcept>

namespace sim {

namespace {
size_t pinIndex(int pin)
{
    if (pin < 0 || pin > 15) throw std::out_of_range("GPIO pin " + std::to_string(pin));
    return static_cast<size_t>(pin);
}
}  // namespace

bool GpioPort::inputLevel(int pin) const
{
    const PinConfig& c = config_[pinIndex(pin)];
    const bool out = outputLevel(pin);
    if (c.mode == PinMode::Analog) return false;  // the input Schmitt trigger is off
    // Push-pull drives both levels; open-drain only pulls low and otherwise lets go.
    if (c.mode == PinMode::Output && (!c.openDrain || !out)) return out;
    const int8_t driven = driven_[static_cast<size_t>(pin)];
    if (driven >= 0) return driven != 0;
    return c.pull != PinPull::Down;  // internal pull-up, or the board's external pull-ups
}

uint16_t GpioPort::idr() const
{
    uint16_t value = 0;
    for (int pin = 0; pin < 16; ++pin)
        if (inputLevel(pin)) value = static_cast<uint16_t>(value | (1U << pin));
    return value;
}

void GpioPort::configure(int pin, const PinConfig& config, uint64_t timeNs)
{
    PinConfig& current = config_[pinIndex(pin)];
    if (current == config) return;
    current = config;
    record(PinEvent{timeNs, name_, static_cast<uint8_t>(pin), PinEvent::Kind::Config, outputLevel(pin), config});
}

void GpioPort::writeOutput(int pin, bool level, uint64_t timeNs)
{
    if (outputLevel(static_cast<int>(pinIndex(pin))) == level) return;
    const auto bit = static_cast<uint16_t>(1U << pin);
    odr_ = static_cast<uint16_t>(level ? (odr_ | bit) : (odr_ & ~bit));
    record(PinEvent{timeNs, name_, static_cast<uint8_t>(pin), PinEvent::Kind::Level, level,
                    config_[static_cast<size_t>(pin)]});
}

void GpioPort::reset()
{
    config_.fill(PinConfig{});
    odr_ = 0;
    driven_.fill(-1);
}

void GpioPort::record(const PinEvent& event)
{
    if (history_ != nullptr) history_->push_back(event);
    if (listener_ != nullptr && *listener_) (*listener_)(event);
}

Gpio::Gpio()
{
    for (size_t i = 0; i < ports_.size(); ++i) {
        ports_[i].name_ = static_cast<char>('A' + i);
        ports_[i].history_ = &history_;
        ports_[i].listener_ = &listener_;
    }
}

GpioPort& Gpio::port(char name)
{
    if (name < 'A' || name > 'H') throw std::out_of_range(std::string("GPIO port ") + name);
    return ports_[static_cast<size_t>(name - 'A')];
}

const GpioPort& Gpio::port(char name) const { return const_cast<Gpio*>(this)->port(name); }

void Gpio::reset()
{
    for (auto& p : ports_) p.reset();
    history_.clear();
}

}  // namespace sim
