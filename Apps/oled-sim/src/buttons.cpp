#include "buttons.h"

#include <charconv>
#include <stdexcept>

#include "front_end.h"
#include "sim/board_wiring.h"

namespace oled_sim {

namespace {

static_assert(allButtons.size() == sim::wiring::inputs.size(), "one Button per input of the board");

// Keys of the inputs, in label order.
constexpr std::array<Key, buttonCount> inputKeys{Key::Btn1, Key::Previous, Key::Inverse, Key::Next, Key::Btn5,
                                                 Key::Sw1,  Key::Sw2,      Key::Sw3,     Key::Sw4};

// The demo's names for its three buttons.
constexpr std::array<std::pair<Button, std::string_view>, 3> demoNames{
    {{Button::Previous, "prev"}, {Button::Inverse, "inverse"}, {Button::Next, "next"}}};

uint64_t parseFrame(std::string_view text, std::string_view item)
{
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) {
        throw std::invalid_argument("bad frame number in '" + std::string(item) + "'");
    }
    if (value == 0) {
        throw std::invalid_argument("frames count from 1 in '" + std::string(item) + "'");
    }
    return value;
}

// Splits "a,b,c", refusing empty items.
std::vector<std::string_view> splitList(std::string_view list)
{
    std::vector<std::string_view> items;
    size_t begin = 0;
    while (true) {
        const size_t comma = list.find(',', begin);
        const auto item = list.substr(begin, comma == std::string_view::npos ? std::string_view::npos : comma - begin);
        if (item.empty()) {
            throw std::invalid_argument("empty item in '" + std::string(list) + "'");
        }
        items.push_back(item);
        if (comma == std::string_view::npos) {
            return items;
        }
        begin = comma + 1;
    }
}

// "B@rest" -> button and rest.
std::pair<Button, std::string_view> splitItem(std::string_view item)
{
    const size_t at = item.find('@');
    if (at == std::string_view::npos) {
        throw std::invalid_argument("expected BUTTON@FRAME, got '" + std::string(item) + "'");
    }
    const auto button = buttonByName(item.substr(0, at));
    if (!button) {
        throw std::invalid_argument("unknown button '" + std::string(item.substr(0, at)) +
                                    "' (HMI_BTN_1 to HMI_BTN_5, HMI_SW_1 to HMI_SW_4, or prev, inverse, next)");
    }
    return {*button, item.substr(at + 1)};
}

}  // namespace

std::string_view buttonLabel(Button button) { return sim::wiring::inputs[indexOf(button)].label; }

std::string_view buttonName(Button button)
{
    for (const auto& [demoButton, name] : demoNames) {
        if (demoButton == button) return name;
    }
    return buttonLabel(button);
}

std::optional<Button> buttonByName(std::string_view name)
{
    for (const Button button : allButtons) {
        if (buttonName(button) == name || buttonLabel(button) == name) return button;
    }
    return std::nullopt;
}

sim::Pin buttonPin(Button button) { return sim::wiring::inputs[indexOf(button)].pin; }

std::optional<Button> buttonOf(Key key)
{
    for (const Button button : allButtons) {
        if (inputKeys[indexOf(button)] == key) return button;
    }
    return std::nullopt;
}

Key keyOf(Button button) { return inputKeys[indexOf(button)]; }

std::optional<Key> keyOfDigit(char digit)
{
    const std::optional<Button> button = buttonOfKey(digit);
    if (!button) return std::nullopt;
    return keyOf(*button);
}

char buttonKey(Button button) { return static_cast<char>('1' + indexOf(button)); }

std::optional<Button> buttonOfKey(char key)
{
    if (key < '1' || key > '9') return std::nullopt;
    return allButtons[static_cast<size_t>(key - '1')];
}

bool ButtonSchedule::pressed(Button button, uint64_t frame) const
{
    for (const Entry& entry : entries_) {
        if (entry.button == button && entry.first <= frame && frame <= entry.last) {
            return true;
        }
    }
    return false;
}

void ButtonSchedule::addPresses(std::string_view list)
{
    for (const auto item : splitList(list)) {
        const auto [button, frame] = splitItem(item);
        const uint64_t f = parseFrame(frame, item);
        add({button, f, f});
    }
}

void ButtonSchedule::addHolds(std::string_view list)
{
    for (const auto item : splitList(list)) {
        const auto [button, range] = splitItem(item);
        const size_t dash = range.find('-');
        if (dash == std::string_view::npos) {
            throw std::invalid_argument("expected BUTTON@FIRST-LAST, got '" + std::string(item) + "'");
        }
        const uint64_t first = parseFrame(range.substr(0, dash), item);
        const uint64_t last = parseFrame(range.substr(dash + 1), item);
        if (last < first) {
            throw std::invalid_argument("hold ends before it starts in '" + std::string(item) + "'");
        }
        add({button, first, last});
    }
}

std::string ledLabel(size_t led, bool demo)
{
    // The demo's loop shows its three buttons' levels on LED2 to LED4 and leaves LED1 off.
    constexpr std::array<std::string_view, 4> demoRoles{"unused", "prev", "inverse", "next"};
    std::string label(sim::wiring::leds[led].label);
    if (demo) label += " " + std::string(demoRoles[led]);
    return label;
}

std::string inputLine(Button button, bool active, bool demo)
{
    std::string line(buttonLabel(button));
    line.resize(10, ' ');
    if (demo) {
        const std::string_view name = buttonName(button);
        std::string role(name == buttonLabel(button) ? "unused" : name);
        role.resize(8, ' ');
        line += role;
    }
    if (isSwitch(button)) return line + (active ? "on" : "off");
    return line + (active ? "down" : "up");
}

}  // namespace oled_sim
