// The same firmware two ways: built for the host on the host platform layer, and as
// the ARM binary in the emulator rig. Driven alike through every screen, with screen
// changes and inverse mode, both must put the same bytes on the bus and the same
// levels on the LEDs, and leave the same picture on the glass.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "emu/runner.h"
#include "hal_sim/hal_sim.h"
#include "sim/board_wiring.h"

namespace {

constexpr uint64_t frames = 40;
constexpr uint64_t firstFrameDelay = 3;  // OLED_Init's 100 ms, two 1000 ms, then the loop

// Buttons pressed during a frame of the loop (frames count from 1): next round all
// seven screens, inverse on, previous once (to the polyline screen).
void setButtons(sim::Board& board, uint64_t frame)
{
    const auto pressed = [frame](std::initializer_list<uint64_t> at) {
        return std::find(at.begin(), at.end(), frame) != at.end();
    };
    using namespace sim::wiring;
    board.gpio.driveInput(previousButton, buttonLevel(pressed({34})));
    board.gpio.driveInput(inverseButton, buttonLevel(pressed({30})));
    board.gpio.driveInput(nextButton, buttonLevel(pressed({3, 8, 13, 18, 23, 28, 32})));
}

// What a run leaves behind, for comparing.
struct Outcome {
    std::vector<uint32_t> delays;
    std::vector<std::pair<uint8_t, std::vector<uint8_t>>> bus;
    std::vector<std::pair<int, bool>> leds;  // pin and level, in order
    sim::GlassImage glass;
};

// Sets the buttons for the next frame at every HAL_Delay and stops after `frames`.
template <typename Info>
bool drive(sim::Board& board, const Info& delay, Outcome& outcome)
{
    outcome.delays.push_back(delay.ms);
    const uint64_t finished = delay.index >= firstFrameDelay ? delay.index - firstFrameDelay + 1 : 0;
    setButtons(board, finished + 1);
    return finished < frames;
}

Outcome collect(const sim::Board& board, Outcome outcome)
{
    for (const sim::BusTransaction& t : board.i2c.log()) outcome.bus.emplace_back(t.address, t.bytes);
    for (const sim::PinEvent& e : board.gpio.history())
        if (sim::wiring::findLed({e.port, e.pin}) && e.kind == sim::PinEvent::Kind::Level)
            outcome.leds.emplace_back(e.pin, e.level);
    outcome.glass = board.panel.glass();
    return outcome;
}

TEST(HostAndArmBuilds, PutTheSameBytesOnTheBusAndTheSameLevelsOnTheLeds)
{
    ASSERT_TRUE(std::filesystem::exists(OLED_FIRMWARE_ELF))
        << "no firmware ELF at " << OLED_FIRMWARE_ELF
        << ": build it first (cmake --preset firmware && cmake --build --preset firmware; scripts/test does)";

    hal_sim::reset();
    Outcome host;
    hal_sim::runFirmware([&](const hal_sim::DelayInfo& d) { return drive(hal_sim::board(), d, host); });
    host = collect(hal_sim::board(), std::move(host));

    sim::Board board;
    emu::Runner runner(OLED_FIRMWARE_ELF, board);
    Outcome arm;
    runner.run([&](const emu::DelayInfo& d) { return drive(board, d, arm); });
    arm = collect(board, std::move(arm));

    EXPECT_EQ(arm.delays, host.delays);
    ASSERT_EQ(arm.bus.size(), host.bus.size());
    for (size_t i = 0; i < host.bus.size(); ++i) ASSERT_EQ(arm.bus[i], host.bus[i]) << "transaction " << i;
    EXPECT_EQ(arm.leds, host.leds);
    EXPECT_EQ(arm.glass, host.glass) << "host:\n" << host.glass.picture() << "ARM:\n" << arm.glass.picture();
    EXPECT_TRUE(board.panel.inverse());
    EXPECT_GT(arm.glass.litCount(), 0);
}

}  // namespace
