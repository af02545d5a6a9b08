#include "board/frames.h"

#include "board/demo.h"

namespace board {

void runFrames(Firmware& firmware, const std::function<bool(const FrameMark&)>& atMark)
{
    if (firmware.isDemo()) {
        firmware.run([&](const sim::DelayInfo& delay) {
            return atMark({demo::framesEnded(delay), demo::loopFrameFollows(delay), delay.nowNs});
        });
        return;
    }
    if (!atMark({0, true, firmware.board().clock.nowNs()})) return;
    firmware.runUpdates([&](const UpdateInfo& update) { return atMark({update.index + 1, true, update.nowNs}); });
}

}  // namespace board
