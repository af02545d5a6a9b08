// The other panels: the SH1106 of the 1.3" modules with its 132-column RAM and command
// set, the 128 x 32 SSD1306 glass, and each mounted upside down. A firmware set up for
// the panel shows an upright picture; one set up for another panel shows what the real
// panel would: a shifted picture with noise columns, half the rows, or upside down.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sim/oled_panel.h"

namespace {

using Bytes = std::vector<uint8_t>;
using sim::Controller;
using sim::PanelType;
using sim::rows;

// What a firmware is set up for: the controller, the rows, the flip and the column
// its pages start at.
struct Firmware {
    Controller controller = Controller::Ssd1306;
    int rows = 64;
    bool flip = false;
    int columnOffset = 0;
};

constexpr Firmware ssd1306x64{};
constexpr Firmware ssd1306x32{Controller::Ssd1306, 32};
constexpr Firmware sh1106x64{Controller::Sh1106, 64, false, 2};

Firmware flipped(Firmware f)
{
    f.flip = true;
    return f;
}

class Glass {
public:
    explicit Glass(PanelType type) : panel(type) {}

    void commands(const Bytes& bytes)
    {
        for (uint8_t b : bytes) transaction({0x00, b});  // one command byte per write
    }
    void setUp(const Firmware& f)
    {
        const bool sh1106 = f.controller == Controller::Sh1106;
        commands({0xAE, 0xD5, 0xF0, 0xA8, static_cast<uint8_t>(f.rows - 1), 0xD3, 0x00, 0x40});
        commands(sh1106 ? Bytes{0xAD, 0x8B} : Bytes{0x8D, 0x14});
        commands(f.flip ? Bytes{0xA0, 0xC0} : Bytes{0xA1, 0xC8});
        commands(
            {0xDA, static_cast<uint8_t>(f.rows == 32 ? 0x02 : 0x12), 0x81, 0xFF, 0xD9, 0x22, 0xDB, 0x20, 0xA4, 0xA6});
        if (!sh1106) commands({0x20, 0x00});
        commands({0xB0, static_cast<uint8_t>(f.columnOffset & 0x0F), static_cast<uint8_t>(0x10 | f.columnOffset >> 4),
                  0xAF});
    }
    // A small picture in the frame buffer's top-left corner, page by page.
    void sendCorner(const Firmware& f)
    {
        for (int page = 0; page < f.rows / 8; ++page) {
            commands({static_cast<uint8_t>(0xB0 + page), static_cast<uint8_t>(f.columnOffset & 0x0F),
                      static_cast<uint8_t>(0x10 | f.columnOffset >> 4)});
            Bytes data(129, 0x00);
            data[0] = 0x40;
            if (page == 0) {
                data[1] = 0xFF;
                data[2] = 0x81;
                data[3] = 0x01;
                data[4] = 0x01;
            }
            transaction(data);
        }
    }
    std::string picture(int x0, int y0, int w, int h) const { return panel.glass().picture(x0, y0, w, h); }

