// The host build of the firmware on the host platform layer.
#include "board/firmware.h"
#include "board/host_run.h"
#include "hal_sim/hal_sim.h"

namespace board {

namespace {

class HostFirmware final : public Firmware {
public:
    HostFirmware() { hal_sim::reset(); }

    sim::Board& board() override { return hal_sim::board(); }

    void run(std::function<bool(const sim::DelayInfo&)> continueAtDelay) override { runHostFirmware(continueAtDelay); }

    void clearRecords() override { hal_sim::clearRecords(); }
};

}  // namespace

std::unique_ptr<Firmware> hostFirmware() { return std::make_unique<HostFirmware>(); }

}  // namespace board
