// Faults the board suffers in chosen frames or at chosen times inside them: the panel
// not acknowledging, the panel's supply cut, the bus held, and single transfers not
// acknowledged. Frames count from 1 as for the buttons; frame 0 is the start-up.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "sim/board.h"

namespace runner {

// Frames `first` to `last`. An end may carry a time into its frame: from `firstMs`
// milliseconds after frame `first` began, up to `lastMs` after frame `last` began
// (which may reach past that frame's end); without it the range takes whole frames.
// Frame F begins where frame F - 1 ended, at the entry of the delay that ends it;
// frame 0 at reset.
struct FrameRange {
    uint64_t first;
    uint64_t last;
    std::optional<uint64_t> firstMs = std::nullopt;
    std::optional<uint64_t> lastMs = std::nullopt;
    bool operator==(const FrameRange&) const = default;
};

// One transfer not acknowledged: transfers count from 1 in the order the bus carries
// them (the trace's i2c lines), the start-up included. `byte` 0 refuses the address,
// K the K-th byte after it (1 the control byte).
struct TransferFault {
    uint64_t transfer;
    uint64_t byte;
    bool operator==(const TransferFault&) const = default;
};

struct FaultSchedule {
    std::vector<FrameRange> nack;      // the panel acknowledges nothing
    std::vector<FrameRange> panelOff;  // the panel has no power
    std::vector<FrameRange> holdBus;   // SDA held low
    std::vector<TransferFault> transfers;

    bool empty() const { return nack.empty() && panelOff.empty() && holdBus.empty() && transfers.empty(); }
};

// "A[+MS][-B[+MS]][,...]": frames A through B (B = A when left out), each end at a
// time into its frame when given. Throws std::invalid_argument with a one-line
// message for anything else.
std::vector<FrameRange> parseFrameRanges(std::string_view list);

// "N[:K][,...]": transfer N refused at its address, or at its K-th byte after it.
std::vector<TransferFault> parseTransferFaults(std::string_view list);

// Whether the range takes in some of frame `frame` (the times in it ignored).
bool covers(const std::vector<FrameRange>& ranges, uint64_t frame);

// For a firmware whose frame 1 begins at reset (any but the demo, board/frames.h):
// the start-up, frame 0, is the beginning of frame 1.
FaultSchedule startUpInFrameOne(FaultSchedule schedule);

// Puts the schedule's faults on a board as frames begin and time passes (the board's
// clock rings at every time an end names). It undoes only what it did itself, so a
// panel removed or a bus stuck for the whole run stays so. Installs itself as the
// bus's fault injector.
class FrameFaults {
public:
    enum Kind : uint8_t { Nack, PanelOff, HoldBus };
    static constexpr size_t kinds = 3;
    using Kinds = std::array<bool, kinds>;

    FrameFaults(sim::Board& board, FaultSchedule schedule);
    FrameFaults(const FrameFaults&) = delete;
    FrameFaults& operator=(const FrameFaults&) = delete;
    ~FrameFaults();

    // Called as frame `frame` begins (0 before the firmware starts); again with the
    // same frame does not move its beginning. `extra`: whole-frame faults the caller
    // adds for this frame.
    void enterFrame(uint64_t frame, Kinds extra = {});
    // A window of one kind added while running (frames not yet ended).
    void add(Kind kind, const FrameRange& range);
    // A transfer to refuse added while running (one not yet on the bus).
    void add(const TransferFault& fault);
    uint64_t transfersCounted() const { return transfersCounted_; }
    // Transfers refused so far at their address, and at a byte after it.
    uint64_t refusedAddresses() const { return refusedAddresses_; }
    uint64_t refusedBytes() const { return refusedBytes_; }
    // Whether transfers count now (a viewer leaves out those it does not trace).
    void countTransfers(bool counting) { counting_ = counting; }
    // Whether the schedule refuses this byte of the transfer now on the bus (for a
    // caller that installs an injector of its own after this one).
    bool refuses(size_t byteIndex);
    // The first data byte from `byteIndex` on that refuses() must see (SIZE_MAX: none).
    size_t nextWatched(size_t byteIndex) const;
    const FaultSchedule& schedule() const { return schedule_; }
    // The faults this has put on the board now.
    Kinds active() const { return applied_; }
    // The faults this has put on the board at any time since the frame began, and
    // whether it refused a transfer in it.
    Kinds faultedThisFrame() const { return touched_; }
    bool refusedThisFrame() const { return refused_; }

private:
    std::optional<uint64_t> startNs(const FrameRange& range) const;
    std::optional<uint64_t> endNs(const FrameRange& range) const;
    void update();
    void apply(const Kinds& faults);

    sim::Board& board_;
    FaultSchedule schedule_;
    std::array<std::vector<FrameRange>*, kinds> windows_;
    std::map<uint64_t, uint64_t> frameStarts_;  // frame -> ns, for frames that have begun
    uint64_t frame_ = 0;
    Kinds extra_{};
    Kinds applied_{};
    Kinds touched_{};
    bool refused_ = false;
    bool counting_ = true;
    uint64_t transfer_ = 0;  // the number of the transfer on the bus, 0 while not counting
    uint64_t transfersCounted_ = 0;
    uint64_t refusedAddresses_ = 0;
    uint64_t refusedBytes_ = 0;
};

}  // namespace runner
