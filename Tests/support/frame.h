// The frame buffer as the panel receives it, and ASCII pictures of it for tests.
#pragma once

#include "recording_hal.h"
#include "sent_frame.h"
#include "sim/image.h"

namespace test_support {

// The glass's pixels at its own size: the one picture type of the tests and tools.
using Frame = sim::Image;
using sim::rows;

}  // namespace test_support
