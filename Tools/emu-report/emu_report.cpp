// Runs the firmware ELF in the emulator rig and reports, for every frame, the
// instructions the core ran awake, split into drawing (everything but the rest),
// bus transfer (OLED_UpdateScreen), delay (HAL_Delay) and interrupts (exception
// handlers, wherever they came), with their share of the 200 ms frame at 16 MHz, the
// share of the frame the core slept, and the bus instructions per byte on the wire;
// then a summary, the stack's high-water mark, and the emulator's own speed in
// simulated frames per second of the process's CPU time. The demo runs through all seven screens (the next
// button steps on), its frames the passes of its loop, and is summed up per screen
// with its worst drawing and its awake time outside drawing against the goals; the
// frames that change screens (two transfers) are summed up apart. Any other firmware
// runs from reset, a frame ending with each return from OLED_UpdateScreen.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli_checks.h"
#include "emu/runner.h"
#include "runner/demo.h"
#include "sim/board.h"
#include "sim/board_wiring.h"

namespace {

constexpr uint64_t frameBudget = 3'200'000;  // 200 ms at 16 MHz, one instruction a cycle
constexpr uint64_t drawingGoal = 64'000;
// Awake outside drawing in a steady frame: bus, delay and interrupts.
constexpr uint64_t outsideDrawingGoal = 32'000;
constexpr double framesPerSecondGoal = 200.0;
using runner::demo::firstFrameDelay;  // the frame loop's first HAL_Delay, after start-up's three

using runner::demo::screenNames;
using runner::demo::screenRoutines;

// The process's CPU time: the emulator's speed without the other work of a shared machine.
struct CpuClock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<CpuClock>;
    static constexpr bool is_steady = true;
    static time_point now()
    {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return time_point(std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec));
    }
};

struct Frame {
    std::string screen;
    // Awake instructions: all, and those of the transfer, the delay and the exception
    // handlers (the handlers' own are not counted in the transfer or the delay).
    uint64_t instructions = 0, bus = 0, delay = 0, interrupts = 0;
    uint64_t cycles = 0, emulated = 0, wireBytes = 0;
    uint64_t ns = 0;
    double seconds = 0;         // of CPU time
    bool screenChange = false;  // the button press frame: an extra transfer
    uint64_t drawing() const { return instructions - bus - delay - interrupts; }
    uint64_t outsideDrawing() const { return bus + delay + interrupts; }
    uint64_t waits() const { return bus + delay; }
    double asleep() const
    {
        return cycles == 0 ? 0.0 : 100.0 * static_cast<double>(cycles - instructions) / static_cast<double>(cycles);
    }
};

// Adds the awake instructions spent inside a function (entry to return), less those
// of exception handlers that came meanwhile, to a counter.
void measureInside(emu::Runner& runner, const char* function, uint64_t*& into)
{
    auto start = std::make_shared<emu::Counters>();
    runner.watch(
        function,
        [start, &into, &runner](const emu::FunctionEvent& e) {
            const emu::Counters now = runner.counters();
            if (!e.returning) *start = now;
            else if (into != nullptr)
                *into += (now.instructions - start->instructions) - (now.inHandlers - start->inHandlers);
            return true;
        },
        true);
}

// Bytes on the wire since the log was last cleared, each address byte included.
uint64_t wireBytes(const sim::I2cBus& bus)
{
    uint64_t bytes = 0;
    for (const sim::BusTransaction& t : bus.log()) bytes += 1 + t.bytes.size();
    return bytes;
}

uint64_t perByte(uint64_t instructions, uint64_t bytes) { return bytes == 0 ? 0 : instructions / bytes; }

}  // namespace

