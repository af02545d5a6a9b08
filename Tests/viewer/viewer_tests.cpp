// oled-sim's command line, its PNG and GIF output and its terminal picture.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <png.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "expect.h"
#include "gif_recorder.h"
#include "options.h"
#include "png_image.h"
#include "progress.h"
#include "runner/demo.h"
#include "terminal_view.h"
#include "trace.h"

using namespace oled_sim;

namespace {

Options parse(std::vector<const char*> args)
{
    args.insert(args.begin(), "oled-sim");
    std::ostringstream help;
    auto options = parseCommandLine(static_cast<int>(args.size()), args.data(), help);
    if (!options) {
        throw std::runtime_error("help");
    }
    return *options;
}

// A folder of this process's own, removed at exit.
struct ScratchDir {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("viewer_tests-" + std::to_string(::getpid()));
    ScratchDir() { std::filesystem::create_directories(path); }
    ~ScratchDir() { std::filesystem::remove_all(path); }
};

std::filesystem::path scratch(const std::string& name)
{
    static const ScratchDir dir;
    return dir.path / name;
}

sim::GlassImage glassOf(std::initializer_list<std::pair<int, int>> litPixels)
{
    sim::GlassImage glass;
    for (const auto& [x, y] : litPixels) {
        glass.set(x, y, true);
    }
    return glass;
}

TEST(CommandLine, ReadsPressesAndHolds)
{
    const Options options =
        parse({"--frames", "20", "--press", "next@3,prev@5", "--press", "inverse@1", "--hold", "next@7-9"});
    ASSERT_TRUE(options.frames);
    EXPECT_EQ(*options.frames, 20U);
    using E = ButtonSchedule::Entry;
    EXPECT_EQ(options.buttons.entries(),
              (std::vector<E>{
                  {Button::Next, 3, 3}, {Button::Previous, 5, 5}, {Button::Inverse, 1, 1}, {Button::Next, 7, 9}}));
    // A press lasts its frame; a hold its whole range; other buttons stay released.
    EXPECT_FALSE(options.buttons.pressed(Button::Next, 2));
    EXPECT_TRUE(options.buttons.pressed(Button::Next, 3));
    EXPECT_FALSE(options.buttons.pressed(Button::Next, 4));
    EXPECT_TRUE(options.buttons.pressed(Button::Next, 7));
    EXPECT_TRUE(options.buttons.pressed(Button::Next, 9));
    EXPECT_FALSE(options.buttons.pressed(Button::Next, 10));
    EXPECT_FALSE(options.buttons.pressed(Button::Inverse, 3));
}

TEST(CommandLine, TakesEveryButtonAndSwitchByLabel)
{
    const Options options = parse({"--press", "HMI_BTN_1@2,HMI_BTN_3@4,HMI_BTN_5@6", "--hold", "HMI_SW_4@3-8"});
    using E = ButtonSchedule::Entry;
    EXPECT_EQ(
        options.buttons.entries(),
        (std::vector<E>{{Button::Btn1, 2, 2}, {Button::Inverse, 4, 4}, {Button::Btn5, 6, 6}, {Button::Sw4, 3, 8}}));
    EXPECT_TRUE(isSwitch(Button::Sw1));
    EXPECT_FALSE(isSwitch(Button::Btn5));
    for (const Button button : allButtons) {
        EXPECT_EQ(buttonByName(buttonLabel(button)), button) << buttonLabel(button);
        EXPECT_EQ(buttonOfKey(buttonKey(button)), button) << buttonLabel(button);
    }
    EXPECT_EQ(buttonPin(Button::Sw1), (sim::Pin{'D', 12}));
    EXPECT_EQ(buttonPin(Button::Btn1), (sim::Pin{'D', 8}));
    EXPECT_EQ(inputLine(Button::Inverse, true, true), "HMI_BTN_3 inverse down");
    EXPECT_EQ(inputLine(Button::Sw2, false, false), "HMI_SW_2  off");
    EXPECT_EQ(ledLabel(0, true), "HMI_LED_1 unused");
    EXPECT_EQ(ledLabel(3, false), "HMI_LED_4");
}

TEST(CommandLine, ReadsFaultRangesWithTheStartUpAsFrameZero)
{
    const Options options = parse({"--nack", "0,4-6", "--panel-off", "3", "--hold-bus", "2-2", "--nack", "9"});
    using R = runner::FrameRange;
    EXPECT_EQ(options.faults.nack, (std::vector<R>{{0, 0}, {4, 6}, {9, 9}}));
    EXPECT_EQ(options.faults.panelOff, (std::vector<R>{{3, 3}}));
    EXPECT_EQ(options.faults.holdBus, (std::vector<R>{{2, 2}}));
    EXPECT_TRUE(parse({}).faults.empty());
}

TEST(CommandLine, DefaultsAndViews)
{
    const Options plain = parse({});
    EXPECT_FALSE(plain.frames);
    EXPECT_EQ(plain.scale, 1);
    EXPECT_EQ(plain.view, View::Auto);
    EXPECT_EQ(parse({"--headless"}).view, View::Headless);
    EXPECT_EQ(parse({"--terminal"}).view, View::Terminal);
    EXPECT_TRUE(parse({"--no-panel", "--stuck-bus"}).stuckBus);
    EXPECT_EQ(parse({"--frames", "0"}).frames, 0U);
}

TEST(CommandLine, RefusesBadArgumentsInOneLine)
{
    const std::string firmwareFile = scratch("fw.elf").string();
    std::ofstream(firmwareFile) << "not really";
    const std::vector<std::vector<const char*>> cases{
        {"--frames", "abc"},
        {"--frames", "-1"},
        {"--frames"},
        {"--press", "next"},
        {"--press", "jump@3"},
        {"--press", "next@0"},
        {"--press", "next@x"},
        {"--press", "next@3,"},
        {"--press", "next@3-5"},
        {"--hold", "next@5"},
        {"--hold", "next@5-3"},
        {"--hold", "next@0-3"},
        {"--press", "HMI_BTN_6@3"},
        {"--hold", "HMI_SW_5@1-2"},
        {"--hold", "hmi_sw_1@1-2"},
        {"--scale", "0"},
        {"--scale", "100"},
        {"--bogus"},
        {"stray"},
        {"--headless", "--terminal"},
        {"--png"},
        // Outputs that would be lost or overwrite one another or the firmware.
        {"--png", ""},
        {"--gif", ""},
        {"--trace", ""},
        {"--png-dir", ""},
        {"--frame-times", ""},
        {"--png", "-"},
        {"--gif", "-"},
        {"--trace", "-", "--frame-times", "-"},
        {"--trace", "same.txt", "--frame-times", "same.txt"},
        {"--png", "a.png", "--gif", "x/../a.png"},
        {"--png-dir", "out", "--trace", "out/"},
        {"--firmware", firmwareFile.c_str(), "--png", firmwareFile.c_str()},
        {"--gif", "z.gif", "--frames", "0"},
        // A hang timeout that would never come, or come at once.
        {"--firmware", firmwareFile.c_str(), "--hang-timeout", "nan"},
        {"--firmware", firmwareFile.c_str(), "--hang-timeout", "inf"},
        {"--firmware", firmwareFile.c_str(), "--hang-timeout", "0"},
        {"--firmware", firmwareFile.c_str(), "--hang-timeout", "-1"},
        // Screens, and presses that would step past the one asked for.
        {"--screen", "nope"},
        {"--screen", ""},
        {"--screen", "fonts", "--press", "next@2"},
        {"--screen", "fonts", "--press", "prev@1"},
        {"--screen", "arcs", "--hold", "prev@1-4"},
        {"--nack", "5-3"},
        {"--nack", ""},
        {"--panel-off", "x"},
        {"--panel-off", "1,,2"},
        {"--hold-bus", "-1"},
        {"--hold-bus", "2-"},
        {"--nack", "99999999999999999999"},
    };
    for (const auto& args : cases) {
        std::string joined;
        for (const char* a : args) joined += std::string(a) + ' ';
        try {
            parse(args);
            ADD_FAILURE() << "accepted: " << joined;
        } catch (const UsageError& error) {
            const std::string message = error.what();
            EXPECT_FALSE(message.empty()) << joined;
            EXPECT_EQ(message.find('\n'), std::string::npos) << joined << ": " << message;
        }
    }
}

TEST(CommandLine, TakesEveryPanelByNameAndListsThem)
{
    for (const sim::PanelType& type : sim::PanelType::all()) {
        EXPECT_EQ(parse({"--panel", type.name().c_str()}).panel, type) << type.name();
    }
    try {
        parse({"--panel", "ssd1309-128x64"});
        ADD_FAILURE() << "accepted a panel the model does not know";
    } catch (const UsageError& error) {
        EXPECT_STREQ(error.what(),
                     "--panel: no panel 'ssd1309-128x64': ssd1306-128x64, ssd1306-128x32 or sh1106-128x64, each with "
                     "an optional -flipped");
    }
    const char* args[] = {"oled-sim", "--help"};
    std::ostringstream help;
    EXPECT_FALSE(parseCommandLine(2, args, help));
    EXPECT_NE(help.str().find("The panel: ssd1306-128x64, ssd1306-128x32 or sh1106-128x64; with -flipped, mounted "
                              "upside down"),
              std::string::npos)
        << help.str();
}

TEST(CommandLine, ScreensAndStandardOutput)
{
    const Options options = parse({"--screen", "circles", "--press", "next@2,prev@3", "--trace", "-"});
    EXPECT_EQ(options.screen, 4);
    EXPECT_EQ(options.trace, "-");
    EXPECT_FALSE(parse({}).screen);
    EXPECT_EQ(parse({"--screen", "banner", "--press", "next@1"}).screen, 0) << "the banner needs no press";

    // The shorter way round the ring of seven.
    struct Case {
        std::string_view name;
        bool forward;
        int presses;
    };
    const std::vector<Case> cases{{"banner", true, 0},     {"fonts", true, 1},    {"lines", true, 2},
                                  {"rectangles", true, 3}, {"circles", false, 3}, {"arcs", false, 2},
                                  {"polyline", false, 1}};
    for (const Case& c : cases) {
        const auto screen = runner::demo::screenByName(c.name);
        ASSERT_TRUE(screen) << c.name;
        const runner::demo::ScreenRoute route = runner::demo::routeTo(*screen);
        EXPECT_EQ(route.presses, c.presses) << c.name;
        if (c.presses > 0) {
            EXPECT_EQ(route.forward, c.forward) << c.name;
        }
    }
}

TEST(CommandLine, HelpIsNoError)
{
    const char* args[] = {"oled-sim", "--help"};
    std::ostringstream help;
    EXPECT_FALSE(parseCommandLine(2, args, help));
    EXPECT_NE(help.str().find("--press"), std::string::npos);
}

// An 8-bit greyscale PNG as written: size, format and the grey values.
struct Grey {
    png_uint_32 width = 0, height = 0;
    png_uint_32 format = 0;
    std::vector<uint8_t> pixels;
};

Grey readGrey(const std::filesystem::path& path)
{
    Grey image;
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    EXPECT_TRUE(png_image_begin_read_from_file(&png, path.c_str())) << png.message;
    image.width = png.width;
    image.height = png.height;
    image.format = png.format;
    png.format = PNG_FORMAT_GRAY;
    image.pixels.resize(PNG_IMAGE_SIZE(png));
    EXPECT_TRUE(png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr)) << png.message;
    return image;
}

