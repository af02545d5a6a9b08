// Whole runs of the demo from power-up: the screens, their state across frames and
// screen changes, the buttons, the LEDs, faults on the bus and the command line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "buttons.h"
#include "harness.h"
#include "sim/board_wiring.h"

using namespace scenario;
using oled_sim::Button;
using oled_sim::ButtonSchedule;

namespace {

::testing::AssertionResult sameGlass(const GlassImage& actual, const GlassImage& expected)
{
    if (actual == expected) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << describe(actual, expected);
}

#define EXPECT_GLASS(actual, expected) EXPECT_TRUE(sameGlass(actual, expected))

void expectRunOk(const SimRun& run, uint64_t frames)
{
    ASSERT_EQ(run.exitCode(), 0) << run.errors();
    EXPECT_EQ(run.errors(), "");
    EXPECT_TRUE(run.hasFrame(frames));
    EXPECT_FALSE(run.hasFrame(frames + 1));
}

// Nothing but whole-row checks: which rows have a lit pixel.
std::vector<bool> litRows(const GlassImage& glass)
{
    std::vector<bool> rows(GlassImage::defaultHeight);
    for (int y = 0; y < GlassImage::defaultHeight; ++y) {
        for (int x = 0; x < GlassImage::defaultWidth; ++x) {
            rows[static_cast<size_t>(y)] = rows[static_cast<size_t>(y)] || glass.at(x, y);
        }
    }
    return rows;
}

int rightmostLitColumn(const GlassImage& glass)
{
    int right = -1;
    for (int y = 0; y < GlassImage::defaultHeight; ++y) {
        for (int x = 0; x < GlassImage::defaultWidth; ++x) {
            if (glass.at(x, y)) right = std::max(right, x);
        }
    }
    return right;
}

// Each screen for three frames: banner, fonts, lines, rectangles, circles, arcs,
// polyline; screen s on frames 3s + 1 .. 3s + 3.
TEST(Screens, TourOfAllSevenScreens)
{
    const SimRun run({"--frames", "21", "--press", "next@4,next@7,next@10,next@13,next@16,next@19"});
    expectRunOk(run, 21);

    const std::pair<int, const char*> fixedScreens[] = {
        {1, "banner"}, {4, "fonts"}, {10, "rectangles"}, {19, "polyline"}};
    if (recordingGolden()) {
        for (const auto& [first, name] : fixedScreens) recordGolden(name, run.frame(first));
    }
    for (const auto& [first, name] : fixedScreens) {
        SCOPED_TRACE(std::string(name) + " screen from frame " + std::to_string(first));
        const GlassImage picture = golden(name);
        EXPECT_GLASS(run.frame(first), picture);
        // Redrawn over its own picture, the same picture.
        EXPECT_GLASS(run.frame(first + 1), picture);
        EXPECT_GLASS(run.frame(first + 2), picture);
    }

    EXPECT_TRUE(addsOneLine(GlassImage{}, run.frame(7)));
    EXPECT_TRUE(addsOneLine(run.frame(7), run.frame(8)));
    EXPECT_TRUE(addsOneLine(run.frame(8), run.frame(9)));

    // The first circle at column 0 loses its pixel at column -1; then one more a frame.
    EXPECT_GLASS(run.frame(13), circles(1, 1));
    EXPECT_GLASS(run.frame(14), circles(1, 2));
    EXPECT_GLASS(run.frame(15), circles(1, 3));

    // Four 270-degree arcs turning by 10 degrees a frame.
    EXPECT_GLASS(run.frame(16), arcScreen(0));
    EXPECT_GLASS(run.frame(17), arcScreen(10));
    EXPECT_GLASS(run.frame(18), arcScreen(20));
    EXPECT_NE(arcScreen(0), arcScreen(10));
}

TEST(Screens, BannerAndFontSampleLayout)
{
    const SimRun run({"--frames", "2", "--press", "next@2"});
    expectRunOk(run, 2);

    const std::vector<bool> banner = litRows(run.frame(1));
    for (int y = 0; y < 64; ++y) {
        if (y <= 4 || y >= 59) {
            EXPECT_FALSE(banner[static_cast<size_t>(y)]) << "banner row " << y;
        }
    }
    EXPECT_TRUE(std::any_of(banner.begin(), banner.end(), [](bool lit) { return lit; }));
    EXPECT_LE(rightmostLitColumn(run.frame(1)), 123);

    const std::vector<bool> fonts = litRows(run.frame(2));
    EXPECT_FALSE(fonts[62]);
    EXPECT_FALSE(fonts[63]);
    for (const int y : {10, 30, 48, 57}) EXPECT_TRUE(fonts[static_cast<size_t>(y)]) << "font sample row " << y;
}

// Circles from frame 6 (banner -> polyline -> arcs -> circles): 50 circles, an empty
// frame, radius 1 again; left after 20 circles of the second cycle and back on 79.
TEST(Screens, CircleCycleAndResumingAfterAScreenChange)
{
    const SimRun run({"--frames", "81", "--press", "prev@2,prev@4,prev@6,next@77,prev@79,next@81"});
    expectRunOk(run, 81);

    EXPECT_GLASS(run.frame(4), arcScreen(0));
    EXPECT_GLASS(run.frame(6), circles(1, 1));
    EXPECT_GLASS(run.frame(55), circles(1, 50));
    EXPECT_TRUE(blank(run.frame(56))) << run.frame(56).picture();
    EXPECT_GLASS(run.frame(57), circles(1, 1));
    EXPECT_GLASS(run.frame(76), circles(1, 20));
    // The arcs kept their angle while away: third and fourth arc frames.
    EXPECT_GLASS(run.frame(77), arcScreen(20));
    EXPECT_GLASS(run.frame(78), arcScreen(30));
    // The 21st circle (column 40, radius 21) alone on the empty panel.
    EXPECT_GLASS(run.frame(79), circles(21, 21));
    EXPECT_GLASS(run.frame(80), circles(21, 22));
    EXPECT_GLASS(run.frame(81), arcScreen(40));
}

// Lines on frames 4..8, the font sample on 9 and 10, lines again from 11.
TEST(Screens, LinesAccumulateAndStartAfreshAfterAScreenChange)
{
    const SimRun run({"--frames", "12", "--press", "next@2,next@4,prev@9,next@11"});
    expectRunOk(run, 12);

    EXPECT_TRUE(addsOneLine(GlassImage{}, run.frame(4)));
    for (int f = 5; f <= 8; ++f) EXPECT_TRUE(addsOneLine(run.frame(f - 1), run.frame(f))) << "frame " << f;
    EXPECT_NE(run.frame(8), run.frame(4));
    EXPECT_GLASS(run.frame(9), fontScreen());
    // One line, not six, and not the first line again: the sequence goes on.
    EXPECT_TRUE(addsOneLine(GlassImage{}, run.frame(11)));
    EXPECT_NE(run.frame(11), run.frame(4));
    EXPECT_TRUE(addsOneLine(run.frame(11), run.frame(12)));
}

// ---- buttons and LEDs ---------------------------------------------------------------

// The same presses for a run's command line and for checking its LEDs.
struct Presses {
    std::string press;
    std::string hold;

