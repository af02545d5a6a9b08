#include "emu_firmware.h"

#include "emu/runner.h"

namespace soak {

namespace {

class EmulatedFirmware final : public oled_sim::Firmware {
public:
    explicit EmulatedFirmware(const std::string& elfPath) : runner_(elfPath, board_) {}

    sim::Board& board() override { return board_; }

    void run(std::function<bool(uint32_t ms)> continueAtDelay) override
    {
        runner_.run([&](const emu::DelayInfo& delay) { return continueAtDelay(delay.ms); });
    }

private:
    sim::Board board_;
    emu::Runner runner_;
};

}  // namespace

std::unique_ptr<oled_sim::Firmware> emulatedFirmware(const std::string& elfPath)
{
    return std::make_unique<EmulatedFirmware>(elfPath);
}

}  // namespace soak
