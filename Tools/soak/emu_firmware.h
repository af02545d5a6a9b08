// The firmware ELF, the real ARM binary, in the emulator rig, as a firmware to run on
// its own simulated board.
#pragma once

#include <memory>
#include <string>

#include "firmware.h"

namespace soak {

// Throws emu::Error when the ELF cannot be loaded.
std::unique_ptr<oled_sim::Firmware> emulatedFirmware(const std::string& elfPath);

}  // namespace soak