    std::vector<std::string> args() const { return {"--press", press, "--hold", hold}; }
    ButtonSchedule schedule() const
    {
        ButtonSchedule buttons;
        buttons.addPresses(press);
        buttons.addHolds(hold);
        return buttons;
    }
};

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

bool isDataWrite(const TraceEvent& e) { return e.i2c && !e.bytes.empty() && e.bytes[0] == 0x40; }

bool isCommand(const TraceEvent& e, uint8_t command)
{
    return e.i2c && e.bytes.size() == 2 && e.bytes[0] == 0x00 && e.bytes[1] == command;
}

// The 128 data bytes of each page write of a frame, in order.
std::vector<std::vector<uint8_t>> pageWrites(const std::vector<TraceEvent>& events)
{
    std::vector<std::vector<uint8_t>> pages;
    for (const TraceEvent& e : events) {
        if (isDataWrite(e)) pages.emplace_back(e.bytes.begin() + 1, e.bytes.end());
    }
    return pages;
}

bool allZero(const std::vector<uint8_t>& bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

// SCL and SDA: the platform drives them by hand to free a held bus.
bool isBusPin(const TraceEvent& e)
{
    const sim::Pin pin{e.port, e.pin};
    return !e.i2c && (pin == sim::wiring::i2cScl || pin == sim::wiring::i2cSda);
}

// At the end of every frame each LED shows its button's level in that frame (high
// while released), and LED1 never changes.
void expectLedsFollow(const SimRun& run, const ButtonSchedule& buttons, uint64_t frames)
{
    using namespace sim::wiring;
    ASSERT_EQ(run.frameEnds().size(), frames + 1);
    std::array<int, leds.size()> level{};  // LED1..LED4, low from reset
    const auto levelOf = [&level](sim::Pin pin) { return level[static_cast<size_t>(findLed(pin) - leds.data())]; };
    size_t next = 0;
    const auto& trace = run.trace();
    for (uint64_t f = 1; f <= frames; ++f) {
        for (; next < trace.size() && trace[next].us <= run.frameEnds()[f]; ++next) {
            const TraceEvent& e = trace[next];
            if (e.i2c || isBusPin(e)) continue;
            const LabelledPin* led = findLed({e.port, e.pin});
            ASSERT_TRUE(led != nullptr && led->pin != unusedLed) << e.port << e.pin << " changed at " << e.us;
            level[static_cast<size_t>(led - leds.data())] = e.level;
        }
        EXPECT_EQ(levelOf(previousLed), buttons.pressed(Button::Previous, f) ? 0 : 1) << "LED2, frame " << f;
        EXPECT_EQ(levelOf(inverseLed), buttons.pressed(Button::Inverse, f) ? 0 : 1) << "LED3, frame " << f;
        EXPECT_EQ(levelOf(nextLed), buttons.pressed(Button::Next, f) ? 0 : 1) << "LED4, frame " << f;
        EXPECT_EQ(levelOf(unusedLed), 0) << "LED1, frame " << f;
    }
}

// All three held from the first frame: nothing happens until next is pressed anew.
TEST(Buttons, NothingActsOnTheFirstFrameWhateverTheLevels)
{
    const Presses presses{"next@8", "prev@1-5,inverse@1-5,next@1-5"};
    const SimRun run(std::vector<std::string>{"--frames", "9"} + presses.args());
    expectRunOk(run, 9);
    for (int f = 1; f <= 7; ++f) EXPECT_GLASS(run.frame(f), bannerScreen());
    EXPECT_GLASS(run.frame(8), fontScreen());
    for (const TraceEvent& e : run.trace()) EXPECT_FALSE(isCommand(e, 0xA7)) << "inverse at " << e.us;
    expectLedsFollow(run, presses.schedule(), 9);
}

TEST(Buttons, AHeldButtonActsOnce)
{
    const SimRun run({"--frames", "12", "--hold", "next@3-10,inverse@3-10"});
    expectRunOk(run, 12);
    EXPECT_GLASS(run.frame(2), bannerScreen());
    for (int f = 3; f <= 12; ++f) EXPECT_GLASS(run.frame(f), inverted(fontScreen()));
}

TEST(Buttons, PreviousOnTheBannerIsThePolylineAndNextOnThePolylineTheBanner)
{
    const SimRun run({"--frames", "4", "--press", "prev@2,next@4"});
    expectRunOk(run, 4);
    EXPECT_GLASS(run.frame(2), polylineScreen());
    EXPECT_GLASS(run.frame(3), polylineScreen());
    EXPECT_GLASS(run.frame(4), bannerScreen());
}

// Lines from frame 4, previous and next together on 7; circles from 11, both on 13.
TEST(Buttons, PreviousAndNextInOneFrameKeepTheScreenAndEraseItTwice)
{
    const SimRun run({"--frames", "13", "--press", "next@2,next@4,prev@7,next@7,next@9,next@11,prev@13,next@13"});
    expectRunOk(run, 13);

    EXPECT_TRUE(addsOneLine(run.frame(5), run.frame(6)));
    EXPECT_TRUE(addsOneLine(GlassImage{}, run.frame(7))) << "the line screen starts afresh";
    const auto pages = pageWrites(run.eventsOfFrame(7));
    ASSERT_EQ(pages.size(), 24U) << "three whole frames: empty, empty, the new line";
    for (size_t i = 0; i < 16; ++i) EXPECT_TRUE(allZero(pages[i])) << "page write " << i;
    EXPECT_FALSE(std::all_of(pages.begin() + 16, pages.end(), allZero));

    EXPECT_GLASS(run.frame(12), circles(1, 2));
    EXPECT_GLASS(run.frame(13), circles(3, 3)) << "the next circle, alone";
}

// Next and inverse together on frame 2, then previous twice in inverse mode, then
// inverse off again.
TEST(Buttons, InverseWithAScreenChangeAndAcrossScreenChanges)
{
    const SimRun run({"--frames", "9", "--press", "next@2,inverse@2,prev@4,prev@6,inverse@8"});
    expectRunOk(run, 9);

    // The empty buffer goes out first, still in normal mode; then the mode; then the
    // new screen.
    const auto events = run.eventsOfFrame(2);
    const auto inverse = std::find_if(events.begin(), events.end(), [](const auto& e) { return isCommand(e, 0xA7); });
    ASSERT_NE(inverse, events.end());
    EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const auto& e) { return isCommand(e, 0xA7); }), 1);
    const auto before = pageWrites({events.begin(), inverse});
    const auto after = pageWrites({inverse, events.end()});
    ASSERT_EQ(before.size(), 8U);
    ASSERT_EQ(after.size(), 8U);
    EXPECT_TRUE(std::all_of(before.begin(), before.end(), allZero));

    EXPECT_GLASS(run.frame(1), bannerScreen());
    EXPECT_GLASS(run.frame(2), inverted(fontScreen()));
    EXPECT_GLASS(run.frame(4), inverted(bannerScreen()));
    EXPECT_GLASS(run.frame(6), inverted(polylineScreen()));
    EXPECT_GLASS(run.frame(8), polylineScreen());
}

