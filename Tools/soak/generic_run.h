// The soak on a firmware other than the demo, whose frames are its screen updates
// (board/frames.h): every frame the nine inputs take seeded levels, and each frame is
// checked for what any firmware on the library must do: end within a bound of
// simulated time, confuse the panel with no protocol error, and, once the bus is sound,
// end with a whole frame transfer that the panel's memory holds and its glass shows.
// Faults in chosen frames (--nack, --panel-off, --hold-bus) work as on the demo; the
// first frame after them must be right again.
#pragma once

#include "runner/firmware.h"
#include "soak_run.h"

namespace soak {

RunReport runAnyFirmwareChecked(const RunOptions& options, runner::Firmware& firmware);

}  // namespace soak
