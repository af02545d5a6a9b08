// The program runs the demo firmware: its frames end at the loop's delays.
#include "runner/firmware_identity.h"

namespace runner {

bool linkedFirmwareIsDemo() { return true; }

}  // namespace runner