TEST(Png, OnePixelPerPanelPixelLit255Dark0)
{
    const auto path = scratch("one.png");
    writePng(path, glassOf({{0, 0}, {127, 63}, {5, 1}}), 1);
    const Grey image = readGrey(path);
    ASSERT_EQ(image.width, 128U);
    ASSERT_EQ(image.height, 64U);
    EXPECT_EQ(image.format, static_cast<png_uint_32>(PNG_FORMAT_GRAY));
    EXPECT_EQ(image.pixels[0], 255);
    EXPECT_EQ(image.pixels[1], 0);
    EXPECT_EQ(image.pixels[128 + 5], 255);
    EXPECT_EQ(image.pixels[128 * 64 - 1], 255);
    EXPECT_EQ(std::count(image.pixels.begin(), image.pixels.end(), 255), 3);
    EXPECT_EQ(readPng(path), glassOf({{0, 0}, {127, 63}, {5, 1}}));
}

TEST(Png, ScaleEnlargesEachPixelToASquare)
{
    const auto path = scratch("scaled.png");
    writePng(path, glassOf({{1, 0}}), 3);
    const Grey image = readGrey(path);
    ASSERT_EQ(image.width, 384U);
    ASSERT_EQ(image.height, 192U);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 7; ++x) {
            EXPECT_EQ(image.pixels[static_cast<size_t>(y * 384 + x)], (x >= 3 && x < 6 && y < 3) ? 255 : 0)
                << x << "," << y;
        }
    }
}

