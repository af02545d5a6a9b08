// The frame buffer as the panel receives it, and ASCII pictures of it for tests.
#pragma once

#include "sim/image.h"

namespace test_support {

// 128 x 64 pixels, true = lit: the one picture type of the tests and tools.
using Frame = sim::Image;
using sim::rows;

// Sends the frame buffer with OLED_UpdateScreen and rebuilds it from the eight
// page data writes it produces (the transaction log is cleared first).
Frame sentFrame();

}  // namespace test_support
