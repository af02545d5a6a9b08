#include "bus_faults.h"

#include <algorithm>

namespace soak {

namespace {
constexpr uint64_t nsPerMs = 1000000;
}

BusFaults::BusFaults(sim::Board& board, uint64_t seed, double share, runner::FrameFaults& chosen)
    : board_(board), chosen_(chosen), random_(seed), share_(share)
{
    board_.i2c.setFaultInjector(
        {[this](size_t, size_t byteIndex) { return chosen_.refuses(byteIndex) || nack(byteIndex); },
         [this](size_t, size_t byteIndex) { return nextWatched(byteIndex); }});
}

BusFaults::Plan BusFaults::plan()
{
    if (!active_ || static_cast<double>(random_() % 1000000) >= share_ * 1e6) return {};
    // Half of the byte positions fall on the control or command byte, half anywhere in
    // a page of display data, so that command writes and data writes are both hit.
    const size_t position = random_() % 2 ? 1 + random_() % 2 : 1 + random_() % 129;
    switch (random_() % 3) {
    case 0: return {Kind::AddressNack, 0, 0};
    case 1: return {Kind::ByteNack, position, 0};
    default: return {Kind::Hold, position - 1, (1 + random_() % (maxHoldMs * 10)) * nsPerMs / 10};
    }
}

bool BusFaults::nack(size_t byteIndex)
{
    if (byteIndex == 0) plan_ = plan();
    if (plan_.kind == Kind::None || byteIndex != plan_.byteIndex) return false;
    switch (plan_.kind) {
    case Kind::AddressNack: ++counts_.addressNacks; return true;
    case Kind::ByteNack: ++counts_.byteNacks; return true;
    case Kind::Hold:
        ++counts_.holds;
        if (plan_.holdNs >= 25 * nsPerMs) ++counts_.longHolds;
        board_.i2c.holdBusy(board_.clock.nowNs() + plan_.holdNs);
        return false;
    case Kind::None: break;
    }
    return false;
}

// The planned byte, which may hold the bus from its own time on.
size_t BusFaults::nextWatched(size_t byteIndex) const
{
    const bool planned = plan_.kind != Kind::None && plan_.byteIndex >= byteIndex;
    return std::min(chosen_.nextWatched(byteIndex), planned ? plan_.byteIndex : SIZE_MAX);
}

}  // namespace soak
