// What the driver sends to each panel its settings describe: the power-up, the frame,
// the set-up again after a failed write, the periodic refresh and the changed pages,
// as bytes on the bus. The program is built once per panel (panel_setup_*, see
// CMakeLists.txt) with that panel's settings; the table holds every panel, and each
// build checks its own row.
#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "OLED.h"
#include "recording_hal.h"

using namespace hal_recording;

namespace {

using Bytes = std::vector<uint8_t>;

struct Panel {
    const char* name;
    int controller, height, flip;
    Bytes powerUp;      // one command write per byte, display on last
    Bytes resetValues;  // sent before the power-up when the panel is set up again
    uint8_t firstColumnLow, firstColumnHigh;
};

// clang-format off
const Panel panels[] = {
    {"SSD1306 128x64", OLED_SSD1306, 64, 0,
     {0xAE, 0xD5, 0xF0, 0xA8, 0x3F, 0xD3, 0x00, 0x40, 0x8D, 0x14, 0xA1, 0xC8, 0xDA, 0x12, 0x81, 0xFF,
      0xD9, 0x22, 0xDB, 0x20, 0xA4, 0xA6, 0x20, 0x00, 0xB0, 0x00, 0x10, 0xAF},
     {0xAE, 0xAE, 0xAE, 0xAE, 0xAE, 0xAE, 0x2E, 0x21, 0x00, 0x7F, 0x22, 0x00, 0x07}, 0x00, 0x10},
    {"SSD1306 128x32", OLED_SSD1306, 32, 0,
     {0xAE, 0xD5, 0xF0, 0xA8, 0x1F, 0xD3, 0x00, 0x40, 0x8D, 0x14, 0xA1, 0xC8, 0xDA, 0x02, 0x81, 0xFF,
      0xD9, 0x22, 0xDB, 0x20, 0xA4, 0xA6, 0x20, 0x00, 0xB0, 0x00, 0x10, 0xAF},
     {0xAE, 0xAE, 0xAE, 0xAE, 0xAE, 0xAE, 0x2E, 0x21, 0x00, 0x7F, 0x22, 0x00, 0x07}, 0x00, 0x10},
    {"SSD1306 128x64 flipped", OLED_SSD1306, 64, 1,
     {0xAE, 0xD5, 0xF0, 0xA8, 0x3F, 0xD3, 0x00, 0x40, 0x8D, 0x14, 0xA0, 0xC0, 0xDA, 0x12, 0x81, 0xFF,
      0xD9, 0x22, 0xDB, 0x20, 0xA4, 0xA6, 0x20, 0x00, 0xB0, 0x00, 0x10, 0xAF},
     {0xAE, 0xAE, 0xAE, 0xAE, 0xAE, 0xAE, 0x2E, 0x21, 0x00, 0x7F, 0x22, 0x00, 0x07}, 0x00, 0x10},
    // DC-DC on in place of the charge pump, no addressing mode, the picture from column 2.
    {"SH1106 128x64", OLED_SH1106, 64, 0,
     {0xAE, 0xD5, 0xF0, 0xA8, 0x3F, 0xD3, 0x00, 0x40, 0xAD, 0x8B, 0xA1, 0xC8, 0xDA, 0x12, 0x81, 0xFF,
      0xD9, 0x22, 0xDB, 0x20, 0xA4, 0xA6, 0xB0, 0x02, 0x10, 0xAF},
     {0xAE, 0x32, 0xEE}, 0x02, 0x10},
    {"SH1106 128x32 flipped", OLED_SH1106, 32, 1,
     {0xAE, 0xD5, 0xF0, 0xA8, 0x1F, 0xD3, 0x00, 0x40, 0xAD, 0x8B, 0xA0, 0xC0, 0xDA, 0x02, 0x81, 0xFF,
      0xD9, 0x22, 0xDB, 0x20, 0xA4, 0xA6, 0xB0, 0x02, 0x10, 0xAF},
     {0xAE, 0x32, 0xEE}, 0x02, 0x10},
};
// clang-format on

const Panel& thisBuild()
{
    for (const Panel& p : panels)
        if (p.controller == OLED_CONTROLLER && p.height == OLED_HEIGHT && p.flip == OLED_FLIP) return p;
    throw std::logic_error("no row for the settings of this build");
}

// The writes since the last clear, as text: "c:AE" a command write, "d0:..." page
// data, which the tests need only by its first byte; "!" marks a refused write.
std::vector<std::string> sent()
{
    std::vector<std::string> out;
    for (const Transaction& t : transactions()) {
        EXPECT_EQ(t.address, OLED_I2C_ADDR);
        char text[16];
        if (t.control == 0x00 && t.bytes.size() == 1) std::snprintf(text, sizeof text, "c:%02X", t.bytes[0]);
        else if (t.control == 0x40) std::snprintf(text, sizeof text, "d%zu:%02X", t.bytes.size(), t.bytes[0]);
        else std::snprintf(text, sizeof text, "?%02X", t.control);
        out.push_back(std::string(text) + (t.refused ? "!" : ""));
    }
    clearTransactions();
    return out;
}

std::vector<std::string> commands(const Bytes& bytes)
{
    std::vector<std::string> out;
    for (uint8_t b : bytes) {
        char text[8];
        std::snprintf(text, sizeof text, "c:%02X", b);
        out.emplace_back(text);
    }
    return out;
}

void append(std::vector<std::string>& to, const std::vector<std::string>& more)
{
    to.insert(to.end(), more.begin(), more.end());
}

// A frame sending `pages` (each page's first byte given), from the panel's first column.
std::vector<std::string> frame(const std::vector<std::pair<int, uint8_t>>& pages)
{
    const Panel& panel = thisBuild();
    std::vector<std::string> out;
    for (auto [page, first] : pages) {
        append(out, commands({static_cast<uint8_t>(0xB0 + page), panel.firstColumnLow, panel.firstColumnHigh}));
        char text[16];
        std::snprintf(text, sizeof text, "d%d:%02X", OLED_WIDTH, first);
        out.emplace_back(text);
    }
    return out;
}

std::vector<std::string> wholeFrame(uint8_t first = 0x00)
{
    std::vector<std::pair<int, uint8_t>> pages;
    for (int page = 0; page < OLED_HEIGHT / 8; ++page) pages.emplace_back(page, first);
    return frame(pages);
}

// The refresh: the power-up without display off, contrast and inverse as they stand,
// display on or off as asked. The SH1106's DC-DC command is left out: it is on from
// reset, and switched only with the display off.
Bytes refreshOf(const Panel& panel, uint8_t contrast, bool inverse, bool on)
{
    Bytes refresh;
    for (size_t i = 1; i < panel.powerUp.size(); ++i) {
        if (panel.powerUp[i] == 0xAD) ++i;
        else if (panel.powerUp[i - 1] == 0x81) refresh.push_back(contrast);
        else if (panel.powerUp[i] == 0xA6 && inverse) refresh.push_back(0xA7);
        else refresh.push_back(panel.powerUp[i]);
    }
    if (!on && !refresh.empty()) refresh.back() = 0xAE;
    return refresh;
}

class PanelSetUp : public ::testing::Test {
protected:
    void SetUp() override
    {
        SCOPED_TRACE(thisBuild().name);
        OLED_Init();
        clearTransactions();
    }
};

TEST_F(PanelSetUp, PowerUpThenADarkFrame)
{
    const Panel& panel = thisBuild();
    SCOPED_TRACE(panel.name);
    static_assert(OLED_BUFFER_SIZE == OLED_WIDTH * OLED_HEIGHT / 8);
    OLED_Init();
    std::vector<std::string> expected = commands(panel.powerUp);
    append(expected, wholeFrame());
    EXPECT_EQ(sent(), expected);
}

TEST_F(PanelSetUp, AFailedWriteSetsThePanelUpAgainBeforeTheNextFrame)
{
    const Panel& panel = thisBuild();
    SCOPED_TRACE(panel.name);
    OLED_SetContrast(0x30);
    OLED_SetDisplayInverse(ON);
    OLED_Fill(WHITE);
    clearTransactions();
    // With a refresh every frame, it comes first.
    std::vector<std::string> expected;
    if (OLED_REFRESH_FRAMES == 1) expected = commands(refreshOf(panel, 0x30, true, true));
    append(expected, wholeFrame(0xFF));
    expected.resize(expected.size() - wholeFrame().size() + 5);
    expected.back() += "!";
    refuseWrite(expected.size() - 1);  // the second page's first command
    OLED_UpdateScreen();
    EXPECT_EQ(sent(), expected);

    OLED_UpdateScreen();
    expected = commands(panel.resetValues);
    append(expected, commands(Bytes(panel.powerUp.begin(), panel.powerUp.end() - 1)));
    append(expected, commands({0xAF, 0x81, 0x30, 0xA7}));
    append(expected, wholeFrame(0xFF));
    EXPECT_EQ(sent(), expected);
    OLED_SetDisplayInverse(OFF);
}

#if OLED_REFRESH_FRAMES > 0
// Every n-th frame, the set-up before the frame: the power-up without display off,
// contrast and inverse as they stand, display on or off as asked. No frame is dark on
// the way, and a refused write of it heals as any other.
TEST_F(PanelSetUp, EveryNthFrameTheSetUpGoesAgainWithTheDisplayLeftOn)
{
    const Panel& panel = thisBuild();
    SCOPED_TRACE(panel.name);
    OLED_SetContrast(0x30);
    OLED_SetDisplayInverse(ON);
    clearTransactions();
    // The dark frame of OLED_Init was the first since the set-up.
    for (int frameNumber = 2; frameNumber <= 3 * OLED_REFRESH_FRAMES + 1; ++frameNumber) {
        SCOPED_TRACE("frame " + std::to_string(frameNumber));
        OLED_UpdateScreen();
        std::vector<std::string> expected;
        if (frameNumber % OLED_REFRESH_FRAMES == 1 % OLED_REFRESH_FRAMES)
            append(expected, commands(refreshOf(panel, 0x30, true, true)));
        append(expected, wholeFrame());
        EXPECT_EQ(sent(), expected);
    }

    // With the display switched off the refresh leaves it off.
    OLED_SetDisplay(OFF);
    for (int i = 0; i < OLED_REFRESH_FRAMES; ++i) OLED_UpdateScreen();
    std::vector<std::string> expected;
    for (int i = 1; i < OLED_REFRESH_FRAMES; ++i) append(expected, wholeFrame());
    append(expected, commands(refreshOf(panel, 0x30, true, false)));
    append(expected, wholeFrame());
    std::vector<std::string> got = sent();
    got.erase(got.begin());  // display off
    EXPECT_EQ(got, expected);
    OLED_SetDisplay(ON);
    OLED_SetDisplayInverse(OFF);
}
#endif

#if OLED_UPDATE_CHANGED_PAGES
TEST_F(PanelSetUp, ChangedPagesSendsWhatThePanelDoesNotHold)
{
    const Panel& panel = thisBuild();
    SCOPED_TRACE(panel.name);
    struct Step {
        const char* what;
        void (*draw)();
        std::vector<std::pair<int, uint8_t>> pages;
    };
    const Step steps[] = {
        {"nothing drawn", [] {}, {}},
        {"a pixel in page 1", [] { OLED_DrawPixel(0, 9, WHITE); }, {{1, 0x02}}},
        {"the same again", [] {}, {}},
        {"drawn and undrawn",
         [] {
             OLED_DrawPixel(5, 9, WHITE);
             OLED_DrawPixel(5, 9, BLACK);
         },
         {}},
        {"pages 0 and last",
         [] {
             OLED_DrawPixel(0, 0, WHITE);
             OLED_DrawPixel(0, OLED_HEIGHT - 1, WHITE);
         },
         {{0, 0x01}, {OLED_HEIGHT / 8 - 1, 0x80}}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.draw();
        OLED_UpdateChangedPages();
        EXPECT_EQ(sent(), frame(step.pages));
    }

    // A refused page: the panel is set up again and gets every page.
    OLED_DrawPixel(1, 0, WHITE);
    refuseWrite(3);
    OLED_UpdateChangedPages();
    EXPECT_EQ(sent().size(), 4u);
    OLED_UpdateChangedPages();
    std::vector<std::string> got = sent();
    const size_t setUp = panel.resetValues.size() + panel.powerUp.size() - 1 + 4;
    ASSERT_GT(got.size(), setUp);
    got.erase(got.begin(), got.begin() + static_cast<long>(setUp));
    std::vector<std::pair<int, uint8_t>> all;
    for (int page = 0; page < OLED_HEIGHT / 8; ++page) all.emplace_back(page, 0x00);
    all.front().second = 0x01;
    all[1].second = 0x02;
    all.back().second = 0x80;
    EXPECT_EQ(got, frame(all));
    OLED_UpdateChangedPages();
    EXPECT_EQ(sent(), frame({}));
}
#endif

}  // namespace
