#include "board/frame_loop.h"

#include <cstddef>

namespace board {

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

}  // namespace board
