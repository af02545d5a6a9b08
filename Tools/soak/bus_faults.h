// Faults on the simulated I2C bus for a seeded share of transactions: the address not
// acknowledged, a later byte not acknowledged, or the bus held busy from a random
// byte on for a random time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>

#include "runner/frame_faults.h"
#include "sim/board.h"

namespace soak {

struct FaultCounts {
    uint64_t addressNacks = 0;
    uint64_t byteNacks = 0;
    uint64_t holds = 0;
    uint64_t longHolds = 0;  // held 25 ms or more: longer than the platform waits
};

class BusFaults {
public:
    // Holds last 1 ms to `maxHoldMs`; keep it below the frame loop's 100 ms wait so
    // that a hold never reaches into the next frame.
    static constexpr uint32_t maxHoldMs = 60;

    // Installs itself as the bus's fault injector; `share` of the transactions get a
    // fault while active. The transfers `chosen` refuses are refused as well.
    BusFaults(sim::Board& board, uint64_t seed, double share, runner::FrameFaults& chosen);
    BusFaults(const BusFaults&) = delete;
    BusFaults& operator=(const BusFaults&) = delete;

    void setActive(bool active) { active_ = active; }
    bool active() const { return active_; }
    const FaultCounts& counts() const { return counts_; }

private:
    enum class Kind : uint8_t { None, AddressNack, ByteNack, Hold };
    struct Plan {
        Kind kind = Kind::None;
        size_t byteIndex = 0;  // 0 the address, 1 the control byte, 2.. the payload
        uint64_t holdNs = 0;
    };

    bool nack(size_t byteIndex);
    size_t nextWatched(size_t byteIndex) const;
    Plan plan();

    sim::Board& board_;
    runner::FrameFaults& chosen_;
    std::mt19937_64 random_;
    double share_;
    bool active_ = false;
    Plan plan_;
    FaultCounts counts_;
};

}  // namespace soak