TEST(Buttons, LedsFollowTheButtonLevels)
{
    const Presses presses{"next@3,prev@11,inverse@12", "inverse@5-7,prev@8-9,next@9-10"};
    const SimRun run(std::vector<std::string>{"--frames", "14"} + presses.args());
    expectRunOk(run, 14);
    expectLedsFollow(run, presses.schedule(), 14);
}

// ---- faults on the bus ------------------------------------------------------------------

// Without a panel every transfer ends at its not-acknowledged address; with SDA held
// low none gets anywhere. Either way the loop goes on and the LEDs follow the buttons.
TEST(Faults, WithoutAPanelOrWithTheBusStuckTheLoopRunsOn)
{
    const Presses presses{"next@3", "inverse@5-7"};
    for (const std::string fault : {"--no-panel", "--stuck-bus"}) {
        SCOPED_TRACE(fault);
        const SimRun run(std::vector<std::string>{fault, "--frames", "10"} + presses.args());
        expectRunOk(run, 10);
        expectLedsFollow(run, presses.schedule(), 10);
        EXPECT_TRUE(blank(run.last()));
        size_t transactions = 0;
        size_t clockPulses = 0;
        for (const TraceEvent& e : run.trace()) {
            if (isBusPin(e) && e.pin == sim::wiring::i2cScl.number && e.level == 0) ++clockPulses;
            if (!e.i2c) continue;
            ++transactions;
            EXPECT_EQ(e.address, sim::wiring::panelAddress);
            EXPECT_FALSE(e.ack) << "acknowledged at " << e.us;
            EXPECT_TRUE(e.bytes.empty()) << "a byte went out after a not-acknowledged address at " << e.us;
        }
        // No panel: one refused write for the power-up, for each frame sent (two at
        // start-up, ten in the loop, the erased frame of the screen change) and for the
        // inverse command. A stuck bus: nothing reaches the wire.
        EXPECT_EQ(transactions, fault == "--no-panel" ? 1U + 13U + 1U : 0U);
        // Each transfer that finds SDA held tries to clock the bus free: nine pulses
        // and the STOP's.
        EXPECT_EQ(clockPulses, fault == "--no-panel" ? 0U : (1U + 13U + 1U) * 10U);
    }
}

