// What an interactive view shows and what it hears back.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "buttons.h"
#include "sim/oled_panel.h"

namespace oled_sim {

// What the views write beside the panel: "HMI_LED_2 prev", and "HMI_BTN_3 inverse down"
// or "HMI_SW_1 on" (the demo's roles only when it runs).
std::string ledLabel(size_t led, bool demo);
std::string inputLine(Button button, bool active, bool demo);

struct PanelState {
    const sim::GlassImage& glass;
    std::array<bool, 4> leds;              // output levels of HMI_LED_1..HMI_LED_4 (PD7..PD4)
    std::array<bool, buttonCount> inputs;  // buttons pressed, switches on (buttons.h order)
    bool demo;                             // the demo runs: its buttons and LEDs have roles
    uint64_t frame;                        // frames finished so far
    uint64_t timeNs;                       // simulated time
    std::string_view screen;               // the screen the frame loop has selected, or the firmware
    bool inverse;                          // the panel's inverse mode
    std::string_view status;               // the latest message for the user, if any
};

// Previous, Inverse and Next are the demo's three buttons (HMI_BTN_2 to HMI_BTN_4);
// the other buttons and the switches have keys of their own.
enum class Key : uint8_t { Previous, Inverse, Next, Save, Quit, Btn1, Btn5, Sw1, Sw2, Sw3, Sw4 };

// The board input a key works, if any; and the key of each input.
std::optional<Button> buttonOf(Key key);
Key keyOf(Button button);
// The key a digit stands for: 1 to 5 the buttons, 6 to 9 the switches.
std::optional<Key> keyOfDigit(char digit);

struct KeyEvent {
    Key key;
    bool down;  // false: released (only views that see key releases send these)
};

class FrontEnd {
public:
    virtual ~FrontEnd() = default;
    virtual void show(const PanelState& state) = 0;
    // The keys since the last call; waits up to `timeout` for the first one.
    virtual std::vector<KeyEvent> poll(std::chrono::milliseconds timeout) = 0;
};

}  // namespace oled_sim
