// The frame buffer as the driver sends it, read back from the recording platform layer.
#pragma once

#include "sim/image.h"

namespace test_support {

// Sends the frame buffer with OLED_UpdateScreen and rebuilds it, OLED_WIDTH x
// OLED_HEIGHT, from the page data writes it produces (the transaction log is cleared before and after).
// Throws std::runtime_error when the transfer is not a page address followed by
// 128 data bytes for each page it writes.
sim::Image sentFrame();

}  // namespace test_support