// Faults in chosen frames, on the host build and on the ARM binary: the press of a
// frame with a fault still counts, and at the end of the first frame after the faults
// the glass shows what a run without faults shows.
TEST(Faults, TheFirstFrameAfterTheFaultsShowsTheRightPicture)
{
    const std::vector<std::string> args{"--frames", "7", "--press", "inverse@3,next@4"};
    struct Case {
        std::vector<std::string> faults;
        uint64_t firstClean;
        bool arm;
        bool shows = true;  // the frame before firstClean differs from a clean run's
    };
    const Case cases[] = {
        {{"--panel-off", "0"}, 1, true},  // the start-up
        {{"--nack", "3-4"}, 5, false},    // an inverse press and a screen change
        {{"--hold-bus", "2-3"}, 4, false},
        {{"--panel-off", "4-5", "--nack", "0"}, 6, true},  // a power cut in the loop
        // Single transfers: in the start-up's dark frame at its address; a command byte
        // of frame 4's erased frame, whose new screen's frame then sets the panel up
        // again (the start-up has 92 transfers, a frame 32, frame 3 one more for the
        // inverse command).
        {{"--nack-transfer", "40"}, 1, true},
        {{"--nack-transfer", "200:2"}, 4, false, false},
        // Inside a frame: the power cut while frame 3 is on the wire, back in frame 4's
        // wait; SDA held from the middle of frame 4's erased frame into frame 5's wait.
        {{"--panel-off", "3+150-3+170"}, 4, true},
        {{"--hold-bus", "4+150-5+40"}, 5, false},
    };
    const SimRun clean(args, {.pictures = true, .trace = false});
    ASSERT_EQ(clean.exitCode(), 0) << clean.errors();
    for (const Case& c : cases) {
        std::vector<std::string> faulty = args + c.faults;
        if (c.arm) faulty.insert(faulty.end(), {"--firmware", OLED_FIRMWARE_ELF});
        std::string what;
        for (const auto& a : faulty) what += a + ' ';
        SCOPED_TRACE(what);
        const SimRun run(faulty, {.pictures = true, .trace = false});
        ASSERT_EQ(run.exitCode(), 0) << run.errors();
        EXPECT_EQ(run.errors(), "");
        if (c.firstClean > 1 && c.shows) {
            EXPECT_NE(run.frame(c.firstClean - 1), clean.frame(c.firstClean - 1)) << "the fault shows";
        }
        for (uint64_t f = c.firstClean; f <= 7; ++f) EXPECT_GLASS(run.frame(f), clean.frame(f));
    }
}

