// The display driver bringing up the panel of the simulated board, and its settings
// operations, as the panel sees them: bus bytes, the controller's RAM and the glass.
#include <gtest/gtest.h>

#include <array>

#include "OLED.h"
#include "hal_sim/hal_sim.h"
#include "panel_traffic.h"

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

TEST_F(OledInit, CompletesWithNoPanelOnTheBus)
{
    board.removePanel();
    const uint64_t start = board.clock.nowNs();
    OLED_Init();
    const auto& log = board.i2c.log();
    ASSERT_EQ(log.size(), 60u);
    for (const auto& t : log) {
        EXPECT_FALSE(t.addressAcked);
        EXPECT_TRUE(t.bytes.empty());
    }
    // Each refused transfer ends at once: START, address, STOP.
    EXPECT_EQ(board.clock.nowNs() - log[0].startNs, 59 * (log[1].startNs - log[0].startNs) +
                                                        sim::I2cBus::transactionTimeNs(100000, 1));
    EXPECT_LT(board.clock.nowNs() - start, 110 * ms);
    EXPECT_EQ(hi2c1.State, HAL_I2C_STATE_READY);
}

}  // namespace
