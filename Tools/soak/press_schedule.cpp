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

}  // namespace soak
