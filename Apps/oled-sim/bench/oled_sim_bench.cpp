// How fast oled-sim runs headless on the optimised build: frames per second of CPU
// time on each screen (one run through all seven), and the whole arc-wrap run, some
// 6,560 frames, as an oled-sim process of its own (the firmware runs once per process).
//   cmake --preset bench && cmake --build --preset bench && build/bench/Apps/oled-sim/oled-sim-bench
#include <time.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "png_image.h"
#include "runner/demo.h"
#include "runner/firmware.h"
#include "sim/board_wiring.h"

using namespace oled_sim;
using Clock = std::chrono::steady_clock;

namespace {

using runner::demo::screenNames;
constexpr uint64_t framesPerScreen = 1000;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// CPU time of this process: on a shared machine steadier than the time on the wall.
double cpuSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// In this process: each screen for framesPerScreen frames, next pressed on the first
// frame of each screen after the banner; the board's records cleared at each delay, as
// a headless oled-sim run does.
void framesPerSecondOnEachScreen()
{
    const auto firmware = runner::hostFirmware();
    sim::Board& simBoard = firmware->board();
    std::array<double, 7> seconds{};
    double frameStart = cpuSeconds();
    firmware->run([&](const sim::DelayInfo& delay) {
        simBoard.i2c.clearLog();
        simBoard.gpio.clearHistory();
        const uint64_t frames = runner::demo::framesEnded(delay);
        if (frames > 0) {
            seconds[(frames - 1) / framesPerScreen] += cpuSeconds() - frameStart;
        }
        if (frames == framesPerScreen * screenNames.size()) {
            return false;
        }
        if (runner::demo::loopFrameFollows(delay)) {
            const bool pressNext = frames > 0 && frames % framesPerScreen == 0;
            simBoard.gpio.driveInput(sim::wiring::nextButton, sim::wiring::buttonLevel(pressNext));
        }
        frameStart = cpuSeconds();
        return true;
    });
    std::printf("headless frames per second of CPU time, %llu frames on each screen:\n",
                static_cast<unsigned long long>(framesPerScreen));
    for (size_t s = 0; s < screenNames.size(); ++s) {
        std::printf("  %-11.*s %9.0f\n", static_cast<int>(screenNames[s].size()), screenNames[s].data(),
                    static_cast<double>(framesPerScreen) / seconds[s]);
    }
}

// Banner, polyline from frame 2, arcs from frame 4: arc frame k is frame k + 3. Start
// angles 65270..65530 (arc frames 6528..6554) draw nothing; 6555 is back at angle 4.
constexpr uint64_t arcWrapFrames = 6560;
constexpr uint64_t firstBlank = 6528 + 3;
constexpr uint64_t lastBlank = 6554 + 3;

double timeOledSim(const std::string& outputs)
{
    const std::string command = std::string("\"") + OLED_SIM_PATH + "\" --headless --frames " +
                                std::to_string(arcWrapFrames) + " --press prev@2,prev@4 " + outputs;
    const auto start = Clock::now();
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
    return secondsSince(start);
}

void arcWrapRun()
{
    const auto dir = std::filesystem::temp_directory_path() / ("oled-sim-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const double plain = timeOledSim("--png " + (dir / "last.png").string());
    const double everyFrame = timeOledSim("--png-dir " + (dir / "frames").string());

    auto frame = [&](uint64_t f) {
        char name[32];
        std::snprintf(name, sizeof name, "frame-%04llu.png", static_cast<unsigned long long>(f));
        return readPng(dir / "frames" / name);
    };
    bool blankAsExpected = true;
    for (uint64_t f = firstBlank - 1; f <= lastBlank + 1; ++f) {
        const bool blank = frame(f) == sim::GlassImage{};
        blankAsExpected = blankAsExpected && (blank == (f >= firstBlank && f <= lastBlank));
    }
    std::filesystem::remove_all(dir);

    std::printf("arc wrap, %llu frames from power-up (oled-sim process):\n",
                static_cast<unsigned long long>(arcWrapFrames));
    std::printf("  last frame's PNG only %7.3f s  (%.0f frames/s)\n", plain, arcWrapFrames / plain);
    std::printf("  PNG of every frame    %7.3f s  (%.0f frames/s)\n", everyFrame, arcWrapFrames / everyFrame);
    std::printf("  frames %llu-%llu blank, %llu and %llu drawn: %s\n", static_cast<unsigned long long>(firstBlank),
                static_cast<unsigned long long>(lastBlank), static_cast<unsigned long long>(firstBlank - 1),
                static_cast<unsigned long long>(lastBlank + 1), blankAsExpected ? "yes" : "NO");
    if (!blankAsExpected) {
        std::exit(1);
    }
}

}  // namespace

int main()
{
    arcWrapRun();
    framesPerSecondOnEachScreen();
    return 0;
}
