// The host build of the firmware on the host platform layer.
#include "firmware.h"
#include "hal_sim/hal_sim.h"

namespace oled_sim {

namespace {

class HostFirmware final : public Firmware {
public:
    HostFirmware() { hal_sim::reset(); }

    sim::Board& board() override { return hal_sim::board(); }

    void run(std::function<bool(uint32_t ms)> continueAtDelay) override
    {
        hal_sim::runFirmware([&](const hal_sim::DelayInfo& delay) { return continueAtDelay(delay.ms); });
    }

    void clearRecords() override { hal_sim::clearRecords(); }
};

}  // namespace

std::unique_ptr<Firmware> hostFirmware() { return std::make_unique<HostFirmware>(); }

}  // namespace oled_sim
