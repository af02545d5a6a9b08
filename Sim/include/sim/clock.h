// Simulated time since reset.
#pragma once

#include <cstdint>
#include <functional>

namespace sim {

// Nanoseconds since reset. Whoever runs the firmware (the host platform layer, the
// emulator) advances it; everything else only reads it.
class Clock {
public:
    uint64_t nowNs() const { return now_ns_; }
    uint64_t nowUs() const { return now_ns_ / 1000; }
    void advance(uint64_t ns)
    {
        now_ns_ += ns;
        if (now_ns_ >= alarmNs_) ring();
    }
    void reset()
    {
        now_ns_ = 0;
        setAlarm(UINT64_MAX, nullptr);
    }
    // Calls `alarm` once, at the first advance that reaches `atNs` (so as finely as the
    // one who runs the firmware advances: a byte on the wire, a tick); one alarm at a
    // time, the last set. The alarm may set the next.
    void setAlarm(uint64_t atNs, std::function<void()> alarm)
    {
        alarmNs_ = atNs;
        alarm_ = std::move(alarm);
    }
    // When the alarm set is due (UINT64_MAX: none).
    uint64_t alarmNs() const { return alarmNs_; }

private:
    void ring()
    {
        const std::function<void()> alarm = std::move(alarm_);
        alarmNs_ = UINT64_MAX;
        alarm_ = nullptr;
        if (alarm) alarm();
    }

    uint64_t now_ns_ = 0;
    uint64_t alarmNs_ = UINT64_MAX;
    std::function<void()> alarm_;
};

}  // namespace sim
