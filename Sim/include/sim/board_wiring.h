// How the demo board is wired: the pin of the STM32F405 behind each button, switch
// and LED, the pins and alternate function of the display bus, and the panel's bus
// address. Host-side code (the platform layer, the simulated board, the emulator's
// models, the viewer, the soak and the tests) takes the wiring from here alone; a
// test holds it to the board support's pin labels (Core/Board/Inc/main.h).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "sim/gpio.h"

namespace sim::wiring {

// The three buttons the frame loop reads. A released button reads high (pull-ups on
// the board); a press pulls its pin low.
inline constexpr Pin previousButton{'B', 15};  // HMI_BTN_2
inline constexpr Pin inverseButton{'B', 14};   // HMI_BTN_3
inline constexpr Pin nextButton{'B', 13};      // HMI_BTN_4
constexpr bool buttonLevel(bool pressed) { return !pressed; }

// The LED that shows each of those buttons' level, and the fourth, which stays low.
inline constexpr Pin previousLed{'D', 6};  // HMI_LED_2
inline constexpr Pin inverseLed{'D', 5};   // HMI_LED_3
inline constexpr Pin nextLed{'D', 4};      // HMI_LED_4
inline constexpr Pin unusedLed{'D', 7};    // HMI_LED_1

// The display bus: I2C1 on PB6 and PB7, open-drain alternate function 4, with the
// panel's SSD1306 at 7-bit address 0x3C (its SA0 pin tied low).
inline constexpr Pin i2cScl{'B', 6};
inline constexpr Pin i2cSda{'B', 7};
// The platform layer and the emulator's I2C model watch both lines on one port.
static_assert(i2cScl.port == i2cSda.port);
inline constexpr uint8_t i2cAlternateFunction = 4;
inline constexpr uint8_t panelAddress = 0x3C;

// The pin map by the firmware's labels.
struct LabelledPin {
    std::string_view label;
    Pin pin;
};

// The five push-buttons and four switches, in label order: inputs without pulls.
inline constexpr std::array<LabelledPin, 9> inputs{{
    {"HMI_BTN_1", {'D', 8}},
    {"HMI_BTN_2", previousButton},
    {"HMI_BTN_3", inverseButton},
    {"HMI_BTN_4", nextButton},
    {"HMI_BTN_5", {'B', 12}},
    {"HMI_SW_1", {'D', 12}},
    {"HMI_SW_2", {'D', 11}},
    {"HMI_SW_3", {'D', 10}},
    {"HMI_SW_4", {'D', 9}},
}};

// The four LEDs in label order (LED1 to LED4): push-pull outputs, lit while high.
inline constexpr std::array<LabelledPin, 4> leds{{
    {"HMI_LED_1", unusedLed},
    {"HMI_LED_2", previousLed},
    {"HMI_LED_3", inverseLed},
    {"HMI_LED_4", nextLed},
}};

// The LED on `pin`, or nullptr.
constexpr const LabelledPin* findLed(Pin pin)
{
    for (const LabelledPin& led : leds)
        if (led.pin == pin) return &led;
    return nullptr;
}

}  // namespace sim::wiring
