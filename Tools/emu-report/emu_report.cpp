// Runs the firmware ELF in the emulator rig and reports, for every frame, the
// instructions it took, split into drawing (everything outside the frame transfer and
// the wait), bus transfer (OLED_UpdateScreen) and delay (HAL_Delay), with their share
// of the 200 ms frame at 16 MHz; then a summary, the stack's high-water mark, and the
// emulator's own speed in simulated frames per second. The demo runs through all
// seven screens (the next button steps on), its frames the passes of its loop, and is
// summed up per screen with its worst drawing against the goal; any other firmware
// runs from reset, a frame ending with each return from OLED_UpdateScreen.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "board/demo.h"
#include "cli_checks.h"
#include "emu/runner.h"
#include "sim/board_wiring.h"

namespace {

constexpr uint64_t frameBudget = 3'200'000;  // 200 ms at 16 MHz, one instruction a cycle
constexpr uint64_t drawingGoal = 64'000;
constexpr double framesPerSecondGoal = 200.0;
using board::demo::firstFrameDelay;  // the frame loop's first HAL_Delay, after start-up's three

using board::demo::screenNames;
using board::demo::screenRoutines;

struct Frame {
    std::string screen;
    uint64_t instructions = 0, bus = 0, delay = 0, emulated = 0;
    uint64_t ns = 0;
    double seconds = 0;         // of wall time
    bool screenChange = false;  // the button press frame: an extra transfer
    uint64_t drawing() const { return instructions - bus - delay; }
};

// Adds the instructions spent inside a function (entry to return) to a counter.
void measureInside(emu::Runner& runner, const char* function, uint64_t*& into)
{
    auto start = std::make_shared<uint64_t>(0);
    runner.watch(
        function,
        [start, &into](const emu::FunctionEvent& e) {
            if (!e.returning) *start = e.instructions;
            else if (into != nullptr) *into += e.instructions - *start;
            return true;
        },
        true);
}

}  // namespace

