#include "options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <vector>

#include "cli_checks.h"
#include "output_checks.h"
#include "runner/demo.h"

namespace oled_sim {

namespace {

using cli::oneLine;
using cli::wholeNumber;

constexpr std::string_view standardOutput = "-";

struct Output {
    const char* option;
    std::string* path;
    bool given;
    bool mayBeStandardOutput;
};

// The panels as mounted upright, by name, as a list reads: "a, b or c".
std::string uprightPanelNames()
{
    std::vector<std::string> names;
    for (const sim::PanelType& type : sim::PanelType::all()) {
        if (!type.flipped) {
            names.push_back(type.name());
        }
    }
    std::string text;
    for (size_t i = 0; i < names.size(); ++i) {
        text += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
    }
    return text;
}

// Every output checked before the run: nothing written to an empty name, to anything
// but a regular file (or the terminal and standard output for text), to the firmware
// file or twice to one file.
void checkOutputs(Options& options, const std::vector<Output>& outputs)
{
    std::vector<OutputPath> paths;
    for (const Output& output : outputs) {
        if (!output.given) {
            continue;
        }
        const std::string& path = *output.path;
        if (path.empty()) {
            throw UsageError(std::string(output.option) + ": an empty file name");
        }
        if (path == standardOutput && !output.mayBeStandardOutput) {
            throw UsageError(std::string(output.option) + " '" + path +
                             "': standard output takes only --trace and --frame-times");
        }
        paths.push_back({output.option, output.path, output.given, output.mayBeStandardOutput});
    }
    checkOutputPaths(paths, options.pngDir, options.firmware, options.frames);
    if (!options.gif.empty() && options.frames == 0U) {
        throw UsageError("--gif with --frames 0 would record no picture");
    }
}

// The pictures --record writes, or the diff pictures a check may write: checked with
// the other outputs. One picture expected in several frames has one diff picture.
std::vector<std::string> picturePaths(const Options& options)
{
    std::vector<std::string> paths;
    for (const Expectation& e : options.expect) {
        const bool again = std::any_of(options.expect.begin(), options.expect.end(),
                                       [&](const Expectation& other) { return &other < &e && other.file == e.file; });
        if (options.record || !again) paths.push_back(options.record ? e.file : diffPath(e.file));
    }
    return paths;
}

// The viewer reaches a screen by pressing one button in every other frame, the last
// press in frame 1; a press of the user's own in frame 1 would step past it, and
// that button is still down in frame 1, so a press of it in frame 2 goes unseen.
void checkScreenPresses(const Options& options)
{
    if (!options.screen) {
        return;
    }
    const runner::demo::ScreenRoute route = runner::demo::routeTo(*options.screen);
    if (route.presses == 0) {
        return;
    }
    const Button button = route.forward ? Button::Next : Button::Previous;
    const bool early = options.buttons.pressed(Button::Previous, 1) || options.buttons.pressed(Button::Next, 1) ||
                       options.buttons.pressed(button, 2);
    if (early) {
        const std::string_view used = buttonName(button);
        throw UsageError("--screen " + std::string(runner::demo::screenNames[static_cast<size_t>(*options.screen)]) +
                         ": the viewer presses " + std::string(used) + " in frame 1 to get there; press " +
                         std::string(used) + " from frame 3 and " +
                         std::string(buttonName(route.forward ? Button::Previous : Button::Next)) + " from frame 2");
    }
}

// --expect's pictures: frames the run reaches, each picture once; written with --record.
void checkExpectations(Options& options, const std::vector<std::string>& texts)
{
    for (const std::string& text : texts) {
        try {
            options.expect.push_back(parseExpectation(text));
        } catch (const std::invalid_argument& error) {
            throw UsageError(std::string("--expect: ") + error.what());
        }
        const Expectation& e = options.expect.back();
        if (options.frames && e.frame > *options.frames) {
            throw UsageError("--expect " + text + ": the run ends with frame " + std::to_string(*options.frames));
        }
    }
    if (options.record && options.expect.empty()) {
        throw UsageError("--record needs the pictures to write: --expect F:FILE.png");
    }
}

}  // namespace

std::optional<Options> parseCommandLine(int argc, const char* const* argv, std::ostream& help)
{
    Options options;
    CLI::App app{
        "Runs the firmware on the simulated board and shows the panel. For the demo a frame is a pass of its\n"
        "loop; for any other firmware a frame ends with each screen update, frame 1 with the one in OLED_Init.\n"
        "Keys: 1 to 5 the buttons HMI_BTN_1 to HMI_BTN_5, 6 to 9 turn the switches HMI_SW_1 to HMI_SW_4 on and\n"
        "off; for the demo also Left previous screen, Right next screen, Space or I inverse; S save the glass\n"
        "as a PNG in the current folder, Q or Escape quit.",
        "oled-sim"};

    uint64_t frames = 0;
    std::vector<std::string> presses;
    std::vector<std::string> holds;
    bool headless = false;
    bool terminal = false;
    bool window = false;
    std::string screen;

    auto* framesOption = app.add_option("--frames", frames,
                                        "Run N frames, then stop (the demo: its start-up, then N frames of its loop)")
                             ->type_name("N")
                             ->check(wholeNumber);
    app.add_option("--press", presses,
                   "Press buttons: BUTTON@FRAME[,...], BUTTON one of HMI_BTN_1 to HMI_BTN_5 (the demo's "
                   "prev, inverse, next are HMI_BTN_2 to HMI_BTN_4); frames count from 1")
        ->type_name("B@F")
        ->take_all();
    app.add_option("--hold", holds,
                   "Hold buttons pressed, or switches HMI_SW_1 to HMI_SW_4 on (reading low), from frame F1 through "
                   "F2: BUTTON@F1-F2[,...]")
        ->type_name("B@F1-F2")
        ->take_all();
    auto* screenOption =
        app.add_option("--screen", screen,
                       "Start on this screen, reached by presses of the viewer's own; frame 1 is its first frame "
                       "and --press counts from there (see --list-screens)")
            ->type_name("NAME");
    app.add_flag("--list-screens", options.listScreens, "Print the names of the demo's seven screens");
    auto* pngOption =
        app.add_option("--png", options.png, "Write the last frame as a greyscale PNG")->type_name("FILE");
    auto* pngDirOption =
        app.add_option("--png-dir", options.pngDir, "Write every frame as DIR/frame-0001.png, ...")->type_name("DIR");
    auto* gifOption =
        app.add_option("--gif", options.gif, "Write the run as an animated GIF at the simulated frame timing")
            ->type_name("FILE");
    app.add_option("--scale", options.scale, "Image pixels per panel pixel in PNG and GIF, also for the S key")
        ->type_name("K")
        ->capture_default_str()
        ->check(CLI::Range(1, 32));
    auto* traceOption = app.add_option("--trace", options.trace,
                                       "Write every bus transaction and output pin change ('-': standard output)")
                            ->type_name("FILE");
    auto* frameTimesOption = app.add_option("--frame-times", options.frameTimes,
                                            "Write when each frame ended: '<frame> <us>' per line, frame 0 the end of "
                                            "start-up ('-': standard output)")
                                 ->type_name("FILE");
    std::string panelName = options.panel.name();
    app.add_option("--panel", panelName, "The panel: " + uprightPanelNames() + "; with -flipped, mounted upside down")
        ->type_name("NAME")
        ->capture_default_str();
    app.add_flag("--no-panel", options.noPanel, "No panel on the bus: nothing answers");
    app.add_flag("--stuck-bus", options.stuckBus, "SDA held low from reset");
    // Faults in frames A to B; frame 0 is the start-up.
    struct FaultOption {
        const char* name;
        const char* help;
        std::vector<runner::FrameRange>* ranges;
        std::vector<std::string> texts;
    };
    std::array<FaultOption, 3> faultOptions{{
        {"--nack", "The panel acknowledges nothing in frames A to B (0: the start-up)", &options.faults.nack, {}},
        {"--panel-off", "The panel's supply is cut in frames A to B", &options.faults.panelOff, {}},
        {"--hold-bus", "SDA is held low in frames A to B", &options.faults.holdBus, {}},
    }};
    for (FaultOption& fault : faultOptions) {
        app.add_option(fault.name, fault.texts,
                       std::string(fault.help) + "; an end F+MS is MS ms after frame F began (3+20-3+60)")
            ->type_name("A[-B]")
            ->take_all();
    }
    std::vector<std::string> transferFaults;
    app.add_option("--nack-transfer", transferFaults,
                   "The panel refuses transfer N (from 1, as the trace's i2c lines, start-up included) at its "
                   "address, or N:K at its K-th byte after the address")
        ->type_name("N[:K]")
        ->take_all();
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
    app.add_flag("--quiet", options.quiet, "No progress line on long headless runs");
    std::vector<std::string> expects;
    app.add_option(
           "--expect", expects,
           "At the end of frame F (counted as for --press) the glass must show this picture, at the panel's size; on a "
           "difference the run fails and writes NAME.diff.png in the current folder")
        ->type_name("F:FILE.png")
        ->take_all();
    app.add_flag("--record", options.record, "Write the --expect pictures from this run instead of checking them");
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
    if (const std::optional<sim::PanelType> panel = sim::PanelType::fromName(panelName)) {
        options.panel = *panel;
    } else {
        throw UsageError("--panel: no panel '" + panelName + "': " + uprightPanelNames() +
                         ", each with an optional -flipped");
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
        if (!std::isfinite(hangTimeout)) {  // NaN passes any range check
            throw UsageError("--hang-timeout: SECONDS must be a finite number from 0.001 to 1000000");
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
    for (const FaultOption& fault : faultOptions) {
        try {
            for (const auto& list : fault.texts) {
                const std::vector<runner::FrameRange> ranges = runner::parseFrameRanges(list);
                fault.ranges->insert(fault.ranges->end(), ranges.begin(), ranges.end());
            }
        } catch (const std::invalid_argument& error) {
            throw UsageError(std::string(fault.name) + ": " + error.what());
        }
    }
    try {
        for (const auto& list : transferFaults) {
            const std::vector<runner::TransferFault> faults = runner::parseTransferFaults(list);
            options.faults.transfers.insert(options.faults.transfers.end(), faults.begin(), faults.end());
        }
    } catch (const std::invalid_argument& error) {
        throw UsageError(std::string("--nack-transfer: ") + error.what());
    }
    if (screenOption->count() > 0) {
        options.screen = runner::demo::screenByName(screen);
        if (!options.screen) {
            throw UsageError("--screen: unknown screen '" + screen + "' (" + runner::demo::screenList() + ")");
        }
    }
    checkScreenPresses(options);
    checkExpectations(options, expects);
    std::vector<Output> outputs{{"--png", &options.png, pngOption->count() > 0, false},
                                {"--png-dir", &options.pngDir, pngDirOption->count() > 0, false},
                                {"--gif", &options.gif, gifOption->count() > 0, false},
                                {"--trace", &options.trace, traceOption->count() > 0, true},
                                {"--frame-times", &options.frameTimes, frameTimesOption->count() > 0, true}};
    std::vector<std::string> pictures = picturePaths(options);
    for (std::string& picture : pictures) {
        outputs.push_back({options.record ? "--expect" : "--expect's diff picture", &picture, true, false});
    }
    checkOutputs(options, outputs);
    options.view = headless ? View::Headless : terminal ? View::Terminal : window ? View::Window : View::Auto;
    return options;
}

}  // namespace oled_sim
