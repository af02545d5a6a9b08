// The ARM binary's bus traffic through a fixed scenario, pinned by a digest: start-up,
// every screen in turn (the next button), the circle screen through its restart and the
// arc screen across the wrap of its 16-bit start angle. The drawing routines may take
// faster routes, but the panel must receive exactly the same bytes.
//
// Re-recording (only after a deliberate change of what is drawn, e.g. a new font
// glyph, once the figure and text tests show the drawing routes still agree):
//   ctest --preset host -R BusDigest --output-on-failure
// prints the digest of the current ELF; put it in recordedDigest below.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "emu/runner.h"

namespace {

constexpr uint64_t recordedDigest = 0xAA66FAECA9659401;

constexpr uint64_t firstFrameDelay = 3;  // OLED_Init's 100 ms, two 1000 ms, then the loop

// FNV-1a, 64-bit: small and stable across builds.
class Fnv1a {
public:
    void add(uint8_t byte)
    {
        hash_ ^= byte;
        hash_ *= 0x100000001B3ULL;
    }
    void add32(uint32_t value)
    {
        for (int shift = 0; shift < 32; shift += 8) add(static_cast<uint8_t>(value >> shift));
    }
    uint64_t value() const { return hash_; }

private:
    uint64_t hash_ = 0xCBF29CE484222325ULL;
};

// Address, direction, acknowledges and bytes of every transaction; not its timing,
// which faster drawing is free to change.
uint64_t busDigest(const std::vector<sim::BusTransaction>& log)
{
    Fnv1a h;
    for (const sim::BusTransaction& t : log) {
        h.add(t.address);
        h.add(static_cast<uint8_t>(t.read | t.addressAcked << 1 | t.dataNacked << 2));
        h.add32(static_cast<uint32_t>(t.bytes.size()));
        for (uint8_t b : t.bytes) h.add(b);
    }
    return h.value();
}

TEST(BusDigest, EveryScreenAndTheArcWrapPutTodaysBytesOnTheBus)
{
    ASSERT_TRUE(std::filesystem::exists(OLED_FIRMWARE_ELF)) << "no firmware ELF at " << OLED_FIRMWARE_ELF;
    sim::Board board;
    emu::Runner runner(OLED_FIRMWARE_ELF, board);
    const auto runFrames = [&runner](int frames) {
        for (int i = 0; i < frames; ++i) runner.run([](const emu::DelayInfo&) { return false; });
    };
    runner.run([](const emu::DelayInfo& d) { return d.index < firstFrameDelay; });
    // The arc screen starts just before its angle wraps past 65535.
    const uint32_t startAngle = runner.symbol("start_angle");
    runner.writeMemory(startAngle, {0xE2, 0xFE});  // 65250

    // Frames per screen, in order: banner, fonts, lines, rectangles, circles (past
    // the restart at column 100), arcs (past the wrap), polyline.
    sim::GpioPort& buttons = board.gpio.port('B');
    for (int frames : {2, 2, 3, 2, 53, 32, 2}) {
        runFrames(frames);
        buttons.driveInput(13, false);  // next screen
        runFrames(1);
        buttons.driveInput(13, true);
    }
    const std::vector<uint8_t> angle = runner.readMemory(startAngle, 2);
    EXPECT_LT(angle[0] | angle[1] << 8, 1000) << "the arc screen did not wrap";
    EXPECT_TRUE(board.panel.protocolErrors().empty());

    const uint64_t digest = busDigest(board.i2c.log());
    EXPECT_EQ(digest, recordedDigest) << std::hex << "bus digest 0x" << digest << " over " << std::dec
                                      << board.i2c.log().size() << " transactions";
}

}  // namespace
