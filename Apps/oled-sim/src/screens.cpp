#include "screens.h"

namespace oled_sim {

std::optional<int> screenByName(std::string_view name)
{
    for (size_t i = 0; i < screenNames.size(); ++i) {
        if (screenNames[i] == name) {
            return static_cast<int>(i);
        }
    }
    return std::nullopt;
}

ScreenRoute routeTo(int screen)
{
    const int count = static_cast<int>(screenNames.size());
    if (screen <= count / 2) {
        return {Button::Next, screen};
    }
    return {Button::Previous, count - screen};
}

}  // namespace oled_sim
