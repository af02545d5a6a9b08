// Runs oled-sim headless as a separate process and reads back what it wrote: the
// picture of every frame, the trace and the frame times.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "sim/oled_panel.h"

namespace scenario {

using sim::GlassImage;

struct TraceEvent {
    uint64_t us;
    bool i2c;
    // i2c
    uint8_t address = 0;
    bool ack = false;
    std::vector<uint8_t> bytes;
    // pin
    char port = 0;
    int pin = 0;
    int level = 0;
    bool operator==(const TraceEvent&) const = default;
};

struct Outputs {
    bool pictures = true;  // --png-dir and --png
    bool trace = true;     // --trace and --frame-times
};

class SimRun {
public:
    // oled-sim --headless ARGS, plus options that write into a folder of the run's own.
    explicit SimRun(std::vector<std::string> args, Outputs outputs = {});
    ~SimRun();
    SimRun(const SimRun&) = delete;
    SimRun& operator=(const SimRun&) = delete;

    int exitCode() const { return exitCode_; }
    const std::string& errors() const { return stderr_; }
    const std::string& output() const { return stdout_; }

    // The glass at the end of frame F (from 1), and after the last frame.
    GlassImage frame(uint64_t f) const;
    GlassImage last() const;
    bool hasFrame(uint64_t f) const;

    const std::vector<TraceEvent>& trace() const { return trace_; }
    // Simulated microseconds at the end of frame F; [0] is the end of start-up.
    const std::vector<uint64_t>& frameEnds() const { return frameEnds_; }
    // The trace events of frame F: after the end of frame F - 1, up to its own end.
    std::vector<TraceEvent> eventsOfFrame(uint64_t f) const;

private:
    std::filesystem::path dir_;
    int exitCode_ = -1;
    std::string stdout_;
    std::string stderr_;
    std::vector<TraceEvent> trace_;
    std::vector<uint64_t> frameEnds_;
};

// ---- pictures ----------------------------------------------------------------------

// The panel after erasing the buffer and running `draw`, as the glass shows it in
// normal mode.
GlassImage drawn(const std::function<void()>& draw);
GlassImage inverted(const GlassImage& glass);
GlassImage combined(const GlassImage& a, const GlassImage& b);  // lit where either is
bool blank(const GlassImage& glass);

// The four screens that draw the same picture every frame, as reviewed golden
// pictures in golden/NAME.txt (see golden/README.md).
GlassImage golden(const std::string& name);
GlassImage bannerScreen();     // golden/banner.txt
GlassImage fontScreen();       // golden/fonts.txt
GlassImage rectangleScreen();  // golden/rectangles.txt
GlassImage polylineScreen();   // golden/polyline.txt
// OLED_RECORD_GOLDEN=1 in the environment: the tour test writes the golden
// pictures from what the run shows, instead of checking against them.
bool recordingGolden();
void recordGolden(const std::string& name, const GlassImage& glass);

// Pictures the graphics library draws by the screens' rules.
GlassImage circles(int firstCall, int lastCall);  // calls counted from 1 within a cycle
GlassImage arcScreen(uint16_t startAngle);

// Whether `after` is `before` with one more line from some column of the top row to
// some column of the bottom row, as the line screen adds them.
bool addsOneLine(const GlassImage& before, const GlassImage& after);

// For failure messages: both pictures, '#' lit.
std::string describe(const GlassImage& actual, const GlassImage& expected);

}  // namespace scenario