TEST(Png, TheDiffPictureDimsTheExpectedOneAndColoursMissingAndExtraPixels)
{
    const sim::GlassImage expected = glassOf({{0, 0}, {1, 0}});
    const sim::GlassImage seen = glassOf({{1, 0}, {2, 0}});
    const std::string path = scratch("diff.png").string();
    writeDiffPng(path, expected, seen);

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str()));
    ASSERT_EQ(image.width, 128U);
    ASSERT_EQ(image.height, 64U);
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
    const auto at = [&](size_t x) { return std::vector<uint8_t>(rgb.begin() + x * 3, rgb.begin() + x * 3 + 3); };
    const std::vector<uint8_t> missing = at(0), both = at(1), extra = at(2), neither = at(3);
    EXPECT_EQ(neither, (std::vector<uint8_t>{0, 0, 0}));
    EXPECT_EQ(both[0], both[1]) << "lit in both: the expected picture, dimmed grey";
    EXPECT_GT(both[0], 0);
    EXPECT_LT(both[0], 128);
    EXPECT_NE(missing, extra);
    EXPECT_GT(missing[0], 200) << "missing: red";
    EXPECT_GT(extra[2], 200) << "extra: blue";
    EXPECT_EQ(diffPath("pictures/menu.png"), "menu.diff.png") << "in the current folder";
}

