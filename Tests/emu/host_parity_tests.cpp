// The same firmware two ways through the board runner: built for the host on the host
// platform layer, and as the ARM binary in the emulator rig. Driven alike through every
// screen, with screen changes and inverse mode, both must put the same bytes on the bus
// and the same levels on the LEDs, and leave the same picture on the glass.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "runner/demo.h"
#include "runner/firmware.h"
#include "sim/board_wiring.h"

namespace {

constexpr uint64_t frames = 40;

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

// Runs the firmware from power-up, setting the buttons for the next frame at every
// HAL_Delay, and stops after `frames`.
Outcome runDriven(runner::Firmware& firmware)
{
    sim::Board& pins = firmware.board();
    Outcome outcome;
    firmware.run([&](const sim::DelayInfo& delay) {
        outcome.delays.push_back(delay.ms);
        const uint64_t finished = runner::demo::framesEnded(delay);
        setButtons(pins, finished + 1);
        return finished < frames;
    });
    for (const sim::BusTransaction& t : pins.i2c.log()) outcome.bus.emplace_back(t.address, t.bytes);
    for (const sim::PinEvent& e : pins.gpio.history())
        if (sim::wiring::findLed({e.port, e.pin}) && e.kind == sim::PinEvent::Kind::Level)
            outcome.leds.emplace_back(e.pin, e.level);
    outcome.glass = pins.panel.glass();
    return outcome;
}

TEST(HostAndArmBuilds, PutTheSameBytesOnTheBusAndTheSameLevelsOnTheLeds)
{
    ASSERT_TRUE(std::filesystem::exists(OLED_FIRMWARE_ELF))
        << "no firmware ELF at " << OLED_FIRMWARE_ELF
        << ": build it first (cmake --preset firmware && cmake --build --preset firmware; scripts/test does)";

    const auto hostBuild = runner::hostFirmware();
    const Outcome host = runDriven(*hostBuild);
    const auto armBinary = runner::emulatedFirmware(OLED_FIRMWARE_ELF);
    const Outcome arm = runDriven(*armBinary);

    EXPECT_EQ(arm.delays, host.delays);
    ASSERT_EQ(arm.bus.size(), host.bus.size());
    for (size_t i = 0; i < host.bus.size(); ++i) ASSERT_EQ(arm.bus[i], host.bus[i]) << "transaction " << i;
    EXPECT_EQ(arm.leds, host.leds);
    EXPECT_EQ(arm.glass, host.glass) << "host:\n" << host.glass.picture() << "ARM:\n" << arm.glass.picture();
    EXPECT_TRUE(armBinary->board().panel.inverse());
    EXPECT_GT(arm.glass.litCount(), 0);
}

}  // namespace
