// The program runs the demo firmware: its frames end at the loop's delays.
#include "board/firmware_identity.h"

namespace board {

bool linkedFirmwareIsDemo() { return true; }

}  // namespace board
