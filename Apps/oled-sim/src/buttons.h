// The board's buttons and switches and a schedule of their levels by frame.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/gpio.h"

namespace oled_sim {

// In label order (sim/board_wiring.h): HMI_BTN_1 to HMI_BTN_5, then HMI_SW_1 to
// HMI_SW_4. The demo's frame loop reads HMI_BTN_2 to HMI_BTN_4 as its previous,
// inverse and next buttons.
enum class Button : uint8_t { Btn1, Previous, Inverse, Next, Btn5, Sw1, Sw2, Sw3, Sw4 };
inline constexpr std::array<Button, 9> allButtons{Button::Btn1, Button::Previous, Button::Inverse,
                                                  Button::Next, Button::Btn5,     Button::Sw1,
                                                  Button::Sw2,  Button::Sw3,      Button::Sw4};
inline constexpr size_t buttonCount = allButtons.size();
constexpr size_t indexOf(Button button) { return static_cast<size_t>(button); }

// A switch is a level: on, it reads low as a pressed button does.
constexpr bool isSwitch(Button button) { return button >= Button::Sw1; }

// The board's label, "HMI_BTN_2".
std::string_view buttonLabel(Button button);
// The name a user knows it by: prev, inverse or next for the demo's three, else the label.
std::string_view buttonName(Button button);
// By label or by the demo's names.
std::optional<Button> buttonByName(std::string_view name);

// Where the button sits on the board (sim/board_wiring.h).
sim::Pin buttonPin(Button button);

// The digit key for each input in the window and the terminal: 1 to 5 the buttons,
// 6 to 9 the switches.
char buttonKey(Button button);
std::optional<Button> buttonOfKey(char key);

// Frames count from 1. A button is pressed (a switch on) in frame F when some entry
// covers F.
class ButtonSchedule {
public:
    struct Entry {
        Button button;
        uint64_t first;
        uint64_t last;
        bool operator==(const Entry&) const = default;
    };

    void add(Entry entry) { entries_.push_back(entry); }
    bool pressed(Button button, uint64_t frame) const;
    const std::vector<Entry>& entries() const { return entries_; }

    // "B@F[,B@F...]": pressed in frame F only.
    void addPresses(std::string_view list);
    // "B@F1-F2[,...]": pressed (a switch on) from frame F1 through F2.
    void addHolds(std::string_view list);

private:
    std::vector<Entry> entries_;
};

}  // namespace oled_sim
