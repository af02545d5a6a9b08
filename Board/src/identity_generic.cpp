#include "board/firmware_identity.h"

bool board::linkedFirmwareIsDemo() { return false; }