TEST(CommandLine, ExpectationsAndRecord)
{
    const Options options = parse({"--frames", "9", "--expect", "3:a.png", "--expect", "9:b/c.png", "--record"});
    EXPECT_EQ(options.expect, (std::vector<Expectation>{{3, "a.png"}, {9, "b/c.png"}}));
    EXPECT_TRUE(options.record);
    // One picture expected in two frames shares its diff picture.
    EXPECT_EQ(parse({"--expect", "3:a.png", "--expect", "5:a.png"}).expect.size(), 2U);
    for (const std::vector<const char*>& bad : std::vector<std::vector<const char*>>{
             {"--expect", "a.png"},
             {"--expect", "0:a.png"},
             {"--expect", "x:a.png"},
             {"--expect", "3:"},
             {"--frames", "2", "--expect", "3:a.png"},
             {"--record"},
             {"--expect", "3:a.png", "--expect", "4:a.png", "--record"},
             {"--expect", "3:a.png", "--png", "a.diff.png"},
             {"--expect", "3:x/a.png", "--expect", "4:y/a.png"},
         }) {
        EXPECT_THROW(parse(bad), UsageError) << bad[0] << ' ' << bad[1];
    }
}

TEST(Png, UnwritablePathIsAnError)
{
    EXPECT_THROW(writePng("/nonexistent-dir/x.png", sim::GlassImage{}, 1), std::runtime_error);
    const auto scaled = scratch("twice.png");
    writePng(scaled, sim::GlassImage{}, 2);
    EXPECT_THROW(readPng(scaled), std::runtime_error);  // not one pixel per panel pixel
    EXPECT_THROW(readPng(scratch("missing.png")), std::runtime_error);
}

// The frames of a GIF as a viewer shows them: the full picture after each frame and
// how long it stands, in centiseconds.
struct Shown {
    std::vector<uint8_t> pixels;
    int delayCs;
};

std::vector<Shown> playGif(const std::filesystem::path& path, int& width, int& height)
{
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    EXPECT_NE(gif, nullptr);
    EXPECT_EQ(DGifSlurp(gif), GIF_OK);
    width = gif->SWidth;
    height = gif->SHeight;
    std::vector<uint8_t> canvas(static_cast<size_t>(width * height), 0);
    std::vector<Shown> shown;
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        const GifImageDesc& d = image.ImageDesc;
        for (int y = 0; y < d.Height; ++y) {
            for (int x = 0; x < d.Width; ++x) {
                canvas[static_cast<size_t>((d.Top + y) * width + d.Left + x)] = image.RasterBits[y * d.Width + x];
            }
        }
        GraphicsControlBlock control{};
        DGifSavedExtensionToGCB(gif, i, &control);
        shown.push_back({canvas, control.DelayTime});
    }
    DGifCloseFile(gif, &error);
    return shown;
}

