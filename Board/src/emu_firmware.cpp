// The real ARM binary on the emulated Cortex-M4, driving the same simulated board.
#include <iostream>
#include <string>

#include "board/firmware.h"
#include "emu/gdb_server.h"
#include "emu/runner.h"

namespace board {

namespace {

class EmulatedFirmware final : public Firmware {
public:
    EmulatedFirmware(const std::string& elfPath, const EmulatorSettings& settings) : runner_(elfPath, board_)
    {
        if (settings.hangTimeoutNs) runner_.setHangTimeout(*settings.hangTimeoutNs);
        if (settings.gdbPort) gdb_ = std::make_unique<emu::GdbServer>(runner_, *settings.gdbPort, std::cerr);
    }

    sim::Board& board() override { return board_; }

    void run(std::function<bool(const sim::DelayInfo&)> continueAtDelay) override
    {
        if (!gdb_) {
            runner_.run(continueAtDelay);
            return;
        }
        std::cerr << "oled-sim: waiting for gdb on 127.0.0.1:" << gdb_->port()
                  << " (gdb-multiarch -ex 'target remote 127.0.0.1:" << gdb_->port() << "' " << runner_.elf().path()
                  << ")" << std::endl;
        gdb_->run(continueAtDelay, whileHalted_);
    }

    void setWhileHalted(std::function<void()> whileHalted) override { whileHalted_ = std::move(whileHalted); }

    void setInterruption(std::function<bool()> stopNow) override { runner_.setInterruption(std::move(stopNow)); }

private:
    sim::Board board_;
    emu::Runner runner_;
    std::unique_ptr<emu::GdbServer> gdb_;
    std::function<void()> whileHalted_;
};

}  // namespace

std::unique_ptr<Firmware> emulatedFirmware(const std::string& elfPath, const EmulatorSettings& settings)
{
    return std::make_unique<EmulatedFirmware>(elfPath, settings);
}

}  // namespace board
