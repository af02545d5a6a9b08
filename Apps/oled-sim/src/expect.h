// Pictures the glass must show at the end of chosen frames (--expect F:FILE.png), or
// that a run records (--record).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/oled_panel.h"

namespace oled_sim {

struct Expectation {
    uint64_t frame;  // counted as for --press, from 1
    std::string file;
    bool operator==(const Expectation&) const = default;
};

// "F:FILE". Throws std::invalid_argument with a one-line message for anything else.
Expectation parseExpectation(std::string_view text);

// Where the diff picture of an expected picture goes: "<its name>.diff.png" in the
// current folder.
std::string diffPath(const std::string& expected);
// The diff picture of each expectation: diffPath, or "<its name>.frameF.diff.png" for
// a picture expected at several frames, one for each frame.
std::vector<std::string> diffPaths(const std::vector<Expectation>& expectations);

// Refuses, in one line, an expected picture that is not a regular file (a folder, a
// FIFO that would block the run, a device); a missing one is left to its reading.
void checkPictureFile(const Expectation& expectation);

class PictureChecks {
public:
    // Reads the expected pictures, unless recording; throws std::runtime_error when
    // one cannot be read.
    PictureChecks(std::vector<Expectation> expectations, bool record);

    bool empty() const { return expectations_.empty(); }

    // At the end of frame `frame`: records the glass, or compares it.
    void frameEnded(uint64_t frame, const sim::GlassImage& glass);

    // After the run: writes a diff picture for each picture that differs, and returns
    // one line for each frame that differs, shows a glass of another size than its
    // picture, or was never reached, each followed by a line of its own when its diff
    // picture cannot be written.
    std::vector<std::string> finish() const;

private:
    struct Check {
        Expectation expectation;
        sim::GlassImage expected{};
        std::optional<sim::GlassImage> seen;
        std::string diff;
    };
    std::vector<Check> checks_;
    std::vector<Expectation> expectations_;
    bool record_;
};

// The diff picture: the expected picture dimmed, lit pixels missing from the glass in
// one colour and lit pixels the expected picture does not have in another. Both
// pictures are of one size.
void writeDiffPng(const std::string& path, const sim::GlassImage& expected, const sim::GlassImage& seen);

}  // namespace oled_sim
