// Simulated time since reset.
#pragma once

#include <cstdint>

namespace sim {

// Nanoseconds since reset. Whoever runs the firmware (the host platform layer, the
// emulator) advances it; everything else only reads it.
class Clock {
public:
    uint64_t nowNs() const { return now_ns_; }
    uint64_t nowUs() const { return now_ns_ / 1000; }
    void advance(uint64_t ns) { now_ns_ += ns; }
    void reset() { now_ns_ = 0; }

private:
    uint64_t now_ns_ = 0;
};

}  // namespace sim
