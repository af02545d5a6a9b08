// The display driver bringing up the panel of the simulated board, and its settings
// operations, as the panel sees them: bus bytes, the controller's RAM and the glass.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>

#include "OLED.h"
#include "hal_sim/hal_sim.h"
#include "panel_traffic.h"
#include "runner/panel_set_up.h"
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
        sim::OledPanel& panel = board.panel;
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

    const sim::OledPanel& panel = board.panel;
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

// Every setting of the controller that the driver owns, and what the glass shows.
struct PanelState {
    bool displayOn, inverse, entireOn, converterOn, segmentRemap, comRemapped, scrolling;
    uint8_t contrast, multiplex, offset, startLine, comPins, clock, precharge, vcomh;
    sim::AddressingMode mode;
    std::vector<bool> glass;
    bool operator==(const PanelState&) const = default;

    static PanelState of(const sim::OledPanel& p)
    {
        const sim::GlassImage glass = p.glass();
        return {p.displayOn(),
                p.inverse(),
                p.entireDisplayOn(),
                p.converterOn(),
                p.segmentRemap(),
                p.comScanRemapped(),
                p.scrolling(),
                p.contrast(),
                p.multiplexRatio(),
                p.displayOffset(),
                p.startLine(),
                p.comPins(),
                p.clockDivide(),
                p.precharge(),
                p.vcomhDeselect(),
                p.addressingMode(),
                std::vector<bool>(glass.pixels().begin(), glass.pixels().end())};
    }
};

// A panel that missed a write is set up again at the next frame: the settings the
// power-up leaves at reset values, the power-up commands, then display on/off,
// contrast and inverse as last asked for, then the frame. After that the frames are
// plain again.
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
        for (uint8_t c : runner::panel::resetValueCommands) writes.push_back({0x00, {c}});
        for (size_t i = 0; i + 1 < powerUpCommands.size(); ++i) writes.push_back({0x00, {powerUpCommands[i]}});
        writes.push_back({0x00, {static_cast<uint8_t>(on ? 0xAF : 0xAE)}});
        writes.push_back({0x00, {0x81}});
        writes.push_back({0x00, {contrast}});
        writes.push_back({0x00, {static_cast<uint8_t>(inverse ? 0xA7 : 0xA6)}});
        return writes;
    }
    static constexpr size_t setUpAgainWrites = 13 + 27 + 4;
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
    // What the panel shows after a fault-free run of `calls` and one frame.
    PanelState faultFree(const std::function<void()>& calls)
    {
        EXPECT_TRUE(readyForDisplay());
        OLED_Init();
        calls();
        OLED_UpdateScreen();
        return PanelState::of(board.panel);
    }
    void TearDown() override
    {
        board.i2c.setFaultInjector({});
        OLED_SetDisplay(ON);
        OLED_SetContrast(0xFF);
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

        const sim::OledPanel& panel = board.panel;
        EXPECT_EQ(panel.contrast(), 0x30);
        EXPECT_EQ(panel.precharge(), 0x22);
        EXPECT_EQ(panel.inverse(), c.inverse);
        const sim::GlassImage glass = panel.glass();
        EXPECT_EQ(glass.litCount(), c.inverse ? 128 * 64 - 1 : 1);
        EXPECT_NE(glass.at(10, 10), c.inverse);
        expectNoProtocolErrors();
        TearDown();
    }
}

TEST_F(Healing, NoArgumentFollowsAFailedCommandByte)
{
    // The contrast command lost, at its address or its byte: 0x21 never reaches the
    // panel, where it would open a column window and take the next two bytes.
    for (size_t byteIndex : {0u, 2u}) {
        OLED_Init();
        const size_t before = board.i2c.log().size();
        nackAhead(0, byteIndex);
        OLED_SetContrast(0x21);
        EXPECT_EQ(board.i2c.log().size(), before + 1) << "byte " << byteIndex;
        board.i2c.setFaultInjector({});
    }
    // In the power-up, every command that takes arguments: the set-up stops at the lost
    // command, and the dark frame sets the panel up again, which never sees an argument
    // out of place.
    for (const size_t i : {1, 3, 5, 8, 12, 14, 16, 18, 22}) {
        SCOPED_TRACE("power-up write " + std::to_string(i));
        ASSERT_TRUE(readyForDisplay());
        nackAhead(i, 2);
        OLED_Init();
        const auto writes = writesSince(0);
        ASSERT_EQ(writes.size(), i + 1 + setUpAgainWrites + 32);
        EXPECT_EQ(std::vector<PanelWrite>(writes.begin() + static_cast<long>(i) + 1,
                                          writes.begin() + static_cast<long>(i + 1 + setUpAgainWrites)),
                  setUpAgain(true, 0xFF, false));
        expectNoProtocolErrors();
    }
}

