// The seven demo screens by name, and how a user reaches each from the banner that
// the firmware starts on.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "buttons.h"

namespace oled_sim {

// In the firmware's order: the next button steps forward, the previous one back,
// both wrapping around.
inline constexpr std::array<std::string_view, 7> screenNames{"banner",  "fonts", "lines",   "rectangles",
                                                             "circles", "arcs",  "polyline"};

std::optional<int> screenByName(std::string_view name);

// The shorter way round from the banner: `presses` presses of `button`.
struct ScreenRoute {
    Button button = Button::Next;
    int presses = 0;
};
ScreenRoute routeTo(int screen);

}  // namespace oled_sim
