#include "runner/frame_faults.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "sim/board_wiring.h"

namespace runner {

namespace {

constexpr uint64_t nsPerMs = 1000000;
// Further than any run goes, and far from overflowing when added to a time.
constexpr uint64_t maxMs = uint64_t{1} << 32;

uint64_t parseNumber(std::string_view text, std::string_view item, const char* form)
{
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) {
        throw std::invalid_argument("bad number in '" + std::string(item) + "' (" + form + ")");
    }
    return value;
}

constexpr const char* rangeForm = "A or A-B, 0 the start-up, an end F+MS at MS ms into frame F";

// "F" or "F+MS".
std::pair<uint64_t, std::optional<uint64_t>> parseEnd(std::string_view text, std::string_view item)
{
    const size_t plus = text.find('+');
    const uint64_t frame = parseNumber(text.substr(0, plus), item, rangeForm);
    if (plus == std::string_view::npos) {
        return {frame, std::nullopt};
    }
    const uint64_t ms = parseNumber(text.substr(plus + 1), item, rangeForm);
    if (ms >= maxMs) {
        throw std::invalid_argument("time too far into its frame in '" + std::string(item) + "'");
    }
    return {frame, ms};
}

// Calls `each` with every comma-separated item of `list`.
template <typename Each>
void forEachItem(std::string_view list, Each each)
{
    size_t begin = 0;
    while (true) {
        const size_t comma = list.find(',', begin);
        each(list.substr(begin, comma == std::string_view::npos ? comma : comma - begin));
        if (comma == std::string_view::npos) {
            return;
        }
        begin = comma + 1;
    }
}

}  // namespace

std::vector<FrameRange> parseFrameRanges(std::string_view list)
{
    std::vector<FrameRange> ranges;
    forEachItem(list, [&](std::string_view item) {
        const size_t dash = item.find('-');
        const auto [first, firstMs] = parseEnd(item.substr(0, dash), item);
        const auto [last, lastMs] = dash == std::string_view::npos ? std::pair{first, std::optional<uint64_t>{}}
                                                                   : parseEnd(item.substr(dash + 1), item);
        if (dash == std::string_view::npos && firstMs) {
            throw std::invalid_argument("a time into a frame needs both ends in '" + std::string(item) +
                                        "' (e.g. 3+20-3+60)");
        }
        // Whole frames end where the next frame begins; a time ends where it says.
        const bool empty = last < first || (last == first && firstMs && lastMs && *lastMs <= *firstMs);
        if (empty) {
            throw std::invalid_argument("range ends before it starts in '" + std::string(item) + "'");
        }
        ranges.push_back({first, last, firstMs, lastMs});
    });
    return ranges;
}

std::vector<TransferFault> parseTransferFaults(std::string_view list)
{
    constexpr const char* form = "N or N:K, transfers from 1, K the byte after the address";
    std::vector<TransferFault> faults;
    forEachItem(list, [&](std::string_view item) {
        const size_t colon = item.find(':');
        const uint64_t transfer = parseNumber(item.substr(0, colon), item, form);
        const uint64_t byte = colon == std::string_view::npos ? 0 : parseNumber(item.substr(colon + 1), item, form);
        if (transfer == 0 || (colon != std::string_view::npos && byte == 0)) {
            throw std::invalid_argument("'" + std::string(item) + "': transfers and bytes count from 1");
        }
        faults.push_back({transfer, byte});
    });
    return faults;
}

bool covers(const std::vector<FrameRange>& ranges, uint64_t frame)
{
    return std::any_of(ranges.begin(), ranges.end(),
                       [&](const FrameRange& r) { return r.first <= frame && frame <= r.last; });
}

FaultSchedule startUpInFrameOne(FaultSchedule schedule)
{
    for (std::vector<FrameRange>* ranges : {&schedule.nack, &schedule.panelOff, &schedule.holdBus}) {
        for (FrameRange& range : *ranges) {
            range.first = std::max<uint64_t>(range.first, 1);
            range.last = std::max<uint64_t>(range.last, 1);
        }
    }
    return schedule;
}

FrameFaults::FrameFaults(sim::Board& board, FaultSchedule schedule)
    : board_(board), schedule_(std::move(schedule)), windows_{&schedule_.nack, &schedule_.panelOff, &schedule_.holdBus}
{
    board_.i2c.setFaultInjector({[this](size_t, size_t byteIndex) { return refuses(byteIndex); },
                                 [this](size_t, size_t byteIndex) { return nextWatched(byteIndex); }});
}

FrameFaults::~FrameFaults()
{
    board_.clock.setAlarm(UINT64_MAX, nullptr);
    board_.i2c.setFaultInjector({});
}