// ---- the command line ----------------------------------------------------------------------

TEST(CommandLine, BadArgumentsExitWithCodeTwoAndOneLine)
{
    const std::vector<std::vector<std::string>> cases{
        {"--frames", "x"},
        {"--frames", "-3"},
        {"--press", "jump@1", "--frames", "1"},
        {"--hold", "next@4-2", "--frames", "5"},
        {"--scale", "0", "--frames", "1"},
        {"--firmware", "demo.elf", "--frames", "1"},
        {"--nonsense"},
        {} /* headless without --frames */,
        {"--nack", "4-2", "--frames", "5"},
        {"--panel-off", "x", "--frames", "1"},
        {"--hold-bus", "1-", "--frames", "1"},
        {"--nack", "-1", "--frames", "1"},
    };
    for (const auto& args : cases) {
        const SimRun run(args, {.pictures = false, .trace = false});
        std::string joined;
        for (const auto& a : args) joined += a + ' ';
        EXPECT_EQ(run.exitCode(), 2) << joined;
        EXPECT_EQ(run.output(), "") << joined;
        EXPECT_EQ(std::count(run.errors().begin(), run.errors().end(), '\n'), 1) << joined << ": " << run.errors();
        EXPECT_EQ(run.errors().rfind("oled-sim: ", 0), 0U) << joined << ": " << run.errors();
    }
}