TEST(Gif, FramesStandAsLongAsOnTheGlassAndRepeatsMerge)
{
    const auto path = scratch("run.gif");
    constexpr uint64_t ms = 1'000'000;
    {
        GifRecorder gif(path, 2);
        gif.addFrame(glassOf({{0, 0}}), 2100 * ms);
        gif.addFrame(glassOf({{0, 0}}), 2300 * ms);  // unchanged: the first frame stands 0.4 s
        gif.addFrame(glassOf({{10, 5}}), 2500 * ms);
        gif.addFrame(glassOf({{10, 5}, {127, 63}}), 2703 * ms);
        gif.finish();
    }
    int width = 0, height = 0;
    const auto shown = playGif(path, width, height);
    ASSERT_EQ(width, 256);
    ASSERT_EQ(height, 128);
    ASSERT_EQ(shown.size(), 3U);
    EXPECT_EQ(shown[0].delayCs, 40);
    EXPECT_EQ(shown[1].delayCs, 20);
    EXPECT_EQ(shown[2].delayCs, 20);  // the last frame as long as the one before
    auto at = [&](const Shown& s, int x, int y) { return s.pixels[static_cast<size_t>(y * width + x)]; };
    EXPECT_EQ(at(shown[0], 0, 0), 1);
    EXPECT_EQ(at(shown[0], 1, 1), 1);
    EXPECT_EQ(at(shown[1], 0, 0), 0);
    EXPECT_EQ(at(shown[1], 20, 10), 1);
    EXPECT_EQ(at(shown[2], 20, 10), 1);
    EXPECT_EQ(at(shown[2], 255, 127), 1);
    EXPECT_EQ(std::count(shown[2].pixels.begin(), shown[2].pixels.end(), 1), 8);
}

