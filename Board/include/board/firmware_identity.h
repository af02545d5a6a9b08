// Which firmware a program runs: the demo, whose screens and start-up the runners
// know, or any other built on the library. A program links the answer in (the object
// library board_identity_demo or board_identity_generic).
#pragma once

namespace board {

bool linkedFirmwareIsDemo();

}  // namespace board
