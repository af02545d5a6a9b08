// oled-sim: runs the firmware on the simulated board and shows the panel in a
// window, in the terminal, or nowhere (headless), recording pictures and traces.
#include <unistd.h>

#include <iostream>
#include <memory>
#include <string>

#include "options.h"
#include "runner/demo.h"
#include "runner/firmware_identity.h"
#include "sdl_view.h"
#include "session.h"
#include "stop_signal.h"
#include "terminal_view.h"

namespace {

using namespace oled_sim;

constexpr int usageExit = 2;
constexpr int failureExit = 1;
constexpr int signalExitBase = 128;  // as a shell reports a process a signal ended

// `stdoutTaken`: an output goes to standard output, where the terminal view would draw.
std::unique_ptr<FrontEnd> openView(View view, bool stdoutTaken)
{
    switch (view) {
    case View::Headless: return nullptr;
    case View::Window: return std::make_unique<SdlView>();
    case View::Terminal: return std::make_unique<TerminalView>();
    case View::Auto: break;
    }
    // A window where there is a display, else the terminal; say why there is no window.
    std::string noWindow;
    try {
        return std::make_unique<SdlView>();
    } catch (const std::exception& error) {
        noWindow = error.what();
    }
    if (!stdoutTaken && ::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO)) {
        std::cerr << "oled-sim: " << noWindow << "; showing the panel in the terminal\n";
        return std::make_unique<TerminalView>();
    }
    return nullptr;
}

runner::EmulatorSettings emulatorSettings(const Options& options)
{
    runner::EmulatorSettings settings;
    settings.gdbPort = options.gdbPort;
    if (options.hangTimeoutSeconds) {
        settings.hangTimeoutNs = static_cast<uint64_t>(*options.hangTimeoutSeconds * 1e9);
    }
    return settings;
}

}  // namespace

int main(int argc, char** argv)
{
    std::optional<Options> options;
    try {
        options = parseCommandLine(argc, argv, std::cout);
    } catch (const UsageError& error) {
        std::cerr << "oled-sim: " << error.what() << '\n';
        return usageExit;
    }
    if (!options) {
        return 0;
    }
    // Screens have names in the demo alone.
    if (options->listScreens || options->screen) {
        bool demo = false;
        try {
            demo = options->firmware.empty() ? runner::linkedFirmwareIsDemo()
                                             : runner::emulatedFirmware(options->firmware)->isDemo();
        } catch (const std::exception& error) {
            std::cerr << "oled-sim: " << error.what() << '\n';
            return failureExit;
        }
        if (!demo) {
            std::cerr << "oled-sim: " << (options->listScreens ? "--list-screens" : "--screen")
                      << ": only the demo firmware has named screens\n";
            return usageExit;
        }
    }
    if (options->listScreens) {
        for (const auto name : runner::demo::screenNames) {
            std::cout << name << '\n';
        }
        return 0;
    }
    const bool stdoutTaken = options->trace == "-" || options->frameTimes == "-";
    if (stdoutTaken && options->view == View::Terminal) {
        std::cerr << "oled-sim: --terminal draws on standard output; write the trace or frame times to a file\n";
        return usageExit;
    }
    try {
        std::unique_ptr<FrontEnd> view = openView(options->view, stdoutTaken);
        if (!view && !options->frames) {
            std::cerr << "oled-sim: a headless run needs --frames N\n";
            return usageExit;
        }
        const auto firmware = options->firmware.empty()
                                  ? runner::hostFirmware()
                                  : runner::emulatedFirmware(options->firmware, emulatorSettings(*options));
        catchStopSignals();
        Session session(*options, *firmware, view.get());
        session.run();
        if (const int signal = session.interruptedBy()) {
            std::cerr << "oled-sim: stopped by " << stopSignalName(signal) << " after frame " << session.framesDone()
                      << "; the outputs hold the run up to there\n";
            return signalExitBase + signal;
        }
        for (const std::string& failure : session.failedChecks()) {
            std::cerr << "oled-sim: " << failure << '\n';
        }
        if (!session.failedChecks().empty()) {
            return failureExit;
        }
    } catch (const std::exception& error) {
        std::cerr << "oled-sim: " << error.what() << '\n';
        return failureExit;
    }
    return 0;
}
