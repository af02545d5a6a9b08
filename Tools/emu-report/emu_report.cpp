// Runs the firmware ELF in the emulator rig through all seven screens (the next
// button steps on) and reports, for every frame, the instructions it took, split into
// drawing (everything outside the frame transfer and the wait), bus transfer
// (OLED_UpdateScreen) and delay (HAL_Delay), with their share of the 200 ms frame at
// 16 MHz; then per screen the worst drawing against its goal, the stack's high-water
// mark, and the emulator's own speed in simulated frames per second.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "board/frame_loop.h"
#include "cli_checks.h"
#include "emu/runner.h"
#include "sim/board_wiring.h"

namespace {

constexpr uint64_t frameBudget = 3'200'000;  // 200 ms at 16 MHz, one instruction a cycle
constexpr uint64_t drawingGoal = 64'000;
constexpr double framesPerSecondGoal = 200.0;
using board::firstFrameDelay;  // the frame loop's first HAL_Delay, after start-up's three

const char* const screenRoutines[] = {"OLED_TestMPQ",    "OLED_TestFonts", "OLED_TestLine",    "OLED_TestRectangle",
                                      "OLED_TestCircle", "OLED_TestArc",   "OLED_TestPolyline"};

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
    int framesPerScreen = 10;
    bool summaryOnly = false;
    app.add_option("--elf", elf, "firmware ELF")->check(CLI::ExistingFile);
    app.add_option("--frames", framesPerScreen, "frames measured on each screen")->check(CLI::Range(1, 10000));
    app.add_flag("--summary", summaryOnly, "per screen only, no line per frame");
    if (const auto done = cli::parse(app, argc, argv, "emu-report")) return *done;

    try {
        sim::Board board;
        emu::Runner runner(elf, board);
        std::vector<Frame> frames;
        Frame current;
        uint64_t* busCounter = &current.bus;
        uint64_t* delayCounter = &current.delay;
        measureInside(runner, "OLED_UpdateScreen", busCounter);
        measureInside(runner, "HAL_Delay", delayCounter);
        for (const char* routine : screenRoutines)
            runner.watch(routine, [&current, routine](const emu::FunctionEvent&) {
                current.screen = routine + 9;  // without "OLED_Test"
                return true;
            });
        // A frame ends when its HAL_Delay returns.
        emu::Counters last{};
        uint64_t lastNs = 0;
        auto lastWall = std::chrono::steady_clock::now();
        bool measuring = false;
        runner.watch(
            "HAL_Delay",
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
                return true;
            },
            true);

        const auto startUp = std::chrono::steady_clock::now();
        runner.run([](const sim::DelayInfo& d) { return d.index < firstFrameDelay; });
        const double startUpSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - startUp).count();
        const uint64_t startUpNs = runner.nowNs();

        measuring = true;
        const auto loop = std::chrono::steady_clock::now();
        const uint64_t emulatedBefore = runner.counters().emulated;
        const auto pressNext = [&board](bool pressed) {
            board.gpio.driveInput(sim::wiring::nextButton, sim::wiring::buttonLevel(pressed));
        };
        for (int screen = 0; screen < 7; ++screen) {
            for (int f = 0; f < framesPerScreen; ++f) runner.run([](const sim::DelayInfo&) { return false; });
            pressNext(true);
            runner.run([](const sim::DelayInfo&) { return false; });
            pressNext(false);
            runner.run([](const sim::DelayInfo&) { return false; });
        }
        const double loopSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - loop).count();
        const uint64_t emulated = runner.counters().emulated - emulatedBefore;

        // The frame that reads the press draws the next screen after an extra transfer.
        for (size_t i = 1; i < frames.size(); ++i) frames[i].screenChange = frames[i].screen != frames[i - 1].screen;
        const auto share = [](uint64_t n) { return 100.0 * static_cast<double>(n) / static_cast<double>(frameBudget); };

        std::printf("emulator report: %s\n", elf.c_str());
        std::printf("start-up to the frame loop: %.3f s simulated, %.3f s of wall time\n\n",
                    static_cast<double>(startUpNs) / 1e9, startUpSeconds);
        if (!summaryOnly) {
            std::printf("%5s  %-10s %8s %12s %10s %10s %10s %9s\n", "frame", "screen", "ms", "instructions", "drawing",
                        "bus", "delay", "emulated");
            for (size_t i = 0; i < frames.size(); ++i) {
                const Frame& f = frames[i];
                std::printf("%5zu  %-10s %8.2f %12llu %10llu %10llu %10llu %9llu%s\n", i, f.screen.c_str(),
                            static_cast<double>(f.ns) / 1e6, (unsigned long long)f.instructions,
                            (unsigned long long)f.drawing(), (unsigned long long)f.bus, (unsigned long long)f.delay,
                            (unsigned long long)f.emulated, f.screenChange ? "  (screen change)" : "");
            }
            std::printf("\n");
        }

        std::printf("per screen, frames without a screen change (mean; drawing also at its worst):\n");
        std::printf("%-10s %7s %12s %7s %9s %9s %6s %9s %6s %9s %6s %9s %9s\n", "screen", "ms", "instructions", "share",
                    "drawing", "worst", "share", "bus", "share", "delay", "share", "emulated", "frames/s");
        bool drawingMet = true;
        for (const char* routine : screenRoutines) {
            const std::string name = routine + 9;
            uint64_t n = 0, total = 0, drawing = 0, worst = 0, bus = 0, delay = 0, emul = 0, ns = 0;
            double seconds = 0;
            for (const Frame& f : frames) {
                if (f.screen != name || f.screenChange) continue;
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
            if (n == 0) continue;
            drawingMet = drawingMet && worst < drawingGoal;
            std::printf("%-10s %7.2f %12llu %6.1f%% %9llu %9llu %5.1f%% %9llu %5.1f%% %9llu %5.1f%% %9llu %9.0f\n",
                        name.c_str(), static_cast<double>(ns) / 1e6 / static_cast<double>(n),
                        (unsigned long long)(total / n), share(total / n), (unsigned long long)(drawing / n),
                        (unsigned long long)worst, share(worst), (unsigned long long)(bus / n), share(bus / n),
                        (unsigned long long)(delay / n), share(delay / n), (unsigned long long)(emul / n),
                        static_cast<double>(n) / seconds);
        }
        if (const std::optional<uint32_t> stack = runner.stackHighWater())
            std::printf("\nstack high-water mark over the run: %u B of the %u B reserved\n", *stack,
                        runner.symbol("_Min_Stack_Size"));
        const double fps = static_cast<double>(frames.size()) / loopSeconds;
        std::printf("\ndrawing goal, under %llu instructions on every screen: %s\n", (unsigned long long)drawingGoal,
                    drawingMet ? "met" : "NOT MET");
        std::printf(
            "emulator: %zu frames in %.3f s: %.0f simulated frames per second (goal %.0f: %s), "
            "%.1f million emulated instructions per second\n",
            frames.size(), loopSeconds, fps, framesPerSecondGoal, fps >= framesPerSecondGoal ? "met" : "NOT MET",
            static_cast<double>(emulated) / loopSeconds / 1e6);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "emu-report: %s\n", e.what());
        return 1;
    }
}
