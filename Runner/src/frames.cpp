#include "runner/frames.h"

#include "runner/demo.h"

namespace runner {

void runFrames(Firmware& firmware, const std::function<bool(const FrameMark&)>& atMark)
{
    if (firmware.isDemo()) {
        firmware.run([&](const sim::DelayInfo& delay) {
            return atMark({demo::framesEnded(delay), demo::loopFrameFollows(delay), delay.nowNs});
        });
        return;
    }
    if (!atMark({0, true, firmware.board().clock.nowNs()})) return;
    uint64_t framesEnded = 0;
    firmware.runUpdates(
        [&](const UpdateInfo& update) {
            framesEnded = update.index + 1;
            return atMark({framesEnded, true, update.nowNs});
        },
        [&](const sim::DelayInfo& delay) {
            return atMark({framesEnded, true, delay.nowNs, true});
        });
}

}  // namespace runner
