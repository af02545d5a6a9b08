// oled-sim: runs the firmware on the simulated board and shows the panel in a
// window, in the terminal, or nowhere (headless), recording pictures and traces.
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "firmware_end.h"
#include "options.h"
#include "program_name.h"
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

// The name in every line the viewer says.
std::ostream& say() { return std::cerr << programName() << ": "; }

// `stdoutTaken`: an output goes to standard output, where the terminal view would draw.
// When no view opens of itself, `why` says why neither a window nor the terminal could.
std::unique_ptr<FrontEnd> openView(View view, bool stdoutTaken, std::string& why)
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
    std::string noTerminal;
    if (stdoutTaken) {
        noTerminal = "standard output takes the trace or frame times";
    } else if (::isatty(STDOUT_FILENO) == 0) {
        noTerminal = "standard output is not a terminal";
    } else if (::isatty(STDIN_FILENO) == 0) {
        noTerminal = "standard input is not a terminal";
    } else {
        say() << noWindow << "; showing the panel in the terminal\n";
        return std::make_unique<TerminalView>();
    }
    why = noWindow + ", and no terminal view: " + noTerminal;
    return nullptr;
}

// The firmware's printf and puts write to the C library's stdout, which is not the
// viewer's standard output (std::cout and the terminal view keep that for the trace,
// the frame times and the panel): the firmware's text goes to standard error, or
// nowhere while the terminal view draws there.
void keepFirmwareOutputOffStandardOutput(bool terminalView)
{
    std::fflush(stdout);
    FILE* text = terminalView ? std::fopen("/dev/null", "w") : ::fdopen(::dup(STDERR_FILENO), "w");
    if (text == nullptr) {
        return;
    }
    std::setvbuf(text, nullptr, _IOLBF, BUFSIZ);
    stdout = text;  // NOLINT: the C library's stdout is a variable to be set (glibc)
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
    setProgramName(argc > 0 ? argv[0] : nullptr);
    std::optional<Options> options;
    try {
        options = parseCommandLine(argc, argv, std::cout);
    } catch (const UsageError& error) {
        say() << error.what() << '\n';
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
            say() << error.what() << '\n';
            return failureExit;
        }
        if (!demo) {
            say() << (options->listScreens ? "--list-screens" : "--screen")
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
        say() << "--terminal draws on standard output; write the trace or frame times to a file\n";
        return usageExit;
    }
    try {
        std::string noView;
        std::unique_ptr<FrontEnd> view = openView(options->view, stdoutTaken, noView);
        if (!view && !options->frames) {
            say() << noView << (noView.empty() ? "" : ": ") << "a headless run needs --frames N\n";
            return usageExit;
        }
        const bool hostBuild = options->firmware.empty();
        const auto firmware = hostBuild ? runner::hostFirmware()
                                        : runner::emulatedFirmware(options->firmware, emulatorSettings(*options));
        catchStopSignals();
        Session session(*options, *firmware, view.get());
        if (hostBuild) {
            keepFirmwareOutputOffStandardOutput(dynamic_cast<TerminalView*>(view.get()) != nullptr);
            const FirmwareEndWatch watch(firmware->isDemo() ? 0 : 1);
            session.run();
        } else {
            session.run();
        }
        if (const int signal = session.interruptedBy()) {
            say() << "stopped by " << stopSignalName(signal) << " after frame " << session.framesDone()
                  << "; the outputs hold the run up to there\n";
            return signalExitBase + signal;
        }
        for (const std::string& failure : session.failedChecks()) {
            say() << failure << '\n';
        }
        if (!session.failedChecks().empty()) {
            return failureExit;
        }
    } catch (const std::exception& error) {
        say() << error.what() << '\n';
        return failureExit;
    }
    return 0;
}
