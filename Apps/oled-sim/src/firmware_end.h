// A host build runs the firmware inside the viewer's process, so the firmware can end
// it: exit(), abort(), or a crash (a division by zero, a write to a register address
// that the host has no memory at). While a FirmwareEndWatch stands, such an end prints
// one line naming what happened and the frame, removes the temporary files of the
// outputs not yet complete, and exits 1.
#pragma once

#include <cstdint>
#include <filesystem>

namespace oled_sim {

class FirmwareEndWatch {
public:
    // `firstFrame`: the frame in progress at reset (0 for the demo's start-up, else 1).
    explicit FirmwareEndWatch(uint64_t firstFrame);
    ~FirmwareEndWatch();
    FirmwareEndWatch(const FirmwareEndWatch&) = delete;
    FirmwareEndWatch& operator=(const FirmwareEndWatch&) = delete;
};

// The frame the firmware runs in now, for the line an end prints.
void noteFrameInProgress(uint64_t frame);

// An output's temporary file while it is being written: removed when the firmware ends
// the process while a watch stands.
void holdTemporary(const std::filesystem::path& path);
void releaseTemporary(const std::filesystem::path& path);

}  // namespace oled_sim