int main(int argc, char** argv)
{
    CLI::App app{"Per-frame instruction counts of the firmware ELF in the emulator rig"};
    std::string elf = OLED_FIRMWARE_ELF;
    int framesAsked = 10;
    bool summaryOnly = false;
    std::optional<uint64_t> maxWaitAwake;
    app.add_option("--elf", elf, "firmware ELF")->check(CLI::ExistingFile);
    app.add_option("--frames", framesAsked,
                   "frames measured on each screen of the demo; of any other firmware, frames from reset")
        ->check(CLI::Range(1, 10000));
    app.add_flag("--summary", summaryOnly, "the summary only, no line per frame");
    app.add_option("--max-wait-awake", maxWaitAwake,
                   "exit 1 when a steady frame runs more than N instructions awake in its bus transfer and "
                   "delay: the firmware spins where it should sleep")
        ->check(CLI::PositiveNumber);
    if (const auto done = cli::parse(app, argc, argv, "emu-report")) return *done;

    try {
        sim::Board board;
        emu::Runner runner(elf, board);
        const bool demo = runner::demo::isDemoImage([&runner](std::string_view name) {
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
        auto lastCpu = CpuClock::now();
        bool measuring = !demo;
        const auto wanted = static_cast<size_t>(framesAsked);
        runner.watch(
            demo ? "HAL_Delay" : "OLED_UpdateScreen",
            [&](const emu::FunctionEvent& e) {
                if (!e.returning) return true;
                const emu::Counters now = runner.counters();
                const auto cpu = CpuClock::now();
                if (measuring) {
                    current.seconds = std::chrono::duration<double>(cpu - lastCpu).count();
                    current.instructions = now.instructions - last.instructions;
                    current.interrupts = now.inHandlers - last.inHandlers;
                    current.cycles = now.cycles - last.cycles;
                    current.emulated = now.emulated - last.emulated;
                    current.wireBytes = wireBytes(board.i2c);
                    current.ns = e.nowNs - lastNs;
                    frames.push_back(current);
                }
                board.i2c.clearLog();
                current = Frame{};
                last = now;
                lastNs = e.nowNs;
                lastCpu = cpu;
                return demo || frames.size() < wanted;
            },
            true);

        double startUpSeconds = 0;
        uint64_t startUpNs = 0;
        const auto loop = CpuClock::now();
        uint64_t emulatedBefore = 0;
        if (demo) {
            runner.run([](const sim::DelayInfo& d) { return d.index < firstFrameDelay; });
            startUpSeconds = std::chrono::duration<double>(CpuClock::now() - loop).count();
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
        const double loopSeconds = std::chrono::duration<double>(CpuClock::now() - loop).count() - startUpSeconds;
        const uint64_t emulated = runner.counters().emulated - emulatedBefore;

        // The frame that reads the press draws the next screen after an extra transfer.
        for (size_t i = 1; i < frames.size(); ++i) frames[i].screenChange = frames[i].screen != frames[i - 1].screen;
        const auto share = [](uint64_t n) { return 100.0 * static_cast<double>(n) / static_cast<double>(frameBudget); };

        std::printf("emulator report: %s (%s)\n", elf.c_str(),
                    demo ? "the demo" : "not the demo: a frame ends with each screen update");
        if (demo)
            std::printf("start-up to the frame loop: %.3f s simulated, %.3f s of CPU time\n",
                        static_cast<double>(startUpNs) / 1e9, startUpSeconds);
        std::printf("\n");
        if (!summaryOnly) {
            std::printf("%5s  %-10s %8s %10s %9s %9s %9s %9s %7s %7s %8s %9s\n", "frame", "screen", "ms", "awake",
                        "drawing", "bus", "delay", "irq", "asleep", "bytes", "bus/B", "emulated");
            for (size_t i = 0; i < frames.size(); ++i) {
                const Frame& f = frames[i];
                std::printf("%5zu  %-10s %8.2f %10llu %9llu %9llu %9llu %9llu %6.1f%% %7llu %8llu %9llu%s\n",
                            demo ? i : i + 1, demo ? f.screen.c_str() : "-", static_cast<double>(f.ns) / 1e6,
                            (unsigned long long)f.instructions, (unsigned long long)f.drawing(),
                            (unsigned long long)f.bus, (unsigned long long)f.delay, (unsigned long long)f.interrupts,
                            f.asleep(), (unsigned long long)f.wireBytes,
                            (unsigned long long)perByte(f.bus, f.wireBytes), (unsigned long long)f.emulated,
                            demo && f.screenChange ? "  (screen change)" : "");
            }
            std::printf("\n");
        }

        std::printf(demo ? "per screen, frames without a screen change (mean; drawing and outside it also at their "
                           "worst); screen changes apart:\n"
                         : "frames after the first, which holds the start-up (mean; drawing and outside it also at "
                           "their worst):\n");
        std::printf("%-14s %7s %9s %6s %9s %9s %9s %9s %9s %9s %9s %7s %6s %9s %9s\n", "screen", "ms", "awake", "share",
                    "drawing", "worst", "bus", "delay", "irq", "outside", "worst", "asleep", "bus/B", "emulated",
                    "frames/s");
        bool drawingMet = true, outsideMet = true;
        std::optional<uint64_t> worstWaits;
        const auto summarise = [&](const std::string& name, auto counted, bool steady) {
            uint64_t n = 0, total = 0, drawing = 0, worst = 0, bus = 0, delay = 0, irq = 0, outside = 0,
                     worstOutside = 0, emul = 0, ns = 0, cycles = 0, bytes = 0;
            double seconds = 0;
            for (size_t i = 0; i < frames.size(); ++i) {
                const Frame& f = frames[i];
                if (!counted(i)) continue;
                ++n;
                total += f.instructions;
                cycles += f.cycles;
                drawing += f.drawing();
                worst = std::max(worst, f.drawing());
                bus += f.bus;
                delay += f.delay;
                irq += f.interrupts;
                outside += f.outsideDrawing();
                worstOutside = std::max(worstOutside, f.outsideDrawing());
                bytes += f.wireBytes;
                emul += f.emulated;
                ns += f.ns;
                seconds += f.seconds;
                if (steady) worstWaits = std::max(worstWaits.value_or(0), f.waits());
            }
            if (n == 0) return;
            if (steady) {
                drawingMet = drawingMet && worst < drawingGoal;
                outsideMet = outsideMet && worstOutside <= outsideDrawingGoal;
            }
            const double asleep =
                cycles == 0 ? 0.0 : 100.0 * static_cast<double>(cycles - total) / static_cast<double>(cycles);
            std::printf(
                "%-14s %7.2f %9llu %5.1f%% %9llu %9llu %9llu %9llu %9llu %9llu %9llu %6.1f%% %6llu %9llu %9.0f\n",
                name.c_str(), static_cast<double>(ns) / 1e6 / static_cast<double>(n), (unsigned long long)(total / n),
                share(total / n), (unsigned long long)(drawing / n), (unsigned long long)worst,
                (unsigned long long)(bus / n), (unsigned long long)(delay / n), (unsigned long long)(irq / n),
                (unsigned long long)(outside / n), (unsigned long long)worstOutside, asleep,
                (unsigned long long)perByte(bus, bytes), (unsigned long long)(emul / n),
                static_cast<double>(n) / seconds);
        };
        if (demo) {
            for (const std::string_view screen : screenNames) {
                const std::string name(screen);
                summarise(
                    name, [&](size_t i) { return frames[i].screen == name && !frames[i].screenChange; }, true);
            }
            summarise(
                "screen changes", [&](size_t i) { return frames[i].screenChange; }, false);
        } else {
            summarise(
                "all", [](size_t i) { return i > 0; }, true);
        }
        if (const std::optional<uint32_t> stack = runner.stackHighWater()) {
            const std::optional<emu::ElfSymbol> reserved = runner.elf().symbol("_Min_Stack_Size");
            std::printf("\nstack high-water mark over the run: %u B", *stack);
            if (reserved) std::printf(" of the %u B reserved", reserved->address);
            std::printf("\n");
        }
        const double fps = static_cast<double>(frames.size()) / loopSeconds;
        if (demo) {
            std::printf("\ndrawing goal, under %llu instructions on every screen: %s\n",
                        (unsigned long long)drawingGoal, drawingMet ? "met" : "NOT MET");
            std::printf("awake goal, at most %llu instructions outside drawing on every screen: %s\n",
                        (unsigned long long)outsideDrawingGoal, outsideMet ? "met" : "NOT MET");
        }
        // The speed goal is the demo's, whose frames are about 200 ms of simulated time.
        char goal[64] = "";
        if (demo)
            std::snprintf(goal, sizeof goal, " (goal %.0f: %s)", framesPerSecondGoal,
                          fps >= framesPerSecondGoal ? "met" : "NOT MET");
        std::printf(
            "%semulator: %zu frames in %.3f s: %.0f simulated frames per second%s, "
            "%.1f million emulated instructions per second\n",
            demo ? "" : "\n", frames.size(), loopSeconds, fps, goal, static_cast<double>(emulated) / loopSeconds / 1e6);
        if (maxWaitAwake && worstWaits && *worstWaits > *maxWaitAwake) {
            std::printf(
                "a steady frame ran %llu instructions awake in its bus transfer and delay, over the bound of "
                "%llu: the firmware spins where it should sleep\n",
                (unsigned long long)*worstWaits, (unsigned long long)*maxWaitAwake);
            return 1;
        }
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "emu-report: %s\n", e.what());
        return 1;
    }
}
