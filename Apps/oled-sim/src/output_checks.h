// The checks of oled-sim's outputs and firmware file before a run: each output a
// regular file (or one not yet there), the terminal or standard output; no two on one
// file, none on the firmware, none on a frame --png-dir will write, by the file each
// path names once symlinks are followed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace oled_sim {

struct OutputPath {
    const char* option;
    std::string* path;  // standard output named another way becomes "-"
    bool given;
    bool textual;  // may go to standard output or the terminal
};

// Throws UsageError with one line. `frames`: the frames --png-dir will write (none:
// as many as the run lasts).
void checkOutputPaths(const std::vector<OutputPath>& outputs, const std::string& pngDir, const std::string& firmware,
                      std::optional<uint64_t> frames);

}  // namespace oled_sim
