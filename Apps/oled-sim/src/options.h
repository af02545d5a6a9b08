// oled-sim's command line.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>

#include "buttons.h"
#include "expect.h"
#include "runner/frame_faults.h"
#include "sim/oled_panel.h"

namespace oled_sim {

enum class View : uint8_t { Auto, Window, Terminal, Headless };

struct Options {
    std::optional<uint64_t> frames;  // frames of the loop after start-up; none: until quit
    ButtonSchedule buttons;
    std::string png;         // glass of the last frame
    std::string pngDir;      // glass of every frame
    std::string gif;         // the whole run, animated
    std::string trace;       // bus transactions and output pin changes; "-" standard output
    std::string frameTimes;  // when each frame ended; "-" standard output
    int scale = 1;           // image pixels per panel pixel
    sim::PanelType panel;    // which panel is on the bus
    bool noPanel = false;
    bool stuckBus = false;
    runner::FaultSchedule faults;              // --nack, --panel-off, --hold-bus
    std::string firmware;                      // an ELF to run in the emulator instead of the host build
    std::optional<uint16_t> gdbPort;           // with firmware: wait for GDB there (0: any free port)
    std::optional<double> hangTimeoutSeconds;  // with firmware: simulated time without a frame
    View view = View::Auto;
    std::optional<int> screen;        // start here (reached by presses), frame 1 its first frame
    bool listScreens = false;         // print the screens' names and stop
    bool quiet = false;               // no progress line
    std::vector<Expectation> expect;  // pictures the glass must show at the end of frames
    bool record = false;              // write those pictures instead of checking them
};

// A bad command line; the message is one line.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Parses argv. Returns nothing when --help was asked for (the help is written to
// `help`); throws UsageError on anything it cannot make sense of, including outputs
// that would be lost or would overwrite one another or the firmware file.
std::optional<Options> parseCommandLine(int argc, const char* const* argv, std::ostream& help);

}  // namespace oled_sim