TEST(CommandLine, ScreensAndStandardOutput)
{
    const SimRun list({"--list-screens"}, {.pictures = false, .trace = false});
    EXPECT_EQ(list.exitCode(), 0);
    EXPECT_EQ(list.output(), "banner\nfonts\nlines\nrectangles\ncircles\narcs\npolyline\n");

    const auto frameTimes = std::filesystem::temp_directory_path() / ("frame-times-" + std::to_string(::getpid()));
    const SimRun toStdout({"--frames", "1", "--trace", "-", "--frame-times", frameTimes.string()},
                          {.pictures = false, .trace = false});
    ASSERT_EQ(toStdout.exitCode(), 0) << toStdout.errors();
    EXPECT_EQ(toStdout.output().rfind("101000 i2c 3c ack 00 ae\n", 0), 0U) << toStdout.output().substr(0, 80);
    std::filesystem::remove(frameTimes);
}

// ---- starting on a screen ------------------------------------------------------------------

// The viewer reaches the screen with presses of its own in the frames before frame 1, the
// last in frame 1; from there on a run shows and sends what a plain run does from the
// frame of that last press, and nothing of the frames before is written.
TEST(StartScreen, FrameOneIsTheFrameWhereTheScreenComesUp)
{
    struct Case {
        std::string screen;
        std::string presses;  // what a plain run needs to get there
        uint64_t leadIn;      // frames before frame 1
    };
    const std::vector<Case> cases{
        {"banner", "", 0},
        {"fonts", "next@2", 1},
        {"lines", "next@2,next@4", 3},
        {"rectangles", "next@2,next@4,next@6", 5},
        {"circles", "prev@2,prev@4,prev@6", 5},
        {"arcs", "prev@2,prev@4", 3},
        {"polyline", "prev@2", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen);
        const uint64_t last = c.leadIn + 3;
        const SimRun run({"--screen", c.screen, "--frames", "3", "--press", "inverse@3"});
        const SimRun plain({"--frames", std::to_string(last), "--press",
                            c.presses + (c.presses.empty() ? "" : ",") + "inverse@" + std::to_string(last)});
        expectRunOk(run, 3);
        ASSERT_EQ(plain.exitCode(), 0) << plain.errors();
        ASSERT_EQ(run.frameEnds().size(), 4U);
        for (uint64_t f = 0; f <= 3; ++f) {
            if (f > 0) {
                EXPECT_GLASS(run.frame(f), plain.frame(c.leadIn + f));
            }
            EXPECT_EQ(run.frameEnds()[f], plain.frameEnds()[c.leadIn + f]) << "frame " << f;
        }
        // The trace: start-up as in any run, then frame 1 on.
        size_t startup = 0;
        while (startup < plain.trace().size() && plain.trace()[startup].us <= plain.frameEnds()[0]) ++startup;
        ASSERT_GE(run.trace().size(), startup);
        EXPECT_TRUE(
            std::equal(plain.trace().begin(), plain.trace().begin() + static_cast<long>(startup), run.trace().begin()));
        std::vector<TraceEvent> frames;
        for (uint64_t f = c.leadIn + 1; f <= last; ++f) {
            const auto events = plain.eventsOfFrame(f);
            frames.insert(frames.end(), events.begin(), events.end());
        }
        EXPECT_TRUE(std::equal(run.trace().begin() + static_cast<long>(startup), run.trace().end(), frames.begin(),
                               frames.end()));
    }
}

}  // namespace

// ---- the ARM binary in the emulator --------------------------------------------------------