    sim::OledPanel panel;

private:
    void transaction(const Bytes& bytes)
    {
        panel.start();
        for (uint8_t b : bytes) EXPECT_TRUE(panel.write(b));
        panel.stop();
    }
};

const std::string upright = rows({"####", "#...", "#...", "#...", "#...", "#...", "#...", "##.."});
const std::string upsideDown = rows({"..##", "...#", "...#", "...#", "...#", "...#", "...#", "####"});

TEST(PanelTypes, NamesAreTheViewersChoices)
{
    std::vector<std::string> names;
    for (const PanelType& type : PanelType::all()) {
        names.push_back(type.name());
        EXPECT_EQ(PanelType::fromName(type.name()), type);
    }
    EXPECT_EQ(names,
              (std::vector<std::string>{"ssd1306-128x64", "ssd1306-128x32", "sh1106-128x64", "ssd1306-128x64-flipped",
                                        "ssd1306-128x32-flipped", "sh1106-128x64-flipped"}));
    for (const char* bad : {"", "ssd1306", "sh1106-128x32", "SSD1306-128x64", "ssd1306-128x64-", "flipped"})
        EXPECT_FALSE(PanelType::fromName(bad)) << bad;
    EXPECT_EQ(PanelType{}, PanelType::fromName("ssd1306-128x64"));
}

// Each panel shows the firmware set up for it upright in its top-left corner, and
// nothing else: no noise, no protocol errors.
TEST(PanelTypes, TheMatchingFirmwareShowsAnUprightPicture)
{
    struct Case {
        const char* panel;
        Firmware firmware;
    };
    for (const Case& c : {
             Case{"ssd1306-128x64", ssd1306x64},
             Case{"ssd1306-128x32", ssd1306x32},
             Case{"sh1106-128x64", sh1106x64},
             Case{"ssd1306-128x64-flipped", flipped(ssd1306x64)},
             Case{"ssd1306-128x32-flipped", flipped(ssd1306x32)},
             Case{"sh1106-128x64-flipped", flipped(sh1106x64)},
         }) {
        Glass glass(*PanelType::fromName(c.panel));
        glass.setUp(c.firmware);
        glass.sendCorner(c.firmware);
        EXPECT_EQ(glass.picture(0, 0, 4, 8), upright) << c.panel;
        EXPECT_EQ(glass.panel.glass().litCount(), 12) << c.panel;
        EXPECT_EQ(glass.panel.glassHeight(), c.firmware.rows) << c.panel;
        EXPECT_EQ(glass.panel.glass().sizeText(), "128 x " + std::to_string(c.firmware.rows)) << c.panel;
        EXPECT_TRUE(glass.panel.protocolErrors().empty()) << c.panel << ": " << glass.panel.protocolErrors().front();
    }
}

TEST(PanelTypes, AFirmwareForAnotherPanelShowsWhatThatPanelWould)
{
    struct Case {
        const char* what;
        const char* panel;
        Firmware firmware;
        int x0, y0, w, h;
        std::string picture;
        int lit;  // -1: noise, not counted
    };
    const Case cases[] = {
        {"unflipped firmware on a flipped panel: upside down, bottom right", "ssd1306-128x64-flipped", ssd1306x64, 124,
         56, 4, 8, upsideDown, 12},
        {"flipped firmware on an upright panel", "ssd1306-128x64", flipped(ssd1306x64), 124, 56, 4, 8, upsideDown, 12},
        {"flipped firmware on an upright SH1106", "sh1106-128x64", flipped(sh1106x64), 124, 56, 4, 8, upsideDown, 12},
        {"32-row firmware on the flipped 32-row glass", "ssd1306-128x32-flipped", ssd1306x32, 124, 24, 4, 8, upsideDown,
         12},
        // The 64-line scan drives COM0..COM31 with every other line.
        {"64-row firmware on a 32-row glass: every other row", "ssd1306-128x32", ssd1306x64, 0, 0, 4, 4,
         rows({"#...", "#...", "#...", "##.."}), 5},
        // The 32-line scan drives every other row of the interleaved 64-row glass.
        {"32-row firmware on a 64-row glass: stretched over odd rows", "ssd1306-128x64", ssd1306x32, 0, 0, 4, 16,
         rows({"....", "####", "....", "#...", "....", "#...", "....", "#...", "....", "#...", "....", "#...", "....",
               "#...", "....", "##.."}),
         12},
        // Columns 0..127 of 132: the glass, at 2..129, loses the picture's first two
        // columns and shows the never-written columns 128 and 129 as noise.
        {"SSD1306 firmware on an SH1106: shifted two columns left", "sh1106-128x64", ssd1306x64, 0, 0, 2, 8,
         rows({"##", "..", "..", "..", "..", "..", "..", ".."}), -1},
        // AD 8B is no SSD1306 command: its charge pump stays off.
        {"SH1106 firmware on an SSD1306: dark", "ssd1306-128x64", sh1106x64, 0, 0, 4, 8,
         rows({"....", "....", "....", "....", "....", "....", "....", "...."}), 0},
    };
    for (const Case& c : cases) {
        Glass glass(*PanelType::fromName(c.panel));
        glass.setUp(c.firmware);
        glass.sendCorner(c.firmware);
        EXPECT_EQ(glass.picture(c.x0, c.y0, c.w, c.h), c.picture) << c.what;
        if (c.lit >= 0) {
            EXPECT_EQ(glass.panel.glass().litCount(), c.lit) << c.what;
        }
    }
}

TEST(PanelTypes, AnSh1106ShowsNoiseInTheColumnsASsd1306FirmwareNeverWrites)
{
    Glass glass(*PanelType::fromName("sh1106-128x64"));
    glass.setUp(ssd1306x64);
    glass.sendCorner(ssd1306x64);
    const sim::GlassImage image = glass.panel.glass();
    int noise = 0;
    for (int y = 0; y < 64; ++y) noise += (image.at(126, y) ? 1 : 0) + (image.at(127, y) ? 1 : 0);
    EXPECT_GT(noise, 16);
    EXPECT_LT(noise, 112);
    EXPECT_EQ(image.litCount(), 2 + noise) << "the picture's first two columns are off the glass";
    Glass again(*PanelType::fromName("sh1106-128x64"));
    again.setUp(ssd1306x64);
    again.sendCorner(ssd1306x64);
    EXPECT_EQ(again.panel.glass(), image) << "the noise repeats";
    // The SSD1306-only commands are not the SH1106's.
    EXPECT_EQ(glass.panel.protocolErrors(), (std::vector<std::string>{"unknown command 0x8D", "unknown command 0x20"}));
}

TEST(PanelTypes, TheSh1106SpeaksItsOwnCommandSet)
{
    Glass glass(*PanelType::fromName("sh1106-128x64"));
    sim::OledPanel& panel = glass.panel;
    EXPECT_TRUE(panel.converterOn()) << "the DC-DC converter is on after reset";
    glass.commands({0xAD, 0x8A});
    EXPECT_FALSE(panel.converterOn());
    glass.commands({0xCF});
    EXPECT_TRUE(panel.comScanRemapped());
    glass.commands({0xA8, 0x00});
    EXPECT_EQ(panel.multiplexRatio(), 1);
    // Page addressing alone: the column runs to 131 and stops there.
    glass.commands({0xB3, 0x02, 0x18});
    EXPECT_EQ(panel.columnPointer(), 130);
    Bytes data{0x40, 1, 2, 3};
    panel.start();
    for (uint8_t b : data) panel.write(b);
    panel.stop();
    EXPECT_EQ(panel.ram(3, 130), 1);
    EXPECT_EQ(panel.ram(3, 131), 3);
    EXPECT_EQ(panel.pagePointer(), 3);
    EXPECT_EQ(panel.ram().size(), 8u * 132);
    // Read-modify-write: the end command takes the column back to where it began.
    glass.commands({0x05, 0x10, 0xE0});
    panel.start();
    for (uint8_t b : data) panel.write(b);
    panel.stop();
    glass.commands({0xEE});
    EXPECT_EQ(panel.columnPointer(), 5);
    EXPECT_TRUE(panel.protocolErrors().empty());

    // The SSD1306's window command is unknown here: its arguments arrive as commands,
    // 0x7F setting the start line to 63.
    glass.commands({0x21, 0x00, 0x7F, 0x19, 0xAD, 0x14, 0xDA, 0x32, 0x2F});
    EXPECT_EQ(panel.startLine(), 63);
    EXPECT_FALSE(panel.scrolling());
    EXPECT_EQ(panel.protocolErrors(), (std::vector<std::string>{
                                          "unknown command 0x21",
                                          "command 0x19: column address beyond 131",
                                          "command 0xAD: DC-DC setting 0x14 is neither 8A nor 8B",
                                          "command 0xDA: argument 0x32 is not of the form 0b000x0010",
                                          "unknown command 0x2F",
                                      }));
}

// 18 with a lower nibble of 4 to F points past the last column: the data has no
// cell to go to, on the last page as on any other.
TEST(PanelTypes, TheSh1106DropsDataPastItsLastColumn)
{
    Glass glass(*PanelType::fromName("sh1106-128x64"));
    sim::OledPanel& panel = glass.panel;
    const std::vector<uint8_t> before(panel.ram().begin(), panel.ram().end());
    glass.commands({0xB7, 0x0F, 0x18});
    EXPECT_EQ(panel.columnPointer(), 143);
    panel.start();
    for (uint8_t b : Bytes{0x40, 1, 2}) panel.write(b);
    panel.stop();
    EXPECT_TRUE(std::ranges::equal(panel.ram(), before));
    EXPECT_EQ(panel.columnPointer(), 143);
    EXPECT_EQ(panel.protocolErrors(), (std::vector<std::string>{"display data at column 143, beyond 131",
                                                                "display data at column 143, beyond 131"}));
}

TEST(PanelTypes, APowerCutLeavesEachPanelInItsOwnResetState)
{
    for (const PanelType& type : PanelType::all()) {
        Glass glass(type);
        glass.panel.setPowered(false);
        glass.panel.setPowered(true);
        EXPECT_EQ(glass.panel.type(), type);
        EXPECT_EQ(glass.panel.converterOn(), type.controller == Controller::Sh1106) << type.name();
        EXPECT_EQ(glass.panel.ram().size(), 8u * static_cast<size_t>(type.ramColumns())) << type.name();
    }
}

}  // namespace