int main(int argc, char** argv)
{
    CLI::App app{"Per-frame instruction counts of the firmware ELF in the emulator rig"};
    std::string elf = OLED_FIRMWARE_ELF;
    int framesAsked = 10;
    bool summaryOnly = false;
    app.add_option("--elf", elf, "firmware ELF")->check(CLI::ExistingFile);
    app.add_option("--frames", framesAsked,
                   "frames measured on each screen of the demo; of any other firmware, frames from reset")
        ->check(CLI::Range(1, 10000));
    app.add_flag("--summary", summaryOnly, "the summary only, no line per frame");
    if (const auto done = cli::parse(app, argc, argv, "emu-report")) return *done;

    try {
        sim::Board board;
        emu::Runner runner(elf, board);
        const bool demo = board::demo::isDemoImage([&runner](std::string_view name) {
            const std::optional<emu::ElfSymbol> s = runner.elf().symbol(name);
            return s && s->function;
        });
        std::vector<Frame> frames;
        Frame current;
        uint64_t* busCounter = &current.bus;
        uint64_t* delayCounter = &current.delay;
        measureInside(runner, "OLED_UpdateScreen", busCounter);
        measureInside(runner, "HAL_Delay", delayCounter);
        if (demo) {
            for (size_t s = 0; s < screenRoutines.size(); ++s)
                runner.watch(screenRoutines[s], [&current, s](const emu::FunctionEvent&) {
                    current.screen = screenNames[s];
                    return true;
                });
        }
        // A demo frame ends when its HAL_Delay returns; any other firmware's when a
        // screen update does (that watch is set after the one counting the transfer).
        emu::Counters last{};
        uint64_t lastNs = 0;
        auto lastWall = std::chrono::steady_clock::now();
        bool measuring = !demo;
        const auto wanted = static_cast<size_t>(framesAsked);
        runner.watch(
            demo ? "HAL_Delay" : "OLED_UpdateScreen",
            [&](const emu::FunctionEvent& e) {
                if (!e.returning) return true;
                const emu::Counters now = runner.counters();
                const auto wall = std::chrono::steady_clock::now();
                if (measuring) {
                    current.seconds = std::chrono::duration<double>(wall - lastWall).count();
                    current.instructions = now.instructions - last.instructions;
                    current.emulated = now.emulated - last.emulated;
                    current.ns = e.nowNs - lastNs;
                    frames.push_back(current);
                }
                current = Frame{};
                last = now;
                lastNs = e.nowNs;
                lastWall = wall;
                return demo || frames.size() < wanted;
            },
            true);

        double startUpSeconds = 0;
        uint64_t startUpNs = 0;
        const auto loop = std::chrono::steady_clock::now();
        uint64_t emulatedBefore = 0;
        if (demo) {
            runner.run([](const sim::DelayInfo& d) { return d.index < firstFrameDelay; });
            startUpSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - loop).count();
            startUpNs = runner.nowNs();
            measuring = true;
            emulatedBefore = runner.counters().emulated;
            const auto pressNext = [&board](bool pressed) {
                board.gpio.driveInput(sim::wiring::nextButton, sim::wiring::buttonLevel(pressed));
            };
            for (size_t screen = 0; screen < screenRoutines.size(); ++screen) {
                for (int f = 0; f < framesAsked; ++f) runner.run([](const sim::DelayInfo&) { return false; });
                pressNext(true);
                runner.run([](const sim::DelayInfo&) { return false; });
                pressNext(false);
                runner.run([](const sim::DelayInfo&) { return false; });
            }
        } else {
            runner.runToWatchStop();
        }
        const double loopSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - loop).count() - startUpSeconds;
        const uint64_t emulated = runner.counters().emulated - emulatedBefore;

        // The frame that reads the press draws the next screen after an extra transfer.
        for (size_t i = 1; i < frames.size(); ++i) frames[i].screenChange = frames[i].screen != frames[i - 1].screen;
        const auto share = [](uint64_t n) { return 100.0 * static_cast<double>(n) / static_cast<double>(frameBudget); };

        std::printf("emulator report: %s (%s)\n", elf.c_str(),
                    demo ? "the demo" : "not the demo: a frame ends with each screen update");
        if (demo)
            std::printf("start-up to the frame loop: %.3f s simulated, %.3f s of wall time\n",
                        static_cast<double>(startUpNs) / 1e9, startUpSeconds);
        std::printf("\n");
        if (!summaryOnly) {
            std::printf("%5s  %-10s %8s %12s %10s %10s %10s %9s\n", "frame", "screen", "ms", "instructions", "drawing",
                        "bus", "delay", "emulated");
            for (size_t i = 0; i < frames.size(); ++i) {
                const Frame& f = frames[i];
                std::printf("%5zu  %-10s %8.2f %12llu %10llu %10llu %10llu %9llu%s\n", demo ? i : i + 1,
                            demo ? f.screen.c_str() : "-", static_cast<double>(f.ns) / 1e6,
                            (unsigned long long)f.instructions, (unsigned long long)f.drawing(),
                            (unsigned long long)f.bus, (unsigned long long)f.delay, (unsigned long long)f.emulated,
                            demo && f.screenChange ? "  (screen change)" : "");
            }
            std::printf("\n");
        }

        std::printf(demo ? "per screen, frames without a screen change (mean; drawing also at its worst):\n"
                         : "frames after the first, which holds the start-up (mean; drawing also at its worst):\n");
        std::printf("%-10s %7s %12s %7s %9s %9s %6s %9s %6s %9s %6s %9s %9s\n", "screen", "ms", "instructions", "share",
                    "drawing", "worst", "share", "bus", "share", "delay", "share", "emulated", "frames/s");
        bool drawingMet = true;
        const auto summarise = [&](const std::string& name, auto counted) {
            uint64_t n = 0, total = 0, drawing = 0, worst = 0, bus = 0, delay = 0, emul = 0, ns = 0;
            double seconds = 0;
            for (size_t i = 0; i < frames.size(); ++i) {
                const Frame& f = frames[i];
                if (!counted(i)) continue;
                ++n;
                total += f.instructions;
                drawing += f.drawing();
                worst = std::max(worst, f.drawing());
                bus += f.bus;
                delay += f.delay;
                emul += f.emulated;
                ns += f.ns;
                seconds += f.seconds;
            }
            if (n == 0) return;
            drawingMet = drawingMet && worst < drawingGoal;
            std::printf("%-10s %7.2f %12llu %6.1f%% %9llu %9llu %5.1f%% %9llu %5.1f%% %9llu %5.1f%% %9llu %9.0f\n",
                        name.c_str(), static_cast<double>(ns) / 1e6 / static_cast<double>(n),
                        (unsigned long long)(total / n), share(total / n), (unsigned long long)(drawing / n),
                        (unsigned long long)worst, share(worst), (unsigned long long)(bus / n), share(bus / n),
                        (unsigned long long)(delay / n), share(delay / n), (unsigned long long)(emul / n),
                        static_cast<double>(n) / seconds);
        };
        if (demo) {
            for (const std::string_view screen : screenNames) {
                const std::string name(screen);
                summarise(name, [&](size_t i) { return frames[i].screen == name && !frames[i].screenChange; });
            }
        } else {
            summarise("all", [](size_t i) { return i > 0; });
        }
        if (const std::optional<uint32_t> stack = runner.stackHighWater()) {
            const std::optional<emu::ElfSymbol> reserved = runner.elf().symbol("_Min_Stack_Size");
            std::printf("\nstack high-water mark over the run: %u B", *stack);
            if (reserved) std::printf(" of the %u B reserved", reserved->address);
            std::printf("\n");
        }
        const double fps = static_cast<double>(frames.size()) / loopSeconds;
        if (demo)
            std::printf("\ndrawing goal, under %llu instructions on every screen: %s\n",
                        (unsigned long long)drawingGoal, drawingMet ? "met" : "NOT MET");
        // The speed goal is the demo's, whose frames are about 200 ms of simulated time.
        char goal[64] = "";
        if (demo)
            std::snprintf(goal, sizeof goal, " (goal %.0f: %s)", framesPerSecondGoal,
                          fps >= framesPerSecondGoal ? "met" : "NOT MET");
        std::printf(
            "%semulator: %zu frames in %.3f s: %.0f simulated frames per second%s, "
            "%.1f million emulated instructions per second\n",
            demo ? "" : "\n", frames.size(), loopSeconds, fps, goal, static_cast<double>(emulated) / loopSeconds / 1e6);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "emu-report: %s\n", e.what());
        return 1;
    }
}