bool FrameFaults::refuses(size_t byteIndex)
{
    if (byteIndex == 0) {
        transfer_ = counting_ ? ++transfersCounted_ : 0;
    }
    auto& transfers = schedule_.transfers;
    if (byteIndex == 0) {
        std::erase_if(transfers, [&](const TransferFault& f) { return f.transfer < transfersCounted_; });
    }
    const bool refused = transfer_ != 0 && std::any_of(transfers.begin(), transfers.end(), [&](const auto& f) {
                             return f.transfer == transfer_ && f.byte == byteIndex;
                         });
    if (refused) {
        refused_ = true;
        ++(byteIndex == 0 ? refusedAddresses_ : refusedBytes_);
    }
    return refused;
}

size_t FrameFaults::nextWatched(size_t byteIndex) const
{
    size_t next = SIZE_MAX;
    if (transfer_ == 0) return next;
    for (const TransferFault& f : schedule_.transfers)
        if (f.transfer == transfer_ && f.byte >= byteIndex) next = std::min(next, static_cast<size_t>(f.byte));
    return next;
}

void FrameFaults::add(const TransferFault& fault) { schedule_.transfers.push_back(fault); }

void FrameFaults::enterFrame(uint64_t frame, Kinds extra)
{
    const bool begins = frameStarts_.empty() || frame != frame_;
    if (begins) {
        frame_ = frame;
        frameStarts_[frame] = board_.clock.nowNs();
    }
    extra_ = extra;
    update();
    if (begins) {
        touched_ = applied_;
        refused_ = false;
    }
}

void FrameFaults::add(Kind kind, const FrameRange& range)
{
    windows_[kind]->push_back(range);
    update();
}

std::optional<uint64_t> FrameFaults::startNs(const FrameRange& range) const
{
    const auto start = frameStarts_.find(range.first);
    if (start == frameStarts_.end()) {
        return std::nullopt;
    }
    return start->second + range.firstMs.value_or(0) * nsPerMs;
}

std::optional<uint64_t> FrameFaults::endNs(const FrameRange& range) const
{
    const uint64_t frame = range.lastMs ? range.last : range.last + 1;
    const auto start = frameStarts_.find(frame);
    if (start == frameStarts_.end()) {
        return std::nullopt;
    }
    return start->second + range.lastMs.value_or(0) * nsPerMs;
}

// Works out the faults of this moment, drops the windows that are over, and sets the
// clock to ring at the next time a window starts or ends.
void FrameFaults::update()
{
    const uint64_t now = board_.clock.nowNs();
    uint64_t next = UINT64_MAX;
    Kinds faults = extra_;
    for (size_t kind = 0; kind < kinds; ++kind) {
        std::vector<FrameRange>& windows = *windows_[kind];
        std::erase_if(windows, [&](const FrameRange& window) {
            const std::optional<uint64_t> start = startNs(window);
            const std::optional<uint64_t> end = endNs(window);
            if (end && *end <= now) {
                return true;
            }
            if (start && *start <= now) {
                faults[kind] = true;
                if (end) {
                    next = std::min(next, *end);
                }
            } else if (start) {
                next = std::min(next, *start);
            }
            return false;
        });
    }
    // Frame beginnings only the windows left still need.
    uint64_t oldest = frame_;
    for (const std::vector<FrameRange>* windows : windows_) {
        for (const FrameRange& window : *windows) {
            oldest = std::min(oldest, window.first);
        }
    }
    frameStarts_.erase(frameStarts_.begin(), frameStarts_.lower_bound(oldest));
    apply(faults);
    board_.clock.setAlarm(
        next, next == UINT64_MAX ? std::function<void()>() : [this] { update(); });
}

void FrameFaults::apply(const Kinds& faults)
{
    const uint8_t panel = sim::wiring::panelAddress;
    if (faults[Nack] && !applied_[Nack] && board_.i2c.attached(panel)) {
        board_.i2c.detach(panel);
        applied_[Nack] = true;
    } else if (!faults[Nack] && applied_[Nack]) {
        board_.i2c.attach(panel, board_.panel);
        applied_[Nack] = false;
    }
    if (faults[PanelOff] != applied_[PanelOff]) {
        board_.panel.setPowered(!faults[PanelOff]);
        applied_[PanelOff] = faults[PanelOff];
    }
    if (faults[HoldBus] && !applied_[HoldBus] && !board_.i2c.stuck()) {
        board_.stickBus();
        applied_[HoldBus] = true;
    } else if (!faults[HoldBus] && applied_[HoldBus]) {
        board_.releaseBus();
        applied_[HoldBus] = false;
    }
    for (size_t kind = 0; kind < kinds; ++kind) {
        touched_[kind] = touched_[kind] || applied_[kind];
    }
}

}  // namespace runner
