// Both builds of the firmware through the board runner: each waits the start-up's
// delays, then one per frame of the loop, as the frame loop's rules say; the run stops
// at the entry of the delay its caller refuses. The host build runs once per process
// and leaves the platform layer's delay hook as it found it.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <vector>

#include "hal_sim/hal_sim.h"
#include "runner/demo.h"
#include "runner/firmware.h"

namespace {

constexpr uint64_t framesToRun = 2;

// The delays the rules expect up to the end of the second frame of the loop.
std::vector<uint32_t> expectedDelays()
{
    std::vector<uint32_t> ms(runner::demo::startupDelayMs.begin(), runner::demo::startupDelayMs.end());
    ms.insert(ms.end(), framesToRun, runner::demo::frameDelayMs);
    return ms;
}

// Runs to the end of the second frame of the loop and checks where the run stood.
void checkStartUpAndTwoFrames(runner::Firmware& firmware)
{
    std::vector<sim::DelayInfo> delays;
    firmware.run([&](const sim::DelayInfo& delay) {
        delays.push_back(delay);
        return runner::demo::framesEnded(delay) < framesToRun;
    });
    std::vector<uint32_t> ms;
    for (const sim::DelayInfo& d : delays) ms.push_back(d.ms);
    EXPECT_EQ(ms, expectedDelays());
    for (size_t i = 0; i < delays.size(); ++i) EXPECT_EQ(delays[i].index, i);

    const sim::DelayInfo& last = delays.back();
    EXPECT_EQ(last.index, runner::demo::firstFrameDelay + framesToRun - 1);
    // Stopped at the entry of that delay, before it waits.
    EXPECT_EQ(last.nowNs, firmware.board().clock.nowNs());
    // Start-up alone waits 2.1 s; the tick counts milliseconds from reset.
    EXPECT_GE(last.tick, 2100U);
    EXPECT_LE(last.tick, last.nowNs / 1'000'000);
    EXPECT_GT(firmware.board().panel.glass().litCount(), 0) << "the banner is up";
}

TEST(BoardRunner, TheHostBuildWaitsTheStartUpDelaysThenOnePerFrameAndRunsOnce)
{
    const auto firmware = runner::hostFirmware();  // resets the layer, its delay hook with it
    int hookCalls = 0;
    hal_sim::setDelayHook([&](uint32_t) { ++hookCalls; });

    EXPECT_TRUE(firmware->isDemo()) << "linked with runner_identity_demo";
    checkStartUpAndTwoFrames(*firmware);
    EXPECT_EQ(hookCalls, 0) << "the runner's hook stands in for the one set before";
    HAL_Delay(1);
    EXPECT_EQ(hookCalls, 1) << "the hook set before is back after the run";

    EXPECT_THROW(firmware->run([](const sim::DelayInfo&) { return true; }), std::logic_error);
}

TEST(BoardRunner, TheArmBinaryWaitsTheStartUpDelaysThenOnePerFrame)
{
    ASSERT_TRUE(std::filesystem::exists(OLED_FIRMWARE_ELF))
        << "no firmware ELF at " << OLED_FIRMWARE_ELF
        << ": build it first (cmake --preset firmware && cmake --build --preset firmware; scripts/test does)";
    const auto firmware = runner::emulatedFirmware(OLED_FIRMWARE_ELF);
    EXPECT_TRUE(firmware->isDemo()) << "the image holds the demo's screen routines";
    checkStartUpAndTwoFrames(*firmware);
}

}  // namespace
