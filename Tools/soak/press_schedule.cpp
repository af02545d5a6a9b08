#include "press_schedule.h"

namespace soak {

Levels PressSchedule::next(bool inverseMayFall)
{
    for (int i = 0; i < buttonCount; ++i) {
        const bool change = random_() % 4 == 0;
        const bool falls = levels_[i];
        if (change && (inverseMayFall || i != inverseButton || !falls)) levels_[i] = !levels_[i];
    }
    return levels_;
}

FrameEffects ExpectedState::sample(const Levels& levels)
{
    const auto pressed = [&](int i) { return previous_[i] && !levels[i]; };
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

}  // namespace soak
