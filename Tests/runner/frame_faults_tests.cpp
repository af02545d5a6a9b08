// Faults in chosen frames and at times inside them, and single transfers refused, put
// on a board whose clock the test moves by hand.
#include <gtest/gtest.h>

#include <string>

#include "runner/frame_faults.h"
#include "sim/board.h"
#include "sim/board_wiring.h"

namespace {

using runner::FrameRange;
using runner::TransferFault;

constexpr uint64_t ms = 1000000;  // ns

TEST(FaultLists, ReadFramesTimesIntoFramesAndTransfers)
{
    EXPECT_EQ(runner::parseFrameRanges("0,4-6,3+20-3+60,2-5+300,7+1-8"),
              (std::vector<FrameRange>{{0, 0}, {4, 6}, {3, 3, 20, 60}, {2, 5, std::nullopt, 300}, {7, 8, 1, {}}}));
    EXPECT_EQ(runner::parseTransferFaults("1,40:1,7:129"), (std::vector<TransferFault>{{1, 0}, {40, 1}, {7, 129}}));
    for (const char* bad : {"3+20", "3+60-3+20", "3+20-3+20", "4-3+50", "3+-4", "3+x-4", "1+99999999999-2"}) {
        EXPECT_THROW(runner::parseFrameRanges(bad), std::invalid_argument) << bad;
    }
    for (const char* bad : {"0", "3:0", "x", "3:", ":2", "1,,2", "2:1:1"}) {
        EXPECT_THROW(runner::parseTransferFaults(bad), std::invalid_argument) << bad;
    }
}

// Frames of 200 ms; the power is cut from 20 ms into frame 2 to 250 ms after frame 2
// began, past its end; the panel is silent for the whole of frame 4.
TEST(FrameFaults, WindowsStartAndEndAtTimesIntoTheirFrames)
{
    sim::Board board;
    runner::FaultSchedule schedule;
    schedule.panelOff = {{2, 2, 20, 250}};
    schedule.nack = {{4, 4}};
    runner::FrameFaults faults(board, schedule);
    struct Expect {
        uint64_t atMs;
        bool powered, attached;
    };
    const Expect timeline[] = {{0, true, true},    {419, true, true},  {421, false, true}, {599, false, true},
                               {649, false, true}, {651, true, true},  {799, true, true},  {801, true, false},
                               {999, true, false}, {1001, true, true}, {1400, true, true}};
    uint64_t frame = 0;
    for (const Expect& e : timeline) {
        // Frame F begins at F * 200 ms; the clock moves a millisecond at a time, as ticks do.
        while (board.clock.nowNs() < e.atMs * ms) {
            board.clock.advance(ms);
            if (board.clock.nowNs() % (200 * ms) == 0) faults.enterFrame(++frame);
        }
        SCOPED_TRACE(std::to_string(e.atMs) + " ms");
        EXPECT_EQ(board.panel.powered(), e.powered);
        EXPECT_EQ(board.i2c.attached(sim::wiring::panelAddress), e.attached);
    }
}

TEST(FrameFaults, RefusesTheTransfersListedAtTheirAddressOrByte)
{
    sim::Board board;
    runner::FaultSchedule schedule;
    schedule.transfers = {{2, 0}, {3, 2}};
    runner::FrameFaults faults(board, schedule);
    const auto send = [&board] {
        board.i2c.start(board.clock.nowNs());
        for (const uint8_t byte : {uint8_t{0x78}, uint8_t{0x00}, uint8_t{0xAF}}) board.i2c.write(byte, 0);
        board.i2c.stop(board.clock.nowNs());
        return board.i2c.log().back();
    };
    EXPECT_TRUE(send().allAcked());
    const sim::BusTransaction second = send();
    EXPECT_FALSE(second.addressAcked);
    const sim::BusTransaction third = send();
    EXPECT_TRUE(third.addressAcked);
    EXPECT_TRUE(third.dataNacked);
    EXPECT_EQ(third.bytes.size(), 2U);
    // Transfers not counted (a viewer's lead-in) do not move the numbering.
    faults.countTransfers(false);
    EXPECT_TRUE(send().allAcked());
    EXPECT_TRUE(faults.refusedThisFrame());
    EXPECT_EQ(faults.refusedAddresses(), 1U);
    EXPECT_EQ(faults.refusedBytes(), 1U);
}

}  // namespace
