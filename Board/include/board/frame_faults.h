// Faults the board suffers in chosen frames: the panel not acknowledging, the panel's
// supply cut, the bus held. Frames count from 1 as for the buttons; frame 0 is the
// start-up.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "sim/board.h"

namespace board {

struct FrameRange {
    uint64_t first;
    uint64_t last;
    bool operator==(const FrameRange&) const = default;
};

struct FaultSchedule {
    std::vector<FrameRange> nack;      // the panel acknowledges nothing
    std::vector<FrameRange> panelOff;  // the panel has no power
    std::vector<FrameRange> holdBus;   // SDA held low

    bool empty() const { return nack.empty() && panelOff.empty() && holdBus.empty(); }
};

// "A[-B][,...]": frames A through B (B = A when left out). Throws std::invalid_argument
// with a one-line message for anything else.
std::vector<FrameRange> parseFrameRanges(std::string_view list);

bool covers(const std::vector<FrameRange>& ranges, uint64_t frame);

// For a firmware whose frame 1 begins at reset (any but the demo, board/frames.h):
// the start-up, frame 0, is the beginning of frame 1.
FaultSchedule startUpInFrameOne(FaultSchedule schedule);

// Puts the schedule's faults on a board frame by frame. It undoes only what it did
// itself, so a panel removed or a bus stuck for the whole run stays so.
class FrameFaults {
public:
    FrameFaults(sim::Board& board, FaultSchedule schedule) : board_(board), schedule_(std::move(schedule)) {}
    // Called as frame `frame` begins (0 before the firmware starts).
    void enterFrame(uint64_t frame);
    // The faults of the frame beginning now, chosen by the caller.
    void set(bool nack, bool panelOff, bool holdBus);
    const FaultSchedule& schedule() const { return schedule_; }

private:
    sim::Board& board_;
    FaultSchedule schedule_;
    bool nacking_ = false;
    bool powerCut_ = false;
    bool holding_ = false;
};

}  // namespace board
