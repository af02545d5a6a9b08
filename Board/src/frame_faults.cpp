#include "board/frame_faults.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <string>

#include "sim/board_wiring.h"

namespace board {

namespace {

uint64_t parseFrame(std::string_view text, std::string_view item)
{
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) {
        throw std::invalid_argument("bad frame number in '" + std::string(item) + "' (A or A-B, 0 the start-up)");
    }
    return value;
}

}  // namespace

std::vector<FrameRange> parseFrameRanges(std::string_view list)
{
    std::vector<FrameRange> ranges;
    size_t begin = 0;
    while (true) {
        const size_t comma = list.find(',', begin);
        const std::string_view item = list.substr(begin, comma == std::string_view::npos ? comma : comma - begin);
        const size_t dash = item.find('-');
        const uint64_t first = parseFrame(item.substr(0, dash), item);
        const uint64_t last = dash == std::string_view::npos ? first : parseFrame(item.substr(dash + 1), item);
        if (last < first) {
            throw std::invalid_argument("range ends before it starts in '" + std::string(item) + "'");
        }
        ranges.push_back({first, last});
        if (comma == std::string_view::npos) {
            return ranges;
        }
        begin = comma + 1;
    }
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

void FrameFaults::enterFrame(uint64_t frame)
{
    set(covers(schedule_.nack, frame), covers(schedule_.panelOff, frame), covers(schedule_.holdBus, frame));
}

void FrameFaults::set(bool nack, bool panelOff, bool holdBus)
{
    const uint8_t panel = sim::wiring::panelAddress;
    if (nack && !nacking_ && board_.i2c.attached(panel)) {
        board_.i2c.detach(panel);
        nacking_ = true;
    } else if (!nack && nacking_) {
        board_.i2c.attach(panel, board_.panel);
        nacking_ = false;
    }
    if (panelOff != powerCut_) {
        board_.panel.setPowered(!panelOff);
        powerCut_ = panelOff;
    }
    if (holdBus && !holding_ && !board_.i2c.stuck()) {
        board_.stickBus();
        holding_ = true;
    } else if (!holdBus && holding_) {
        board_.releaseBus();
        holding_ = false;
    }
}

}  // namespace board
