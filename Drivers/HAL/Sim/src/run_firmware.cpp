// Runs the firmware's main on the simulated board until a runner says stop.
#include <stdexcept>
#include <utility>

#include "layer.h"

namespace hal_sim {

namespace {

// Thrown from the delay hook to leave firmware_main, which never returns.
struct StopRun {};

bool firmwareHasRun = false;

// Puts back the hook that was set before the run, however the run ends.
class HookScope {
public:
    explicit HookScope(DelayHook hook) : previous_(std::exchange(detail::layer().delayHook, std::move(hook))) {}
    ~HookScope() { detail::layer().delayHook = std::move(previous_); }
    HookScope(const HookScope&) = delete;
    HookScope& operator=(const HookScope&) = delete;

private:
    DelayHook previous_;
};

}  // namespace

DelayInfo runFirmware(std::function<bool(const DelayInfo&)> continueAtDelay)
{
    if (firmwareHasRun) throw std::logic_error("the firmware runs once per process: its static state stays");
    firmwareHasRun = true;

    DelayInfo last{};
    uint64_t index = 0;
    HookScope hook([&](uint32_t ms) {
        last = DelayInfo{ms, index++, detail::now(), uwTick};
        if (!continueAtDelay(last)) throw StopRun{};
    });
    try {
        firmware_main();
    } catch (const StopRun&) {
        return last;
    }
    throw std::logic_error("firmware_main returned");
}

}  // namespace hal_sim
