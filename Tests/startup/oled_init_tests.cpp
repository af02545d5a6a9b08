// The display driver bringing up the panel of the simulated board, and its settings
// operations, as the panel sees them: bus bytes, the controller's RAM and the glass.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>

#include "OLED.h"
#include "board/panel_set_up.h"
#include "hal_sim/hal_sim.h"
#include "panel_traffic.h"
#include "sim/board_wiring.h"

using namespace startup_test;

namespace {

constexpr uint64_t ms = 1000000;  // ns

class OledInit : public ::testing::Test {
protected:
    sim::Board& board = hal_sim::board();

    // A board with its clocks, tick and I2C1 ready, as start-up leaves them before
    // OLED_Init; the panel's RAM holds leftovers, as after power-up.
    void SetUp() override
    {
        ASSERT_TRUE(readyForDisplay());
        fillPanelRam(0xA5);
    }
    void fillPanelRam(uint8_t value)
    {
        sim::Ssd1306& panel = board.panel;
        for (uint8_t page = 0; page < 8; ++page) {
            panel.start();
            for (uint8_t b : {uint8_t{0x00}, static_cast<uint8_t>(0xB0 + page), uint8_t{0x00}, uint8_t{0x10}})
                panel.write(b);
            panel.write(0x40);
            for (int i = 0; i < 128; ++i) panel.write(value);
            panel.stop();
        }
    }
    std::vector<PanelWrite> writesSince(size_t first)
    {
        const auto& log = board.i2c.log();
        return panelWrites(std::span(log).subspan(first));
    }
    void expectNoProtocolErrors()
    {
        EXPECT_TRUE(board.panel.protocolErrors().empty()) << board.panel.protocolErrors().front();
    }
};

TEST_F(OledInit, WaitsThenSendsTheSettingsAndADarkFrame)
{
    const uint64_t start = board.clock.nowNs();
    OLED_Init();

    const auto& log = board.i2c.log();
    ASSERT_EQ(log.size(), 28u + 32u);
    const uint64_t pause = log[0].startNs - start;
    EXPECT_GT(pause, 100 * ms);
    EXPECT_LE(pause, 101 * ms);

    std::vector<PanelWrite> expected = powerUpWrites();
    const std::array<uint8_t, 1024> black{};
    for (const PanelWrite& w : frameWrites(black)) expected.push_back(w);
    EXPECT_EQ(writesSince(0), expected);
    for (const auto& t : log) EXPECT_TRUE(t.allAcked());

    // The frame lasts what it does on the wire: 32 transactions of 1112 bytes.
    EXPECT_EQ(log.back().endNs - log[28].startNs,
              24 * sim::I2cBus::transactionTimeNs(100000, 3) + 8 * sim::I2cBus::transactionTimeNs(100000, 130));

    const sim::Ssd1306& panel = board.panel;
    EXPECT_TRUE(panel.displayOn());
    EXPECT_FALSE(panel.inverse());
    EXPECT_EQ(panel.contrast(), 0xFF);
    for (uint8_t byte : panel.ram()) ASSERT_EQ(byte, 0);
    EXPECT_EQ(panel.glass().litCount(), 0);
    expectNoProtocolErrors();
    EXPECT_EQ(OLED_GetDisplayInverse(), OFF);
}

TEST_F(OledInit, PixelsOfTheFrameBufferAppearWhereTheyAreOnTheGlass)
{
    OLED_Init();
    OLED_DrawPixel(0, 0, WHITE);
    OLED_DrawPixel(5, 9, WHITE);
    OLED_DrawPixel(127, 63, WHITE);
    OLED_DrawPixel(126, 1, WHITE);
    OLED_UpdateScreen();
    const sim::GlassImage glass = board.panel.glass();
    EXPECT_EQ(glass.litCount(), 4);
    EXPECT_TRUE(glass.at(0, 0));
    EXPECT_TRUE(glass.at(5, 9));
    EXPECT_TRUE(glass.at(127, 63));
    EXPECT_TRUE(glass.at(126, 1));
    expectNoProtocolErrors();
    OLED_Fill(BLACK);
}

TEST_F(OledInit, SettingsActOnThePanelAtOnce)
{
    OLED_Init();
    OLED_DrawPixel(10, 10, WHITE);
    OLED_UpdateScreen();
    struct Step {
        const char* what;
        std::function<void()> call;
        std::vector<PanelWrite> sent;
        int lit;
    };
    const Step steps[] = {
        {"display off", [] { OLED_SetDisplay(OFF); }, {{0x00, {0xAE}}}, 0},
        {"display on", [] { OLED_SetDisplay(ON); }, {{0x00, {0xAF}}}, 1},
        {"inverse on", [] { OLED_SetDisplayInverse(ON); }, {{0x00, {0xA7}}}, 128 * 64 - 1},
        {"inverse with 2 is off", [] { OLED_SetDisplayInverse(static_cast<OLED_Switch>(2)); }, {{0x00, {0xA6}}}, 1},
        {"display with 2 is off", [] { OLED_SetDisplay(static_cast<OLED_Switch>(2)); }, {{0x00, {0xAE}}}, 0},
        {"display on again", [] { OLED_SetDisplay(ON); }, {{0x00, {0xAF}}}, 1},
        {"contrast 0: dim, but lit", [] { OLED_SetContrast(0); }, {{0x00, {0x81}}, {0x00, {0x00}}}, 1},
    };
    for (const Step& step : steps) {
        const size_t before = board.i2c.log().size();
        step.call();
        EXPECT_EQ(writesSince(before), step.sent) << step.what;
        EXPECT_EQ(board.panel.glass().litCount(), step.lit) << step.what;
    }
    EXPECT_EQ(OLED_GetDisplayInverse(), OFF);
    EXPECT_EQ(board.panel.contrast(), 0);
    expectNoProtocolErrors();
    OLED_Fill(BLACK);
}

// A panel that missed a write is set up again at the next frame: the set-up commands,
// then display on/off, contrast and inverse as last asked for, then the frame. After
// that the frames are plain again.
class Healing : public OledInit {
protected:
    // Not-acknowledges byte `byteIndex` (0 the address, 1 the control byte, ...) of the
    // transaction `ahead` transactions after those logged so far.
    void nackAhead(size_t ahead, size_t byteIndex)
    {
        const size_t target = board.i2c.log().size() + ahead;
        board.i2c.setFaultInjector({[=](size_t t, size_t b) { return t == target && b == byteIndex; }});
    }
    static std::vector<PanelWrite> setUpAgain(bool on, uint8_t contrast, bool inverse)
    {
        std::vector<PanelWrite> writes;
        for (uint8_t c : board::panel::settingsSentAgain) writes.push_back({0x00, {c}});
        writes.push_back({0x00, {static_cast<uint8_t>(on ? 0xAF : 0xAE)}});
        writes.push_back({0x00, {0x81}});
        writes.push_back({0x00, {contrast}});
        writes.push_back({0x00, {static_cast<uint8_t>(inverse ? 0xA7 : 0xA6)}});
        return writes;
    }
    // The frame buffer as sent by a plain frame.
    std::array<uint8_t, 1024> plainFrame()
    {
        const size_t before = board.i2c.log().size();
        OLED_UpdateScreen();
        std::array<uint8_t, 1024> frame{};
        const auto writes = writesSince(before);
        EXPECT_EQ(writes.size(), 32u);
        for (size_t page = 0; page < 8 && page * 4 + 3 < writes.size(); ++page)
            std::copy_n(writes[page * 4 + 3].payload.begin(), 128, frame.begin() + static_cast<long>(page * 128));
        return frame;
    }
    void TearDown() override
    {
        board.i2c.setFaultInjector({});
        OLED_SetDisplayInverse(OFF);
        OLED_Fill(BLACK);
    }
};

TEST_F(Healing, TheFrameAfterAFailedWriteSetsThePanelUpAgain)
{
    struct Case {
        const char* what;
        size_t ahead, byteIndex;  // the write that fails, counted from the fault's cue
        std::function<void()> cue;
        bool inverse;
    };
    const Case cases[] = {
        {"inverse command lost", 0, 0, [] { OLED_SetDisplayInverse(ON); }, true},
        {"inverse command byte lost", 0, 2, [] { OLED_SetDisplayInverse(ON); }, true},
        {"contrast argument lost, the next command taken for it", 1, 2, [] { OLED_SetContrast(0x30); }, false},
        {"a data byte lost in page 3", 15, 60, [] { OLED_UpdateScreen(); }, false},
        {"a page command lost", 4, 2, [] { OLED_UpdateScreen(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OLED_Init();
        OLED_SetContrast(0x30);
        OLED_DrawPixel(10, 10, WHITE);
        nackAhead(c.ahead, c.byteIndex);
        c.cue();
        board.i2c.setFaultInjector({});

        const size_t before = board.i2c.log().size();
        OLED_UpdateScreen();
        std::vector<PanelWrite> expected = setUpAgain(true, 0x30, c.inverse);
        const std::array<uint8_t, 1024> frame = plainFrame();
        for (const PanelWrite& w : frameWrites(frame)) expected.push_back(w);
        // plainFrame() sent one more frame, in step again: the healed one comes before it.
        std::vector<PanelWrite> healed = writesSince(before);
        healed.resize(healed.size() - 32);
        EXPECT_EQ(healed, expected);
        EXPECT_EQ(frame[10 + 128], 1 << 2);

        const sim::Ssd1306& panel = board.panel;
        EXPECT_EQ(panel.contrast(), 0x30);
        EXPECT_EQ(panel.precharge(), 0x22);
        EXPECT_EQ(panel.inverse(), c.inverse);
        const sim::GlassImage glass = panel.glass();
        EXPECT_EQ(glass.litCount(), c.inverse ? 128 * 64 - 1 : 1);
        EXPECT_NE(glass.at(10, 10), c.inverse);
        TearDown();
    }
}

TEST_F(Healing, ASetUpLostDuringPowerUpIsMadeGoodByItsDarkFrame)
{
    // The contrast argument (the 16th command write) is lost: the controller takes the
    // pre-charge command for it, then 0x22 for a column address.
    nackAhead(15, 2);
    OLED_Init();
    const auto writes = writesSince(0);
    ASSERT_EQ(writes.size(), 28u + 28u + 32u);
    const std::vector<PanelWrite> again(writes.begin() + 28, writes.begin() + 56);
    EXPECT_EQ(again, setUpAgain(true, 0xFF, false));
    EXPECT_EQ(board.panel.contrast(), 0xFF);
    EXPECT_EQ(board.panel.precharge(), 0x22);
    for (uint8_t byte : board.panel.ram()) ASSERT_EQ(byte, 0);
    EXPECT_TRUE(board.panel.displayOn());
}

TEST_F(Healing, AFailedSetUpStopsAtItsFirstWriteAndGoesAgainNextFrame)
{
    OLED_Init();
    OLED_DrawPixel(1, 1, WHITE);
    board.removePanel();
    for (int frame = 0; frame < 3; ++frame) {
        const size_t before = board.i2c.log().size();
        OLED_UpdateScreen();
        ASSERT_EQ(board.i2c.log().size(), before + 1);
        EXPECT_FALSE(board.i2c.log().back().addressAcked);
    }
    board.i2c.attach(sim::wiring::panelAddress, board.panel);
    const size_t before = board.i2c.log().size();
    OLED_UpdateScreen();
    EXPECT_EQ(board.i2c.log().size(), before + 28 + 32);
    EXPECT_EQ(board.panel.glass().litCount(), 1);
    EXPECT_EQ(plainFrame()[1], 1 << 1);
}

TEST_F(OledInit, CompletesWithNoPanelOnTheBus)
{
    board.removePanel();
    const uint64_t start = board.clock.nowNs();
    OLED_Init();
    const auto& log = board.i2c.log();
    // The 28 commands of the power-up, then the dark frame gives up at its first
    // refused write.
    ASSERT_EQ(log.size(), 29u);
    for (const auto& t : log) {
        EXPECT_FALSE(t.addressAcked);
        EXPECT_TRUE(t.bytes.empty());
    }
    // Each refused transfer ends at once: START, address, STOP.
    EXPECT_EQ(board.clock.nowNs() - log[0].startNs,
              28 * (log[1].startNs - log[0].startNs) + sim::I2cBus::transactionTimeNs(100000, 1));
    EXPECT_LT(board.clock.nowNs() - start, 110 * ms);
    EXPECT_EQ(hi2c1.State, HAL_I2C_STATE_READY);
}

}  // namespace
