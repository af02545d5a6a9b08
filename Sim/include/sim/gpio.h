// GPIO ports of the simulated board: pin configuration, output levels, input levels
// driven from outside (buttons), and a time-stamped history of every change.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sim {

// A pin of the chip by port letter and number: PB15 is {'B', 15}.
struct Pin {
    char port;
    int number;
    constexpr uint16_t mask() const { return static_cast<uint16_t>(1U << number); }
    std::string name() const { return std::string{'P', port} + std::to_string(number); }
    bool operator==(const Pin&) const = default;
};

enum class PinMode : uint8_t { Input, Output, Alternate, Analog };
enum class PinPull : uint8_t { None, Up, Down };

struct PinConfig {
    PinMode mode = PinMode::Input;  // reset state of every pin used here
    bool openDrain = false;
    PinPull pull = PinPull::None;
    uint8_t speed = 0;      // 0 low .. 3 very high
    uint8_t alternate = 0;  // alternate function number
    bool operator==(const PinConfig&) const = default;
};

// One entry of the history: a configuration write or an output-level change.
struct PinEvent {
    enum class Kind : uint8_t { Config, Level };
    uint64_t timeNs;
    char port;  // 'A'..'H'
    uint8_t pin;
    Kind kind;
    bool level;        // Level: the new output level (ODR bit)
    PinConfig config;  // Config: the new configuration
};

class GpioPort {
public:
    explicit GpioPort(char name = 'A') : name_(name) {}
    char name() const { return name_; }

    const PinConfig& config(int pin) const { return config_[static_cast<size_t>(pin)]; }
    bool outputLevel(int pin) const { return (odr_ >> pin) & 1U; }
    uint16_t odr() const { return odr_; }

    // What the port reads on the pin (IDR): the output level for output pins,
    // otherwise the level the outside drives, else the pull, else high (the board's
    // buttons have external pull-ups).
    bool inputLevel(int pin) const;
    uint16_t idr() const;

    // Driven by the firmware's platform layer (host) or the register model (emulator).
    // Each recorded only when something changes.
    void configure(int pin, const PinConfig& config, uint64_t timeNs);
    void writeOutput(int pin, bool level, uint64_t timeNs);

    // Driven by the outside world (viewer, test): level on an input pin.
    void driveInput(int pin, bool level) { driven_[static_cast<size_t>(pin)] = level ? 1 : 0; }
    void releaseInput(int pin) { driven_[static_cast<size_t>(pin)] = -1; }

    void reset();

private:
    friend class Gpio;
    void record(const PinEvent& event);

    char name_;
    std::array<PinConfig, 16> config_{};
    uint16_t odr_ = 0;
    std::array<int8_t, 16> driven_{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    std::vector<PinEvent>* history_ = nullptr;
    const std::function<void(const PinEvent&)>* listener_ = nullptr;
};

// Ports A to H (index 0..7) with one shared history.
class Gpio {
public:
    Gpio();
    Gpio(const Gpio&) = delete;
    Gpio& operator=(const Gpio&) = delete;

    GpioPort& port(char name);
    const GpioPort& port(char name) const;
    // The same operations of a port, for one pin named in full.
    const PinConfig& config(Pin pin) const { return port(pin.port).config(pin.number); }
    bool outputLevel(Pin pin) const { return port(pin.port).outputLevel(pin.number); }
    bool inputLevel(Pin pin) const { return port(pin.port).inputLevel(pin.number); }
    void driveInput(Pin pin, bool level) { port(pin.port).driveInput(pin.number, level); }
    void releaseInput(Pin pin) { port(pin.port).releaseInput(pin.number); }
    const std::vector<PinEvent>& history() const { return history_; }
    void clearHistory() { history_.clear(); }
    // Called for every recorded event (the viewer's trace, the LEDs).
    void setListener(std::function<void(const PinEvent&)> listener) { listener_ = std::move(listener); }
    void reset();

private:
    std::array<GpioPort, 8> ports_;
    std::vector<PinEvent> history_;
    std::function<void(const PinEvent&)> listener_;
};

}  // namespace sim
