#include "options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <vector>

namespace oled_sim {

namespace {

std::string oneLine(std::string text)
{
    std::replace(text.begin(), text.end(), '\n', ' ');
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

// Digits only: CLI11 would take "-1" into an unsigned and report bad text as a range.
const CLI::Validator wholeNumber(
    [](std::string& text) {
        const bool digits = !text.empty() && text.size() <= 18 &&
                            std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
        return digits ? std::string() : "expected a whole number, got '" + text + "'";
    },
    "");

}  // namespace

std::optional<Options> parseCommandLine(int argc, const char* const* argv, std::ostream& help)
{
    Options options;
    CLI::App app{"Runs the OLED demo firmware on the simulated board and shows the panel.\n"
                 "Keys: Left previous screen, Right next screen, Space or I inverse, Q or Escape quit.",
                 "oled-sim"};

    uint64_t frames = 0;
    std::vector<std::string> presses;
    std::vector<std::string> holds;
    bool headless = false;
    bool terminal = false;
    bool window = false;

    auto* framesOption = app.add_option("--frames", frames, "Run start-up and N frames of the loop, then stop")
                             ->type_name("N")
                             ->check(wholeNumber);
    app.add_option("--press", presses, "Press buttons: BUTTON@FRAME[,...], BUTTON one of prev, inverse, next; "
                                       "frames count from 1")
        ->type_name("B@F")
        ->take_all();
    app.add_option("--hold", holds, "Hold buttons pressed from frame F1 through F2: BUTTON@F1-F2[,...]")
        ->type_name("B@F1-F2")
        ->take_all();
    app.add_option("--png", options.png, "Write the last frame as a greyscale PNG")->type_name("FILE");
    app.add_option("--png-dir", options.pngDir, "Write every frame as DIR/frame-0001.png, ...")->type_name("DIR");
    app.add_option("--gif", options.gif, "Write the run as an animated GIF at the simulated frame timing")
        ->type_name("FILE");
    app.add_option("--scale", options.scale, "Image pixels per panel pixel in PNG and GIF")
        ->type_name("K")
        ->capture_default_str()
        ->check(CLI::Range(1, 32));
    app.add_option("--trace", options.trace, "Write every bus transaction and output pin change")
        ->type_name("FILE");
    app.add_option("--frame-times", options.frameTimes,
                   "Write when each frame ended: '<frame> <us>' per line, frame 0 the end of start-up")
        ->type_name("FILE");
    app.add_flag("--no-panel", options.noPanel, "No panel on the bus: nothing answers");
    app.add_flag("--stuck-bus", options.stuckBus, "SDA held low from reset");
    app.add_option("--firmware", options.firmware, "Run this firmware ELF in the emulator")
        ->type_name("FILE.elf")
        ->check(CLI::ExistingFile);
    uint16_t gdbPort = 0;
    auto* gdbOption = app.add_option("--gdb", gdbPort,
                                     "With --firmware: wait at reset for gdb-multiarch on 127.0.0.1:PORT "
                                     "(0: a free port, announced on stderr)")
                          ->type_name("PORT")
                          ->check(CLI::Range(0, 65535));
    double hangTimeout = 0;
    auto* hangOption = app.add_option("--hang-timeout", hangTimeout,
                                      "With --firmware: end the run when no frame comes for this simulated time")
                           ->type_name("SECONDS")
                           ->check(CLI::Range(0.001, 1e6));
    auto* headlessFlag = app.add_flag("--headless", headless, "No window, no terminal view; runs flat out");
    auto* terminalFlag = app.add_flag("--terminal", terminal, "The terminal view even where a window could open");
    auto* windowFlag = app.add_flag("--window", window, "A window, or fail");
    headlessFlag->excludes(terminalFlag)->excludes(windowFlag);
    terminalFlag->excludes(windowFlag);

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        help << app.help();
        return std::nullopt;
    } catch (const CLI::ParseError& error) {
        throw UsageError(oneLine(error.what()));
    }

    if (framesOption->count() > 0) {
        options.frames = frames;
    }
    if (gdbOption->count() > 0) {
        if (options.firmware.empty()) {
            throw UsageError("--gdb needs --firmware: the debugger works on the ARM binary in the emulator");
        }
        options.gdbPort = gdbPort;
    }
    if (hangOption->count() > 0) {
        if (options.firmware.empty()) {
            throw UsageError("--hang-timeout needs --firmware");
        }
        options.hangTimeoutSeconds = hangTimeout;
    }
    try {
        for (const auto& list : presses) {
            options.buttons.addPresses(list);
        }
    } catch (const std::invalid_argument& error) {
        throw UsageError(std::string("--press: ") + error.what());
    }
    try {
        for (const auto& list : holds) {
            options.buttons.addHolds(list);
        }
    } catch (const std::invalid_argument& error) {
        throw UsageError(std::string("--hold: ") + error.what());
    }
    options.view = headless ? View::Headless : terminal ? View::Terminal : window ? View::Window : View::Auto;
    return options;
}

}  // namespace oled_sim
