// State shared by the parts of the host platform layer.
#pragma once

#include <cstdio>
#include <string>

#include "hal_sim/hal_sim.h"

namespace hal_sim::detail {

constexpr uint64_t nsPerMs = 1000000;

using hal_sim::advanceTime;

struct Layer {
    sim::Board board;
    PlatformState state;
    std::vector<PlatformCall> calls;
    std::vector<DelayRecord> delays;
    DelayHook delayHook;
    uint64_t tickPeriodNs = nsPerMs;
    uint64_t nextTickNs = 0;
};

// Inline: the I2C transfer asks for it at every byte.
inline Layer& layer()
{
    static Layer instance;
    return instance;
}

inline uint64_t now() { return layer().board.clock.nowNs(); }

// advanceTime() inline for the I2C transfer's many short steps: the same, with the
// call left out while no tick falls due.
inline void passTime(uint64_t ns)
{
    Layer& l = layer();
    if (!l.state.tickRunning || l.board.clock.nowNs() + ns < l.nextTickNs) {
        l.board.clock.advance(ns);
    } else {
        advanceTime(ns);
    }
}

// Adds one entry to the record of platform calls.
void record(std::string text);

// printf-style formatting for the record.
template <typename... Args>
std::string format(const char* pattern, Args... args)
{
    char text[256];
    std::snprintf(text, sizeof text, pattern, args...);
    return text;
}

// Lets time pass until released() holds or the deadline comes (the tick firing as
// time goes); false if the deadline came first. `wakeNs` tells when released() may
// next change by itself (UINT64_MAX: only at the deadline).
template <typename Released, typename Wake>
bool waitUntil(Released released, Wake wakeNs, uint64_t deadlineNs)
{
    while (!released()) {
        const uint64_t t = now();
        if (t >= deadlineNs) return false;
        const uint64_t wake = wakeNs();
        advanceTime((wake > t && wake < deadlineNs ? wake : deadlineNs) - t);
    }
    return true;
}

}  // namespace hal_sim::detail
