// The program runs a firmware other than the demo: its frames end at the returns from
// its screen updates. The link wraps the library's OLED_UpdateScreen and OLED_Init
// (runner_identity_generic's link options): the update inside OLED_Init is a call
// within the library's own object, which the linker does not redirect, so the return
// from OLED_Init stands for it; OLED_Init does nothing after it that the board sees.
#include "runner/firmware_identity.h"
#include "runner/host_run.h"

// The library's functions by their link names (C++ linkage, no arguments).
extern "C" {
void __real__Z17OLED_UpdateScreenv();
void __real__Z9OLED_Initv();
void __wrap__Z17OLED_UpdateScreenv();
void __wrap__Z9OLED_Initv();
}

void __wrap__Z17OLED_UpdateScreenv()
{
    __real__Z17OLED_UpdateScreenv();
    runner::screenUpdateReturned();
}

void __wrap__Z9OLED_Initv()
{
    __real__Z9OLED_Initv();
    runner::screenUpdateReturned();
}

namespace runner {

bool linkedFirmwareIsDemo() { return false; }

}  // namespace runner
