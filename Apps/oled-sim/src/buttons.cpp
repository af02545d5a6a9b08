#include "buttons.h"

#include <charconv>
#include <stdexcept>

#include "sim/board_wiring.h"

namespace oled_sim {

namespace {

constexpr std::array<std::string_view, 3> names{"prev", "inverse", "next"};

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
        throw std::invalid_argument("unknown button '" + std::string(item.substr(0, at)) + "' (prev, inverse or next)");
    }
    return {*button, item.substr(at + 1)};
}

}  // namespace

std::string_view buttonName(Button button) { return names[static_cast<size_t>(button)]; }

std::optional<Button> buttonByName(std::string_view name)
{
    for (const Button button : allButtons) {
        if (buttonName(button) == name) {
            return button;
        }
    }
    return std::nullopt;
}

sim::Pin buttonPin(Button button)
{
    switch (button) {
    case Button::Previous: return sim::wiring::previousButton;
    case Button::Inverse: return sim::wiring::inverseButton;
    case Button::Next: break;
    }
    return sim::wiring::nextButton;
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

}  // namespace oled_sim
