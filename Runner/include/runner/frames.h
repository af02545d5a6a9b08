// Where the frames of a run end, for the demo and for any other firmware alike.
#pragma once

#include <cstdint>
#include <functional>

#include "runner/firmware.h"

namespace runner {

struct FrameMark {
    uint64_t framesEnded;  // frames ended so far (the demo: of its loop)
    bool countedFollows;   // the frame that follows counts (the demo: one of its loop's)
    uint64_t nowNs;
    // Any other firmware: the entry of a HAL_Delay inside a frame, where no frame ends.
    bool midFrame = false;
};

// Runs the firmware from power-up and calls `atMark` wherever one frame ends and the
// next begins; the run ends at the first call that returns false. The demo's marks are
// the entries of its delays (board/demo.h): its start-up is frame 0, then one frame per
// pass of its loop. Any other firmware has a mark before it starts, then one at the
// return from every screen update: frame 1 runs from reset through the update inside
// OLED_Init; its delays are marks in the middle of a frame.
void runFrames(Firmware& firmware, const std::function<bool(const FrameMark&)>& atMark);

}  // namespace runner
