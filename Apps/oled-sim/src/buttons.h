// The three buttons of the frame loop and a schedule of their levels by frame.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace oled_sim {

enum class Button : uint8_t { Previous, Inverse, Next };
inline constexpr std::array<Button, 3> allButtons{Button::Previous, Button::Inverse, Button::Next};

// Name on the command line: prev, inverse, next.
std::string_view buttonName(Button button);
std::optional<Button> buttonByName(std::string_view name);

// Where the button sits on the board: port B, pulled high, low while pressed.
struct ButtonPin {
    char port;
    uint8_t pin;
};
ButtonPin buttonPin(Button button);

// The LEDs D7..D4 (HMI_LED_1..4), in that order.
struct LedPin {
    char port;
    uint8_t pin;
    const char* label;
};
inline constexpr std::array<LedPin, 4> ledPins{LedPin{'D', 7, "LED1"}, LedPin{'D', 6, "LED2"}, LedPin{'D', 5, "LED3"},
                                               LedPin{'D', 4, "LED4"}};

// Frames count from 1. A button is pressed in frame F when some entry covers F.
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
    // "B@F1-F2[,...]": pressed from frame F1 through F2.
    void addHolds(std::string_view list);

private:
    std::vector<Entry> entries_;
};

}  // namespace oled_sim
