// Which firmware a program runs on the host: each program that runs a host build
// links one of two object libraries, runner_identity_demo with the demo firmware or
// runner_identity_generic with any other. The generic one also catches the returns
// from the screen updates, where such a firmware's frames end (board/host_run.h).
#pragma once

namespace runner {

bool linkedFirmwareIsDemo();

}  // namespace runner