TEST(Gif, TheLastPictureStandsUntilTheEndOfTheRun)
{
    constexpr uint64_t ms = 1'000'000;
    const auto path = scratch("still.gif");
    {
        // Thirty frames of one picture, 0.2 s each: 6 s in all.
        GifRecorder gif(path, 1);
        for (uint64_t f = 0; f < 30; ++f) {
            gif.addFrame(glassOf({{3, 3}}), 2100 * ms + f * 200 * ms);
        }
        gif.finish();
    }
    int width = 0, height = 0;
    auto shown = playGif(path, width, height);
    ASSERT_EQ(shown.size(), 1U);
    EXPECT_EQ(shown[0].delayCs, 600);

    {
        // Longer than a GIF frame can say (655.35 s): the picture is written again.
        GifRecorder gif(path, 1);
        gif.addFrame(glassOf({{3, 3}}), 1000 * ms);
        gif.addFrame(glassOf({{3, 3}}), 701'000 * ms);
        gif.addFrame(glassOf({{4, 4}}), 701'200 * ms);
        gif.finish();
    }
    shown = playGif(path, width, height);
    ASSERT_EQ(shown.size(), 3U);
    EXPECT_EQ(shown[0].delayCs, 65535);
    EXPECT_EQ(shown[1].delayCs, 70020 - 65535);
    EXPECT_EQ(shown[1].pixels, shown[0].pixels);
    EXPECT_EQ(shown[2].delayCs, 20);
}

TEST(Progress, FramesSpeedAndTimeLeft)
{
    using seconds = std::chrono::duration<double>;
    EXPECT_EQ(progressLine(60000, 100000, seconds(2.0)), "frame 60000 of 100000 (60%), 30000 frames/s, about 1 s left");
    EXPECT_EQ(progressLine(90000, 100000000, seconds(3.0)),
              "frame 90000 of 100000000 (0%), 30000 frames/s, about 55 min 30 s left");
    EXPECT_EQ(progressLine(30000, 1000000000, seconds(1.0)),
              "frame 30000 of 1000000000 (0%), 30000 frames/s, about 9 h 15 min left");
    EXPECT_EQ(progressLine(0, 50, seconds(2.5)), "frame 0 of 50 (0%)");
}

TEST(Trace, OneLinePerTransactionOrPinChange)
{
    sim::BusTransaction command;
    command.startNs = 101'290'999;
    command.endNs = 101'580'000;
    command.address = 0x3C;
    command.addressAcked = true;
    command.bytes = {0x00, 0xAE};
    EXPECT_EQ(traceLine(command), "101290 i2c 3c ack 00 ae");

    sim::BusTransaction refused = command;
    refused.addressAcked = false;
    refused.bytes.clear();
    EXPECT_EQ(traceLine(refused), "101290 i2c 3c nack");

    sim::BusTransaction byteRefused = command;
    byteRefused.dataNacked = true;
    EXPECT_EQ(traceLine(byteRefused), "101290 i2c 3c nack 00 ae");

    sim::PinEvent led{};
    led.timeNs = 2'311'000'000;
    led.port = 'D';
    led.pin = 6;
    led.kind = sim::PinEvent::Kind::Level;
    led.level = true;
    EXPECT_EQ(traceLine(led), "2311000 pin D6 1");
    led.level = false;
    EXPECT_EQ(traceLine(led), "2311000 pin D6 0");
    led.kind = sim::PinEvent::Kind::Config;
    EXPECT_EQ(traceLine(led), "") << "configuration changes are not in the trace";
}

TEST(Terminal, HalfBlocksShowTwoRowsPerLine)
{
    const std::string picture = halfBlockPicture(glassOf({{0, 0}, {1, 1}, {2, 0}, {2, 1}, {127, 63}}));
    std::vector<std::string> lines;
    std::istringstream in(picture);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 32U);
    EXPECT_EQ(lines[0].substr(0, 3 * 3 + 1), "\u2580\u2584\u2588 ");
    EXPECT_EQ(lines[31].substr(lines[31].size() - 3), "\u2584");
    EXPECT_EQ(lines[1], std::string(128, ' '));
}

// A 32-row panel's glass goes out at its own size: PNG, GIF and terminal; an expected
// picture of another size is a failure in one line, with no diff picture.
TEST(OtherSizes, The128x32GlassIsShownAndStoredAtItsOwnSize)
{
    sim::GlassImage glass(128, 32);
    glass.set(127, 31, true);
    const auto png = scratch("small.png");
    writePng(png, glass, 1);
    EXPECT_EQ(readPng(png), glass);

    const auto gifPath = scratch("small.gif");
    {
        GifRecorder gif(gifPath, 1, 128, 32);
        gif.addFrame(glass, 0);
        EXPECT_THROW(gif.addFrame(sim::GlassImage{}, 1), std::invalid_argument);
        gif.finish();
    }
    int width = 0, height = 0;
    const auto shown = playGif(gifPath, width, height);
    EXPECT_EQ(height, 32);
    ASSERT_EQ(shown.size(), 1U);
    EXPECT_EQ(shown[0].pixels.back(), 1);

    const std::string halfBlocks = halfBlockPicture(glass);
    EXPECT_EQ(std::count(halfBlocks.begin(), halfBlocks.end(), '\n'), 16);

    const auto tall = scratch("tall.png");
    writePng(tall, sim::GlassImage{}, 1);
    PictureChecks checks({{2, tall.string()}}, false);
    checks.frameEnded(2, glass);
    EXPECT_EQ(checks.finish(),
              std::vector<std::string>{"frame 2: the glass is 128 x 32, " + tall.string() + " is 128 x 64"});
    EXPECT_FALSE(std::filesystem::exists(diffPath(tall.string())));
}

TEST(Terminal, KeysFromRawBytes)
{
    struct Case {
        std::string bytes;
        std::vector<Key> keys;
    };
    const std::vector<Case> cases{
        {"\x1b[D", {Key::Previous}},
        {"\x1b[C\x1bOC", {Key::Next, Key::Next}},
        {" iI", {Key::Inverse, Key::Inverse, Key::Inverse}},
        {"sS", {Key::Save, Key::Save}},
        {"q", {Key::Quit}},
        {"Q", {Key::Quit}},
        {"\x03", {Key::Quit}},
        {"\x1b", {Key::Quit}},
        {"\x1b[A\x1b[1;5D", {Key::Previous}},  // up arrow ignored; Ctrl-Left still left
        {"15", {Key::Btn1, Key::Btn5}},        // the buttons by digit, the demo's three among them
        {"234", {Key::Previous, Key::Inverse, Key::Next}},
        {"6789", {Key::Sw1, Key::Sw2, Key::Sw3, Key::Sw4}},
        {"xyz0\r", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decodeKeys(c.bytes), c.keys) << c.bytes;
    }
}

}  // namespace
