// The real ARM binary on the emulated Cortex-M4, driving the same simulated board.
#include <string>

#include "emu/runner.h"
#include "firmware.h"

namespace oled_sim {

namespace {

class EmulatedFirmware final : public Firmware {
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

std::unique_ptr<Firmware> emulatedFirmware(const std::string& elfPath)
{
    return std::make_unique<EmulatedFirmware>(elfPath);
}

}  // namespace oled_sim