// Every transfer of the power-up and of a frame, and of each settings operation, lost
// in turn at its address and at its last byte: the first frame after shows what a
// fault-free run shows, with every setting the driver owns as it should be.
TEST_F(Healing, EveryLostTransferHealsByTheNextFrame)
{
    struct Case {
        const char* what;
        std::function<void()> setUp;  // fault-free, before the faults
        std::function<void()> calls;  // their transfers lost in turn
    };
    const auto init = [] { OLED_Init(); };
    const Case cases[] = {
        {"power-up", [] {}, init},
        {"frame", init,
         [] {
             drawPicture();
             OLED_UpdateScreen();
         }},
        {"contrast", init, [] { OLED_SetContrast(0x21); }},
        {"display off", init, [] { OLED_SetDisplay(OFF); }},
        {"display on",
         [] {
             OLED_Init();
             OLED_SetDisplay(OFF);
         },
         [] { OLED_SetDisplay(ON); }},
        {"inverse on", init, [] { OLED_SetDisplayInverse(ON); }},
        {"inverse off",
         [] {
             OLED_Init();
             OLED_SetDisplayInverse(ON);
         },
         [] { OLED_SetDisplayInverse(OFF); }},
    };
    for (const Case& c : cases) {
        const PanelState expected = faultFree([&] {
            c.setUp();
            c.calls();
            drawPicture();
        });
        ASSERT_TRUE(readyForDisplay());
        c.setUp();
        const size_t first = board.i2c.log().size();
        c.calls();
        std::vector<size_t> lastByte;  // of each transfer: its bytes after the address
        for (size_t t = first; t < board.i2c.log().size(); ++t) lastByte.push_back(board.i2c.log()[t].bytes.size());

        for (size_t t = 0; t < lastByte.size(); ++t) {
            for (const size_t byteIndex : {size_t{0}, lastByte[t]}) {
                SCOPED_TRACE(std::string(c.what) + ", transfer " + std::to_string(t + 1) + ", byte " +
                             std::to_string(byteIndex));
                ASSERT_TRUE(readyForDisplay());
                c.setUp();
                nackAhead(t, byteIndex);
                c.calls();
                board.i2c.setFaultInjector({});
                drawPicture();
                OLED_UpdateScreen();
                EXPECT_TRUE(PanelState::of(board.panel) == expected);
                // A lost argument lets the set-up's first byte in as one; after that
                // every byte is what it should be.
                const size_t errors = board.panel.protocolErrors().size();
                OLED_UpdateScreen();
                EXPECT_EQ(board.panel.protocolErrors().size(), errors);
            }
        }
    }
}

// A stray byte the panel took while the driver saw the write fail: a command that
// waits for arguments, or a setting the power-up leaves at its reset value. The next
// frame leaves nothing of it.
TEST_F(Healing, StrayCommandsAreUndoneByTheNextFrame)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> stray;
    };
    const Case cases[] = {
        {"horizontal scroll set-up waiting for six arguments", {0x26}},
        {"vertical scroll set-up waiting for five", {0x29, 0x00}},
        {"column window waiting for two", {0x21}},
        {"column and page windows", {0x21, 0x10, 0x20, 0x22, 0x02, 0x03}},
        {"vertical addressing", {0x20, 0x01}},
        {"scrolling on", {0x2F}},
        {"entire display on", {0xA5}},
        {"start line, offset, remap, scan", {0x47, 0xD3, 0x08, 0xA0, 0xC0}},
        {"multiplex, COM pins, clock", {0xA8, 0x1F, 0xDA, 0x02, 0xD5, 0x80}},
        {"pre-charge, VCOMH, contrast", {0xD9, 0xF1, 0xDB, 0x30, 0x81, 0x10}},
        {"charge pump off", {0x8D, 0x10}},
    };
    const PanelState expected = faultFree([] {
        OLED_SetContrast(0x30);
        drawPicture();
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(readyForDisplay());
        OLED_Init();
        OLED_SetContrast(0x30);
        board.panel.start();
        board.panel.write(0x00);
        for (uint8_t b : c.stray) board.panel.write(b);
        board.panel.stop();
        nackAhead(0, 2);
        OLED_SetDisplay(ON);  // the write the stray bytes came with, seen to fail
        board.i2c.setFaultInjector({});
        drawPicture();
        OLED_UpdateScreen();
        EXPECT_TRUE(PanelState::of(board.panel) == expected);
    }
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
    EXPECT_EQ(board.i2c.log().size(), before + setUpAgainWrites + 32);
    EXPECT_EQ(board.panel.glass().litCount(), 1);
    EXPECT_EQ(plainFrame()[1], 1 << 1);
}

// A supply cut between two frames fails no write: without OLED_REFRESH_FRAMES the
// driver never learns of it, and the panel stays dark (panel_options_tests has the
// refresh that brings it back).
TEST_F(Healing, APowerCutBetweenFramesGoesUnseenWithoutTheRefresh)
{
    OLED_Init();
    drawPicture();
    OLED_UpdateScreen();
    ASSERT_GT(board.panel.glass().litCount(), 0);
    board.panel.setPowered(false);
    board.panel.setPowered(true);
    for (int frame = 0; frame < 10; ++frame) OLED_UpdateScreen();
    EXPECT_EQ(board.panel.glass().litCount(), 0);
    for (const auto& t : board.i2c.log()) ASSERT_TRUE(t.allAcked());
}

TEST_F(OledInit, CompletesWithNoPanelOnTheBus)
{
    board.removePanel();
    const uint64_t start = board.clock.nowNs();
    OLED_Init();
    const auto& log = board.i2c.log();
    // The power-up and the dark frame each give up at their first refused write.
    ASSERT_EQ(log.size(), 2u);
    for (const auto& t : log) {
        EXPECT_FALSE(t.addressAcked);
        EXPECT_TRUE(t.bytes.empty());
    }
    // Each refused transfer ends at once: START, address, STOP.
    EXPECT_EQ(board.clock.nowNs() - log[0].startNs,
              (log[1].startNs - log[0].startNs) + sim::I2cBus::transactionTimeNs(100000, 1));
    EXPECT_LT(board.clock.nowNs() - start, 110 * ms);
    EXPECT_EQ(hi2c1.State, HAL_I2C_STATE_READY);
}

}  // namespace
