// What a debugger's single step costs on the firmware ELF in the emulator rig: steps
// from reset through start-up, and from the first frame's transfer, each timed on the
// host's clock; then one continue of 10 ms of simulated time after the steps (the
// emulator drops the code translated for the steps first).
//   cmake --preset bench && cmake --build --preset bench --target emu-step-bench
//   build/bench/Tools/bench/emu-step-bench [FIRMWARE.elf]
#include <chrono>
#include <cstdio>
#include <exception>
#include <string>

#include "emu/runner.h"

namespace {

using Clock = std::chrono::steady_clock;

double microseconds(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

void timeSteps(emu::Runner& runner, const char* where, int steps)
{
    const auto goOn = [](const sim::DelayInfo&) { return true; };
    const auto start = Clock::now();
    for (int i = 0; i < steps; ++i) runner.step(goOn);
    const double us = microseconds(Clock::now() - start);
    std::printf("%-32s %6d steps  %8.1f us per step\n", where, steps, us / steps);
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string elf = argc > 1 ? argv[1] : OLED_FIRMWARE_ELF;
    constexpr int STEPS = 20000;
    constexpr uint64_t CONTINUE_CYCLES = 160'000;  // 10 ms at 16 MHz
    try {
        sim::Board board;
        emu::Runner runner(elf, board);
        timeSteps(runner, "from reset", STEPS);
        bool stop = false;
        runner.watch("OLED_UpdateScreen", [&stop](const emu::FunctionEvent&) { return !stop; });
        runner.run([](const sim::DelayInfo& d) { return d.index < 3; });
        stop = true;
        runner.runFor(UINT64_MAX / 4, [](const sim::DelayInfo&) { return true; });
        stop = false;
        timeSteps(runner, "from the first frame's transfer", STEPS);
        const auto start = Clock::now();
        runner.runFor(CONTINUE_CYCLES, [](const sim::DelayInfo&) { return true; });
        std::printf("%-32s %6s        %8.1f us\n", "continue for 10 ms after steps", "",
                    microseconds(Clock::now() - start));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "emu-step-bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