namespace {

// The traffic of a run without its times: the emulated chip spends real instruction
// time where the host build spends none, so only the order and the contents compare.
std::vector<std::string> timelessTrace(const SimRun& run)
{
    std::vector<std::string> out;
    for (const TraceEvent& e : run.trace()) {
        std::string line = e.i2c ? "i2c " + std::to_string(e.address) + (e.ack ? " ack" : " nack")
                                 : std::string("pin ") + e.port + std::to_string(e.pin) + ' ' + std::to_string(e.level);
        for (uint8_t b : e.bytes) line += ' ' + std::to_string(b);
        out.push_back(std::move(line));
    }
    return out;
}

}  // namespace

TEST(EmulatedBinary, ShowsAndSendsWhatTheHostBuildDoes)
{
    // Every screen, both directions, inverse on and off, a held button.
    const std::vector<std::string> args{
        "--frames", "34",
        "--press",  "next@3,next@6,inverse@8,next@9,next@13,next@17,prev@20,next@23,inverse@26,next@27,next@31",
        "--hold",   "next@15-16"};
    std::vector<std::string> armArgs = args;
    armArgs.insert(armArgs.end(), {"--firmware", OLED_FIRMWARE_ELF});
    const SimRun host(args);
    const SimRun arm(armArgs);
    ASSERT_EQ(host.exitCode(), 0) << host.errors();
    ASSERT_EQ(arm.exitCode(), 0) << arm.errors();
    EXPECT_EQ(arm.errors(), "");
    EXPECT_EQ(timelessTrace(arm), timelessTrace(host));
    for (uint64_t f = 1; f <= 34; ++f) {
        EXPECT_TRUE(arm.frame(f) == host.frame(f)) << "frame " << f;
    }
}

TEST(EmulatedBinary, AnOutputErrorIsAFailureWithTheHostBuildsLine)
{
    // The pictures' folder cannot be made: its parent is a file.
    const auto dir = std::filesystem::temp_directory_path() / ("scenario-blocked-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "file") << "taken";
    const std::vector<std::string> args{"--frames", "3", "--png-dir", (dir / "file" / "frames").string()};
    std::vector<std::string> armArgs = args;
    armArgs.insert(armArgs.end(), {"--firmware", OLED_FIRMWARE_ELF});
    const SimRun host(args, {.pictures = false, .trace = false});
    const SimRun arm(armArgs, {.pictures = false, .trace = false});
    std::filesystem::remove_all(dir);
    EXPECT_EQ(host.exitCode(), 1);
    EXPECT_EQ(arm.exitCode(), 1);
    EXPECT_EQ(arm.errors(), host.errors());
    EXPECT_EQ(std::count(arm.errors().begin(), arm.errors().end(), '\n'), 1) << arm.errors();
    EXPECT_NE(arm.errors().find("frames"), std::string::npos) << arm.errors();
}

TEST(EmulatedBinary, NotAnImageIsAFailureWithOneLine)
{
    // With leak detection on, whatever the caller's ASAN_OPTIONS: a leak on the error
    // path would add LeakSanitizer's report to the one line.
    const char* asanOptions = std::getenv("ASAN_OPTIONS");
    ::setenv("ASAN_OPTIONS", (std::string(asanOptions ? asanOptions : "") + ":detect_leaks=1").c_str(), 1);
    const std::filesystem::path text =
        std::filesystem::temp_directory_path() / ("not-an-image-" + std::to_string(::getpid()) + ".md");
    std::ofstream(text) << "# oled-demo\n\nFirmware for a small demo board.\n";
    for (const std::string& firmware : {std::string(OLED_SIM_PATH) /* an x86-64 program */, text.string()}) {
        const SimRun run({"--frames", "1", "--firmware", firmware}, {.pictures = false, .trace = false});
        EXPECT_EQ(run.exitCode(), 1) << firmware;
        EXPECT_EQ(std::count(run.errors().begin(), run.errors().end(), '\n'), 1) << run.errors();
    }
    std::filesystem::remove(text);
}
