// The SSD1306 model as the datasheet describes the controller: control bytes, command
// arguments, addressing modes, protocol errors, and what the glass of this board shows.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "runner/panel_set_up.h"
#include "sim/oled_panel.h"

namespace {

using Bytes = std::vector<uint8_t>;

class Panel : public ::testing::Test {
protected:
    sim::OledPanel panel;

    // One bus transaction addressed to the panel: the bytes after the address.
    void transaction(const Bytes& bytes)
    {
        panel.start();
        for (uint8_t b : bytes) EXPECT_TRUE(panel.write(b));
        panel.stop();
    }
    // A command stream (Co = 0, D/C# = 0) in one transaction.
    void commands(Bytes bytes)
    {
        bytes.insert(bytes.begin(), 0x00);
        transaction(bytes);
    }
    // A data stream (Co = 0, D/C# = 1) in one transaction.
    void data(Bytes bytes)
    {
        bytes.insert(bytes.begin(), 0x40);
        transaction(bytes);
    }
    // The firmware's power-up settings, one command byte per transaction as the
    // firmware sends them; `replace` swaps one byte of the sequence for another.
    void firmwareSettings(uint8_t replace = 0, uint8_t with = 0)
    {
        for (uint8_t b : runner::panel::powerUpCommands) {
            commands({static_cast<uint8_t>(b == replace ? with : b)});
        }
    }
    // Writes the frame buffer page by page as the firmware does.
    void sendFrame(const std::array<uint8_t, 1024>& frame)
    {
        for (int page = 0; page < 8; ++page) {
            commands({static_cast<uint8_t>(0xB0 + page)});
            commands({0x00});
            commands({0x10});
            data(Bytes(frame.begin() + page * 128, frame.begin() + page * 128 + 128));
        }
    }
    void expectNoErrors() { EXPECT_TRUE(panel.protocolErrors().empty()) << panel.protocolErrors().front(); }
};

TEST_F(Panel, HorizontalAddressingWrapsInsideItsWindow)
{
    commands({0x20, 0x00, 0x21, 16, 18, 0x22, 2, 3});
    data({1, 2, 3, 4, 5, 6, 7});
    EXPECT_EQ(panel.ram(2, 16), 7);  // the seventh byte wrapped to the window's start
    EXPECT_EQ(panel.ram(2, 17), 2);
    EXPECT_EQ(panel.ram(2, 18), 3);
    EXPECT_EQ(panel.ram(3, 16), 4);
    EXPECT_EQ(panel.ram(3, 18), 6);
    EXPECT_EQ(panel.ram(2, 19), 0);
    EXPECT_EQ(panel.pagePointer(), 2);
    EXPECT_EQ(panel.columnPointer(), 17);
    expectNoErrors();
}

TEST_F(Panel, VerticalAddressingRunsDownThePagesFirst)
{
    commands({0x20, 0x01, 0x21, 0, 1, 0x22, 0, 2});
    data({1, 2, 3, 4, 5, 6, 7});
    EXPECT_EQ(panel.ram(0, 0), 7);
    EXPECT_EQ(panel.ram(1, 0), 2);
    EXPECT_EQ(panel.ram(2, 0), 3);
    EXPECT_EQ(panel.ram(0, 1), 4);
    EXPECT_EQ(panel.ram(2, 1), 6);
    expectNoErrors();
}

TEST_F(Panel, PageAddressingStaysOnItsPage)
{
    EXPECT_EQ(panel.addressingMode(), sim::AddressingMode::Page);  // the reset mode
    commands({0xB5, 0x0E, 0x17});                                  // page 5, column 0x7E
    data({1, 2, 3});
    EXPECT_EQ(panel.ram(5, 126), 3);  // wrapped back to the start column
    EXPECT_EQ(panel.ram(5, 127), 2);
    EXPECT_EQ(panel.ram(6, 0), 0);
    EXPECT_EQ(panel.pagePointer(), 5);
    expectNoErrors();
}

TEST_F(Panel, PageAndColumnCommandsPlaceThePointerInHorizontalMode)
{
    commands({0x20, 0x00});
    commands({0xB3});
    commands({0x05});
    commands({0x12});
    data({0xAA});
    EXPECT_EQ(panel.ram(3, 0x25), 0xAA);
    expectNoErrors();
}

TEST_F(Panel, ControlByteWithCoSetCarriesOneByte)
{
    // Co = 1 command, Co = 1 data, then Co = 0 commands to the end.
    transaction({0x80, 0xA7, 0xC0, 0x5A, 0x00, 0xAF, 0xA5});
    EXPECT_TRUE(panel.inverse());
    EXPECT_EQ(panel.ram(0, 0), 0x5A);
    EXPECT_TRUE(panel.displayOn());
    EXPECT_TRUE(panel.entireDisplayOn());
    expectNoErrors();
}

TEST_F(Panel, EveryCommandTakesItsArgumentBytes)
{
    for (const Bytes& command : {Bytes{0x81, 0x10},
                                 Bytes{0x8D, 0x14},
                                 Bytes{0x20, 0x02},
                                 Bytes{0x21, 0, 127},
                                 Bytes{0x22, 0, 7},
                                 Bytes{0xA8, 0x3F},
                                 Bytes{0xD3, 0x00},
                                 Bytes{0xDA, 0x12},
                                 Bytes{0xD5, 0x80},
                                 Bytes{0xD9, 0x22},
                                 Bytes{0xDB, 0x20},
                                 Bytes{0x26, 0, 0, 0, 7, 0, 0xFF},
                                 Bytes{0x27, 0, 0, 0, 7, 0, 0xFF},
                                 Bytes{0x29, 0, 0, 0, 7, 1},
                                 Bytes{0x2A, 0, 0, 0, 7, 1},
                                 Bytes{0xA3, 0, 64},
                                 Bytes{0x2E},
                                 Bytes{0xE3},
                                 Bytes{0x00},
                                 Bytes{0x10},
                                 Bytes{0x40},
                                 Bytes{0x7F},
                                 Bytes{0xB7},
                                 Bytes{0xA0},
                                 Bytes{0xA1},
                                 Bytes{0xA4},
                                 Bytes{0xA6},
                                 Bytes{0xAE},
                                 Bytes{0xAF},
                                 Bytes{0xC0},
                                 Bytes{0xC8}}) {
        panel.reset();
        Bytes stream = command;
        stream.push_back(0xA7);  // must be taken as a command, not as an argument
        commands(stream);
        EXPECT_TRUE(panel.inverse()) << "command " << int(command[0]);
        expectNoErrors();
    }
}

TEST_F(Panel, ArgumentsMayFollowInLaterTransactions)
{
    // The firmware sends every byte in its own transaction.
    commands({0x81});
    commands({0x10});
    commands({0x21});
    commands({4});
    commands({9});
    EXPECT_EQ(panel.contrast(), 0x10);
    EXPECT_EQ(panel.columnPointer(), 4);
    expectNoErrors();
}

TEST_F(Panel, SettingsTakeTheirValues)
{
    firmwareSettings();
    EXPECT_TRUE(panel.displayOn());
    EXPECT_TRUE(panel.converterOn());
    EXPECT_TRUE(panel.segmentRemap());
    EXPECT_TRUE(panel.comScanRemapped());
    EXPECT_FALSE(panel.inverse());
    EXPECT_FALSE(panel.entireDisplayOn());
    EXPECT_EQ(panel.contrast(), 0xFF);
    EXPECT_EQ(panel.multiplexRatio(), 64);
    EXPECT_EQ(panel.displayOffset(), 0);
    EXPECT_EQ(panel.startLine(), 0);
    EXPECT_EQ(panel.comPins(), 0x12);
    EXPECT_EQ(panel.clockDivide(), 0xF0);
    EXPECT_EQ(panel.precharge(), 0x22);
    EXPECT_EQ(panel.vcomhDeselect(), 0x20);
    EXPECT_EQ(panel.addressingMode(), sim::AddressingMode::Horizontal);
    expectNoErrors();
}

TEST_F(Panel, ProtocolErrorsAreLogged)
{
    struct Case {
        std::vector<Bytes> transactions;
        const char* error;
    };
    for (const Case& c : {
             Case{{{0x00, 0xFF}}, "unknown command 0xFF"},
             Case{{{0x00, 0xC4}}, "unknown command 0xC4"},
             Case{{{0x00, 0x81}, {0x40, 0x55}}, "display data while command 0x81 still waits for 1 argument byte(s)"},
             Case{{{0x00, 0x21, 5}, {0x40, 0x55}},
                  "display data while command 0x21 still waits for 1 argument byte(s)"},
             Case{{{0x00, 0xA8, 0x0E}}, "command 0xA8: multiplex ratio below 16"},
             Case{{{0x00, 0xA8, 0xD3}}, "command 0xA8: argument 0xD3 has bits beyond A[5:0]"},
             Case{{{0x00, 0x20, 0x03}}, "command 0x20: addressing mode 3 is invalid"},
             Case{{{0x00, 0x21, 9, 4}}, "command 0x21: start column after end column"},
             Case{{{0x00, 0x22, 0, 8}}, "command 0x22: page address beyond 7"},
             Case{{{0x00, 0x18}}, "command 0x18: column address beyond 127"},
             Case{{{0x00, 0xDA, 0x00}}, "command 0xDA: argument 0x00 is not of the form 0b00xx0010"},
             Case{{{0x00, 0x8D, 0x15}}, "command 0x8D: charge pump setting 0x15 is neither 10 nor 14"},
             Case{{{0x00, 0xD9, 0x20}}, "command 0xD9: a pre-charge period of 0 is invalid"},
             Case{{{0x00, 0xDB, 0x40}}, "command 0xDB: VCOMH level 0x40 is not 00, 20 or 30"},
             Case{{{0x01, 0xAF}}, "control byte 0x01 has bits other than Co and D/C# set"},
             Case{{{0x00, 0x2F}, {0x40, 0x01}}, "display data written while scrolling is active"},
         }) {
        panel.reset();
        for (const Bytes& t : c.transactions) transaction(t);
        ASSERT_EQ(panel.protocolErrors().size(), 1u) << c.error;
        EXPECT_EQ(panel.protocolErrors()[0], c.error);
    }
}

TEST_F(Panel, InvalidSettingsAreNotTaken)
{
    commands({0xA8, 0x0E, 0x20, 0x03, 0x22, 5, 2});
    EXPECT_EQ(panel.multiplexRatio(), 64);
    EXPECT_EQ(panel.addressingMode(), sim::AddressingMode::Page);
    EXPECT_EQ(panel.protocolErrors().size(), 3u);
}

TEST_F(Panel, ScrollingIsAcceptedButNotDrawn)
{
    commands({0x26, 0, 0, 0, 7, 0, 0xFF, 0x2F});
    EXPECT_TRUE(panel.scrolling());
    EXPECT_EQ(panel.notices().size(), 2u);
    commands({0x2E});
    EXPECT_FALSE(panel.scrolling());
    expectNoErrors();
}

// ---- the glass --------------------------------------------------------------------

// A small picture in the top-left corner of the frame buffer: a bar down the left,
// a line along the top and a foot at the bottom, so every mirror and shift shows.
std::array<uint8_t, 1024> cornerFrame()
{
    std::array<uint8_t, 1024> frame{};
    frame[0] = 0xFF;
    frame[1] = 0x81;
    frame[2] = 0x01;
    frame[3] = 0x01;
    return frame;
}

const char* const upright[] = {"####", "#...", "#...", "#...", "#...", "#...", "#...", "##.."};

using sim::rows;

TEST_F(Panel, FirmwareSettingsShowAnUprightPicture)
{
    firmwareSettings();
    sendFrame(cornerFrame());
    const sim::GlassImage glass = panel.glass();
    EXPECT_EQ(glass.picture(0, 0, 4, 8),
              rows({upright[0], upright[1], upright[2], upright[3], upright[4], upright[5], upright[6], upright[7]}));
    EXPECT_EQ(glass.litCount(), 8 + 2 + 1 + 1);
    // Frame-buffer pixel (x, y) appears at glass (x, y), all over the panel.
    std::array<uint8_t, 1024> frame{};
    frame[127 + 7 * 128] = 0x80;  // (127, 63)
    frame[5 + 1 * 128] = 0x02;    // (5, 9)
    sendFrame(frame);
    EXPECT_TRUE(panel.glass().at(127, 63));
    EXPECT_TRUE(panel.glass().at(5, 9));
    EXPECT_EQ(panel.glass().litCount(), 2);
    expectNoErrors();
}

TEST_F(Panel, WrongSettingsShowAWrongPicture)
{
    struct Case {
        const char* what;
        uint8_t replace, with;
        int x0, y0, w, h;
        std::string picture;
    };
    const Case cases[] = {
        {"A0: mirrored left to right", 0xA1, 0xA0, 124, 0, 4, 8,
         rows({"####", "...#", "...#", "...#", "...#", "...#", "...#", "..##"})},
        {"C0: upside down", 0xC8, 0xC0, 0, 56, 4, 8,
         rows({"##..", "#...", "#...", "#...", "#...", "#...", "#...", "####"})},
        {"DA 02, sequential COM pins: rows interleaved", 0x12, 0x02, 0, 0, 4, 16,
         rows({"####", "....", "#...", "....", "#...", "....", "#...", "....", "#...", "....", "#...", "....", "#...",
               "....", "##..", "...."})},
        {"DA 32, left/right remap: row pairs swapped", 0x12, 0x32, 0, 0, 4, 8,
         rows({"#...", "####", "#...", "#...", "#...", "#...", "##..", "#..."})},
    };
    for (const Case& c : cases) {
        panel.reset();
        firmwareSettings(c.replace, c.with);
        sendFrame(cornerFrame());
        EXPECT_EQ(panel.glass().picture(c.x0, c.y0, c.w, c.h), c.picture) << c.what;
        EXPECT_EQ(panel.glass().litCount(), 12) << c.what;
    }
}

TEST_F(Panel, OffsetStartLineAndMultiplexMoveOrCutThePicture)
{
    struct Case {
        const char* what;
        Bytes extra;  // sent after the firmware's settings
        int y0;
        std::string picture;
        int lit;
    };
    for (const Case& c : {
             // Rows 4..7 of the picture on top, rows 0..3 wrapped to the bottom (60..63).
             Case{"display offset 4", {0xD3, 0x04}, 0, rows({"#...", "#...", "#...", "##.."}), 12},
             Case{"start line 4", {0x44}, 0, rows({"#...", "#...", "#...", "##.."}), 12},
             // 32 lines scanned: only the lower half of the glass lights.
             Case{"multiplex 32",
                  {0xA8, 0x1F},
                  32,
                  rows({"####", "#...", "#...", "#...", "#...", "#...", "#...", "##.."}),
                  12},
         }) {
        panel.reset();
        firmwareSettings();
        commands(c.extra);
        sendFrame(cornerFrame());
        EXPECT_EQ(panel.glass().picture(0, c.y0, 4, c.y0 == 0 ? 4 : 8), c.picture) << c.what;
        EXPECT_EQ(panel.glass().litCount(), c.lit) << c.what;
        if (c.y0 == 0) {
            EXPECT_EQ(panel.glass().picture(0, 60, 4, 4), rows({"####", "#...", "#...", "#..."})) << c.what;
        }
        expectNoErrors();
    }
}

TEST_F(Panel, OutputStageSwitches)
{
    struct Case {
        const char* what;
        Bytes extra;
        int lit;
    };
    for (const Case& c : {
             Case{"normal", {}, 12},
             Case{"inverse", {0xA7}, 128 * 64 - 12},
             Case{"entire display on", {0xA5}, 128 * 64},
             Case{"entire display on beats inverse", {0xA7, 0xA5}, 128 * 64},
             Case{"display off", {0xAE}, 0},
             Case{"charge pump off", {0x8D, 0x10}, 0},
             Case{"contrast 0 still lights the pixels", {0x81, 0x00}, 12},
             Case{"inverse with 48 lines: unscanned rows stay dark", {0xA7, 0xA8, 0x2F}, 128 * 48 - 12},
         }) {
        panel.reset();
        firmwareSettings();
        sendFrame(cornerFrame());
        commands(c.extra);
        EXPECT_EQ(panel.glass().litCount(), c.lit) << c.what;
    }
}

TEST_F(Panel, SegmentRemapActsOnDataAsItIsWritten)
{
    firmwareSettings();
    sendFrame(cornerFrame());
    const sim::GlassImage before = panel.glass();
    commands({0xA0});  // stored data keeps its segments
    EXPECT_EQ(panel.glass(), before);
    EXPECT_EQ(panel.ram(0, 127), 0xFF);  // ... so by column address it now reads mirrored
    commands({0xC0});                    // the scan direction acts at once
    EXPECT_NE(panel.glass(), before);
}

TEST_F(Panel, DarkUntilSwitchedOn)
{
    EXPECT_EQ(panel.glass().litCount(), 0);
    commands({0xA5, 0xAF});
    EXPECT_EQ(panel.glass().litCount(), 0);  // the charge pump is off after reset
    commands({0x8D, 0x14});
    EXPECT_EQ(panel.glass().litCount(), 128 * 64);
}

TEST_F(Panel, APowerCutLosesSettingsAndMemoryAndAnswersNothingMeanwhile)
{
    sim::I2cBus bus;
    bus.attach(sim::OledPanel::defaultAddress, panel);
    firmwareSettings();
    std::array<uint8_t, 1024> frame{};
    frame[0] = 0x0F;
    sendFrame(frame);
    commands({0x81});  // a command left waiting for its argument
    const sim::GlassImage picture = panel.glass();
    ASSERT_EQ(picture.litCount(), 4);

    panel.setPowered(false);
    EXPECT_FALSE(panel.powered());
    EXPECT_EQ(panel.glass().litCount(), 0);
    bus.start(0);
    EXPECT_FALSE(bus.write(sim::OledPanel::defaultAddress << 1, 0));  // not even the address
    bus.stop(0);
    EXPECT_FALSE(bus.log().back().addressAcked);
    panel.start();
    EXPECT_FALSE(panel.write(0x00));
    panel.stop();

    panel.setPowered(true);
    EXPECT_FALSE(panel.displayOn());
    EXPECT_FALSE(panel.converterOn());
    EXPECT_EQ(panel.contrast(), 0x7F);
    EXPECT_EQ(panel.addressingMode(), sim::AddressingMode::Page);
    EXPECT_FALSE(panel.segmentRemap());
    EXPECT_FALSE(panel.comScanRemapped());
    EXPECT_NE(std::vector<uint8_t>(panel.ram().begin(), panel.ram().end()), std::vector<uint8_t>(1024, 0))
        << "the memory holds noise, not zeros";
    commands({0xA4, 0xAF, 0x8D, 0x14});  // on, but not set up: noise, upside down
    EXPECT_NE(panel.glass(), picture);

    commands({0xAE});  // no longer waiting for the contrast: a command of its own
    EXPECT_FALSE(panel.displayOn());
    firmwareSettings();
    sendFrame(frame);
    EXPECT_EQ(panel.glass(), picture);
    expectNoErrors();
}

}  // namespace
