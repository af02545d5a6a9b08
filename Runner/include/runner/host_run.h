// The host build of the firmware run on the host platform layer's board
// (hal_sim::board()), for programs that drive that layer directly.
#pragma once

#include <functional>

#include "runner/firmware.h"
#include "sim/delay_info.h"

// The firmware's main, renamed for the host build.
int firmware_main(void);

namespace runner {

// Runs firmware_main on the board as it stands, and returns at the first HAL_Delay
// for which continueAtDelay returns false, before that delay waits. An exception the
// callback throws leaves through here. The firmware's static state cannot be reset,
// so a process runs the firmware once: a second call throws std::logic_error.
sim::DelayInfo runHostFirmware(const std::function<bool(const sim::DelayInfo&)>& continueAtDelay);

// The same, returning at the return from a screen update for which continueAtUpdate
// returns false. Needs the program linked with runner_identity_generic, which reports
// the updates here (board/firmware_identity.h).
// Also returns at the entry of a HAL_Delay in between for which continueAtDelay, if
// given, returns false.
UpdateInfo runHostFirmwareByUpdates(const std::function<bool(const UpdateInfo&)>& continueAtUpdate,
                                    const std::function<bool(const sim::DelayInfo&)>& continueAtDelay = {});

// Called by the link's wrappers as a screen update returns.
void screenUpdateReturned();

}  // namespace runner
