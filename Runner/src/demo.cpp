#include "runner/demo.h"

#include <algorithm>
#include <cstddef>

namespace runner::demo {

std::optional<int> screenByName(std::string_view name)
{
    for (size_t i = 0; i < screenNames.size(); ++i) {
        if (screenNames[i] == name) return static_cast<int>(i);
    }
    return std::nullopt;
}

std::string screenList()
{
    std::string list;
    for (const std::string_view name : screenNames) list += (list.empty() ? "" : ", ") + std::string(name);
    return list;
}

bool isDemoImage(const std::function<bool(std::string_view function)>& defines)
{
    return std::all_of(screenRoutines.begin(), screenRoutines.end(), defines);
}

ScreenRoute routeTo(int screen)
{
    if (screen <= screenCount / 2) return {true, screen};
    return {false, screenCount - screen};
}

FrameEffects ExpectedState::sample(const Levels& levels)
{
    const auto pressed = [&](int button) {
        const auto i = static_cast<std::size_t>(button);
        return previous_[i] && !levels[i];
    };
    FrameEffects effects;
    if (pressed(previousButton)) {
        screen_ = (screen_ + screenCount - 1) % screenCount;
        ++effects.screenChanges;
    }
    if (pressed(nextButton)) {
        screen_ = (screen_ + 1) % screenCount;
        ++effects.screenChanges;
    }
    if (pressed(inverseButton)) {
        inverse_ = !inverse_;
        effects.inverseToggled = true;
    }
    previous_ = levels;
    return effects;
}

}  // namespace runner::demo
