// The real ARM binary on the emulated Cortex-M4, driving the same simulated board.
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "emu/gdb_server.h"
#include "emu/runner.h"
#include "runner/demo.h"
#include "runner/firmware.h"

namespace runner {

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

    void runUpdates(std::function<bool(const UpdateInfo&)> continueAtUpdate,
                    std::function<bool(const sim::DelayInfo&)> continueAtDelay) override
    {
        if (demo_) throw std::logic_error("the demo is run by its delays");
        uint64_t index = 0;
        bool stop = false;
        runner_.watch(
            screenUpdate,
            [&](const emu::FunctionEvent& e) {
                if (!e.returning || stop) return true;
                stop = !continueAtUpdate(UpdateInfo{index++, e.nowNs});
                // Each update pauses the run, so that the hang timeout counts from the
                // last one. Under a debugger, whose stops the watches' are, the run goes
                // on and ends at the next delay's entry instead.
                return gdb_ != nullptr;
            },
            true);
        const auto goOn = [&](const sim::DelayInfo& delay) {
            return !stop && (!continueAtDelay || continueAtDelay(delay));
        };
        if (gdb_) {
            run(goOn);
            return;
        }
        while (!stop) {
            if (runner_.runToWatchStop(goOn) != emu::StopReason::Watch) return;  // asked to stop
        }
    }

    bool isDemo() const override { return demo_; }

    void setWhileHalted(std::function<void()> whileHalted) override { whileHalted_ = std::move(whileHalted); }

    void setInterruption(std::function<bool()> stopNow) override { runner_.setInterruption(std::move(stopNow)); }

private:
    // The update that ends a frame of any firmware but the demo.
    static constexpr std::string_view screenUpdate = "OLED_UpdateScreen";

    // The demo is the image that holds its screen routines.
    bool holdsTheDemo() const
    {
        return demo::isDemoImage([this](std::string_view name) {
            const std::optional<emu::ElfSymbol> s = runner_.elf().symbol(name);
            return s && s->function;
        });
    }

    sim::Board board_;
    emu::Runner runner_;
    bool demo_ = holdsTheDemo();
    std::unique_ptr<emu::GdbServer> gdb_;
    std::function<void()> whileHalted_;
};

}  // namespace

std::unique_ptr<Firmware> emulatedFirmware(const std::string& elfPath, const EmulatorSettings& settings)
{
    return std::make_unique<EmulatedFirmware>(elfPath, settings);
}

}  // namespace runner
