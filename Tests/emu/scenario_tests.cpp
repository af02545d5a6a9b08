// The ARM binary through a fixed scenario: start-up, every screen in turn (the next
// button), the circle screen through its restart and the arc screen across the wrap of
// its 16-bit start angle. Its bus traffic is pinned by a digest (the drawing routines
// may take faster routes, but the panel must receive exactly the same bytes), and its
// stack stays inside the link's reservation.
//
// Re-recording (only after a deliberate change of what is drawn, e.g. a new font
// glyph, once the figure and text tests show the drawing routes still agree):
//   ctest --preset host -R Scenario --output-on-failure
// prints the digest of the current ELF; put it in recordedDigest below.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>

#include "emu/runner.h"
#include "runner/demo.h"
#include "sim/board_wiring.h"

namespace {

constexpr uint64_t recordedDigest = 0xAA66FAECA9659401;

using runner::demo::firstFrameDelay;  // the frame loop's first HAL_Delay, after start-up's three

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

// One run of the scenario, shared by the checks below.
class Scenario : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(std::filesystem::exists(OLED_FIRMWARE_ELF)) << "no firmware ELF at " << OLED_FIRMWARE_ELF;
        board = std::make_unique<sim::Board>();
        runner = std::make_unique<emu::Runner>(OLED_FIRMWARE_ELF, *board);
        const auto runFrames = [](int frames) {
            for (int i = 0; i < frames; ++i) runner->run([](const sim::DelayInfo&) { return false; });
        };
        runner->run([](const sim::DelayInfo& d) { return d.index < firstFrameDelay; });
        // The arc screen starts just before its angle wraps past 65535.
        const uint32_t startAngle = runner->symbol("start_angle");
        runner->writeMemory(startAngle, {0xE2, 0xFE});  // 65250

        // Frames per screen, in order: banner, fonts, lines, rectangles, circles (past
        // the restart at column 100), arcs (past the wrap), polyline.
        const auto pressNext = [](bool pressed) {
            board->gpio.driveInput(sim::wiring::nextButton, sim::wiring::buttonLevel(pressed));
        };
        for (int frames : {2, 2, 3, 2, 53, 32, 2}) {
            runFrames(frames);
            pressNext(true);
            runFrames(1);
            pressNext(false);
        }
        const std::vector<uint8_t> angle = runner->readMemory(startAngle, 2);
        arcWrapped = (angle[0] | angle[1] << 8) < 1000;
    }
    static void TearDownTestSuite()
    {
        runner.reset();
        board.reset();
    }

    static std::unique_ptr<sim::Board> board;
    static std::unique_ptr<emu::Runner> runner;
    static bool arcWrapped;
};

std::unique_ptr<sim::Board> Scenario::board;
std::unique_ptr<emu::Runner> Scenario::runner;
bool Scenario::arcWrapped = false;

TEST_F(Scenario, EveryScreenAndTheArcWrapPutTodaysBytesOnTheBus)
{
    ASSERT_TRUE(runner);
    EXPECT_TRUE(arcWrapped) << "the arc screen did not wrap";
    EXPECT_TRUE(board->panel.protocolErrors().empty());
    const uint64_t digest = busDigest(board->i2c.log());
    EXPECT_EQ(digest, recordedDigest) << std::hex << "bus digest 0x" << digest << " over " << std::dec
                                      << board->i2c.log().size() << " transactions";
}

// The link reserves _Min_Stack_Size for the stack; every screen, and the interrupts
// that come on top, stay well inside it.
TEST_F(Scenario, StackStaysWellInsideItsReservation)
{
    ASSERT_TRUE(runner);
    const std::optional<uint32_t> used = runner->stackHighWater();
    ASSERT_TRUE(used);
    const uint32_t reservation = runner->symbol("_Min_Stack_Size");
    EXPECT_EQ(reservation, 1024U);
    EXPECT_GT(*used, 64U) << "no stack use seen: is the paint there?";
    EXPECT_LE(*used, reservation * 3 / 4) << "stack high-water mark " << *used << " B";
}

}  // namespace
