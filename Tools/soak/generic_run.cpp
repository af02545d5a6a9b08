#include "generic_run.h"

#include <array>
#include <chrono>
#include <random>

#include "frame_transfer.h"
#include "runner/frame_faults.h"
#include "runner/frames.h"
#include "sim/board_wiring.h"

namespace soak {

namespace {

constexpr uint64_t nsPerMs = 1000000;
// Far above any sound frame: a whole transfer under faults and any wait of a firmware.
constexpr uint64_t maxFrameNs = 10000 * nsPerMs;

class AnyFirmwareRun {
public:
    AnyFirmwareRun(const RunOptions& options, runner::Firmware& firmware)
        : options_(options),
          firmware_(firmware),
          board_(firmware.board()),
          random_(options.seed),
          faults_(board_, runner::startUpInFrameOne(options.schedule))
    {
    }

    RunReport run()
    {
        const auto start = std::chrono::steady_clock::now();
        runner::runFrames(firmware_, [this](const runner::FrameMark& mark) { return onMark(mark); });
        report_.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        report_.simulatedNs = board_.clock.nowNs();
        return report_;
    }

private:
    bool onMark(const runner::FrameMark& mark)
    {
        if (mark.midFrame) {
            // A frame that does not end, the firmware waiting in HAL_Delay: the run stops.
            if (mark.nowNs - frameStartNs_ <= maxFrameNs) return true;
            ++report_.frames;
            fail("the frame did not end in " + std::to_string(maxFrameNs / nsPerMs) + " ms");
            return false;
        }
        if (mark.framesEnded > 0) endFrame(mark.nowNs);
        if (report_.frames == options_.frames) return false;
        startFrame(mark.framesEnded + 1, mark.nowNs);
        return true;
    }

    void startFrame(uint64_t frame, uint64_t nowNs)
    {
        const runner::FaultSchedule& s = faults_.schedule();
        faulty_ =
            runner::covers(s.nack, frame) || runner::covers(s.panelOff, frame) || runner::covers(s.holdBus, frame);
        faults_.enterFrame(frame);
        // Each input changes level with a chance of one in four.
        for (size_t i = 0; i < levels_.size(); ++i) {
            if (random_() % 4 == 0) levels_[i] = !levels_[i];
            board_.gpio.driveInput(sim::wiring::inputs[i].pin, levels_[i]);
        }
        frameStartNs_ = nowNs;
    }

    void endFrame(uint64_t nowNs)
    {
        ++report_.frames;
        const uint64_t elapsed = nowNs - frameStartNs_;
        if (elapsed > maxFrameNs) fail("the frame took " + std::to_string(elapsed / nsPerMs) + " ms");
        checkProtocolErrors(report_, board_.panel.protocolErrors(), errorsSeen_, faulty_ || afterFaults_);
        if (faulty_) {
            if (!afterFaults_) ++report_.faultWindows;
            ++report_.faultFrames;
            afterFaults_ = true;
        } else {
            checkCleanFrame();
            if (afterFaults_) ++report_.recoveriesChecked;
            afterFaults_ = false;
        }
        board_.i2c.clearLog();
        board_.gpio.clearHistory();
        firmware_.clearRecords();
    }

    // The frame ends with the update's transfer: the panel holds it and shows it.
    void checkCleanFrame()
    {
        const std::vector<sim::BusTransaction>& log = board_.i2c.log();
        if (log.size() < frameTransfers) return fail("the frame ended without a whole frame transfer");
        size_t at = log.size() - frameTransfers;
        const std::optional<sim::Image> sent = readFrame(log, at);
        if (!sent) return fail("the frame ended without a whole frame transfer");
        const sim::OledPanel& panel = board_.panel;
        if (sim::Image::fromPages(panel.ram()) != *sent) fail("the panel's memory differs from the frame sent");
        if (!panel.displayOn()) return;
        if (const std::optional<std::string> wrong = glassDiffers(panel.glass(), *sent, panel.inverse())) fail(*wrong);
    }

    void fail(const std::string& what) { recordFailure(report_, what); }

    const RunOptions& options_;
    runner::Firmware& firmware_;
    sim::Board& board_;
    std::mt19937_64 random_;
    std::array<bool, sim::wiring::inputs.size()> levels_ = [] {
        std::array<bool, sim::wiring::inputs.size()> released{};
        released.fill(true);  // buttons released, switches off: high
        return released;
    }();
    runner::FrameFaults faults_;
    bool faulty_ = false;       // the frame now running has faults
    bool afterFaults_ = false;  // the last frame had
    uint64_t frameStartNs_ = 0;
    size_t errorsSeen_ = 0;
    RunReport report_;
};

}  // namespace

RunReport runAnyFirmwareChecked(const RunOptions& options, runner::Firmware& firmware)
{
    AnyFirmwareRun run(options, firmware);
    return run.run();
}

}  // namespace soak
