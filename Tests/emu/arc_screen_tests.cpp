// The arc screen as the ARM binary draws it: every byte it puts on the bus over a full
// turn of start angles and across the 16-bit start angle's wrap, against the digest of
// the traffic that end points placed in double precision give.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "emu/runner.h"
#include "runner/demo.h"
#include "sim/board_wiring.h"

namespace {

using runner::demo::firstFrameDelay;  // the frame loop's first HAL_Delay, after start-up's three
constexpr int screensBeforeTheArcs = 5;

// FNV-1a, 64 bits, over each transaction's address and bytes.
class BusDigest {
public:
    void add(const sim::BusTransaction& t)
    {
        fold(t.address);
        for (uint8_t byte : t.bytes) fold(byte);
    }
    uint64_t value() const { return hash_; }

private:
    void fold(uint8_t byte) { hash_ = (hash_ ^ byte) * 0x100000001B3ULL; }
    uint64_t hash_ = 0xCBF29CE484222325ULL;
};

TEST(ArcScreenOnTheChip, SendsTheRecordedBytesOverAFullTurnAndAcrossTheWrap)
{
    ASSERT_TRUE(std::filesystem::exists(OLED_FIRMWARE_ELF))
        << "no firmware ELF at " << OLED_FIRMWARE_ELF
        << ": build it first (cmake --preset firmware && cmake --build --preset firmware; scripts/test does)";
    sim::Board board;
    emu::Runner runner(OLED_FIRMWARE_ELF, board);
    const auto runToDelay = [&runner](uint64_t index) {
        return runner.run([index](const sim::DelayInfo& info) { return info.index < index; }).index;
    };
    const auto pressNext = [&board](bool pressed) {
        board.gpio.driveInput(sim::wiring::nextButton, sim::wiring::buttonLevel(pressed));
    };

    uint32_t angle_address = 0;
    runner.watch("OLED_TestArc", [&angle_address](const emu::FunctionEvent& e) {
        angle_address = e.args[0];
        return true;
    });

    // To the arc screen: one press of next per frame, released in the frame after.
    pressNext(false);
    uint64_t delay = runToDelay(firstFrameDelay);
    for (int screen = 0; screen < screensBeforeTheArcs; ++screen) {
        pressNext(true);
        delay = runToDelay(delay + 1);
        pressNext(false);
        delay = runToDelay(delay + 1);
    }

    // From here on each frame draws the arcs (from start angle 20: the screen drew twice
    // while the button went down and up); hash what they send.
    BusDigest digest;
    board.i2c.setListener([&digest](const sim::BusTransaction& t) { digest.add(t); });
    constexpr int framesOfAFullTurn = 36;
    delay = runToDelay(delay + framesOfAFullTurn);
    ASSERT_NE(angle_address, 0u) << "the arc screen never ran";
    ASSERT_EQ(runner.readMemory(angle_address, 2), (std::vector<uint8_t>{380 & 0xFF, 380 >> 8}));

    // Then from start angle 65000: 27 frames of arcs, blank frames from 65270 to 65530
    // (the end angle wraps below the start), and the arcs again from 4 on, in steps of
    // 10.185 degrees rather than 10.
    constexpr uint16_t nearTheWrap = 65000;
    runner.writeMemory(angle_address, {nearTheWrap & 0xFF, nearTheWrap >> 8});
    constexpr int framesAcrossTheWrap = 27 + 27 + 6;
    runToDelay(delay + framesAcrossTheWrap);
    EXPECT_EQ(runner.readMemory(angle_address, 2), (std::vector<uint8_t>{64, 0}));
    EXPECT_TRUE(board.panel.protocolErrors().empty());

    // The bus traffic of the double-precision route to the arcs' end points, which the
    // float route reproduces exactly.
    constexpr uint64_t recorded = 0xD560C3A9EA95CADFULL;
    char seen[32];
    std::snprintf(seen, sizeof seen, "0x%016llX", static_cast<unsigned long long>(digest.value()));
    EXPECT_EQ(digest.value(), recorded) << "bus digest " << seen;
}

}  // namespace
