// The three buttons of the frame loop and a schedule of their levels by frame.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/gpio.h"

namespace oled_sim {

enum class Button : uint8_t { Previous, Inverse, Next };
inline constexpr std::array<Button, 3> allButtons{Button::Previous, Button::Inverse, Button::Next};

// Name on the command line: prev, inverse, next.
std::string_view buttonName(Button button);
std::optional<Button> buttonByName(std::string_view name);

// Where the button sits on the board (sim/board_wiring.h).
sim::Pin buttonPin(Button button);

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
