// Runs the firmware's main on the simulated board until a runner says stop.
#include "board/host_run.h"

#include <stdexcept>
#include <utility>

#include "hal_sim/hal_sim.h"

namespace board {

namespace {

// Thrown from the delay hook to leave firmware_main, which never returns.
struct StopRun {};

bool firmwareHasRun = false;

// Puts back the hook that was set before the run, however the run ends.
class HookScope {
public:
    explicit HookScope(hal_sim::DelayHook hook) : previous_(hal_sim::setDelayHook(std::move(hook))) {}
    ~HookScope() { hal_sim::setDelayHook(std::move(previous_)); }
    HookScope(const HookScope&) = delete;
    HookScope& operator=(const HookScope&) = delete;

private:
    hal_sim::DelayHook previous_;
};

}  // namespace

sim::DelayInfo runHostFirmware(const std::function<bool(const sim::DelayInfo&)>& continueAtDelay)
{
    if (firmwareHasRun) throw std::logic_error("the firmware runs once per process: its static state stays");
    firmwareHasRun = true;

    sim::DelayInfo last{};
    uint64_t index = 0;
    HookScope hook([&](uint32_t ms) {
        last = sim::DelayInfo{ms, index++, hal_sim::board().clock.nowNs(), uwTick};
        if (!continueAtDelay(last)) throw StopRun{};
    });
    try {
        firmware_main();
    } catch (const StopRun&) {
        return last;
    }
    throw std::logic_error("firmware_main returned");
}

}  // namespace board
