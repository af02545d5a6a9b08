// Runs the firmware's main on the simulated board until a runner says stop.
#include "runner/host_run.h"

#include <stdexcept>
#include <utility>

#include "hal_sim/hal_sim.h"

namespace runner {

namespace {

// Thrown from the delay hook to leave firmware_main, which never returns.
struct StopRun {};

bool firmwareHasRun = false;

// Set while a run goes by screen updates.
std::function<void()> updateHook;

class UpdateHookScope {
public:
    explicit UpdateHookScope(std::function<void()> hook) { updateHook = std::move(hook); }
    ~UpdateHookScope() { updateHook = nullptr; }
    UpdateHookScope(const UpdateHookScope&) = delete;
    UpdateHookScope& operator=(const UpdateHookScope&) = delete;
};

// firmware_main, which never returns, until a hook stops it.
void runUntilStopped()
{
    try {
        firmware_main();
    } catch (const StopRun&) {
        return;
    }
    throw std::logic_error("firmware_main returned");
}

void claimTheRun()
{
    if (firmwareHasRun) throw std::logic_error("the firmware runs once per process: its static state stays");
    firmwareHasRun = true;
}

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
    claimTheRun();
    sim::DelayInfo last{};
    uint64_t index = 0;
    HookScope hook([&](uint32_t ms) {
        last = sim::DelayInfo{ms, index++, hal_sim::board().clock.nowNs(), uwTick};
        if (!continueAtDelay(last)) throw StopRun{};
    });
    runUntilStopped();
    return last;
}

UpdateInfo runHostFirmwareByUpdates(const std::function<bool(const UpdateInfo&)>& continueAtUpdate,
                                    const std::function<bool(const sim::DelayInfo&)>& continueAtDelay)
{
    claimTheRun();
    UpdateInfo last{};
    uint64_t index = 0;
    uint64_t delays = 0;
    HookScope delayHook([&](uint32_t ms) {
        const uint64_t delay = delays++;
        const sim::DelayInfo info{ms, delay, hal_sim::board().clock.nowNs(), uwTick};
        if (continueAtDelay && !continueAtDelay(info)) throw StopRun{};
    });
    const UpdateHookScope hook([&] {
        last = UpdateInfo{index++, hal_sim::board().clock.nowNs()};
        if (!continueAtUpdate(last)) throw StopRun{};
    });
    runUntilStopped();
    return last;
}

void screenUpdateReturned()
{
    if (updateHook) updateHook();
}

}  // namespace runner
