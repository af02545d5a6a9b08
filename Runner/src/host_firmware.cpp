// The host build of the firmware on the host platform layer.
#include <stdexcept>

#include "hal_sim/hal_sim.h"
#include "runner/firmware.h"
#include "runner/firmware_identity.h"
#include "runner/host_run.h"

namespace runner {

namespace {

class HostFirmware final : public Firmware {
public:
    HostFirmware() { hal_sim::reset(); }

    sim::Board& board() override { return hal_sim::board(); }

    void run(std::function<bool(const sim::DelayInfo&)> continueAtDelay) override { runHostFirmware(continueAtDelay); }

    void runUpdates(std::function<bool(const UpdateInfo&)> continueAtUpdate,
                    std::function<bool(const sim::DelayInfo&)> continueAtDelay) override
    {
        if (isDemo()) throw std::logic_error("the demo's host build reports no screen updates");
        runHostFirmwareByUpdates(continueAtUpdate, continueAtDelay);
    }

    bool isDemo() const override { return linkedFirmwareIsDemo(); }

    void clearRecords() override { hal_sim::clearRecords(); }
};

}  // namespace

std::unique_ptr<Firmware> hostFirmware() { return std::make_unique<HostFirmware>(); }

}  // namespace runner
