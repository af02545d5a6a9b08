// One run of the firmware from power-up: counts the frames at its delays, feeds the
// buttons, records pictures and the trace, paces and shows an interactive view.
#pragma once

#include <array>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "expect.h"
#include "front_end.h"
#include "gif_recorder.h"
#include "options.h"
#include "output_file.h"
#include "progress.h"
#include "runner/demo.h"
#include "runner/firmware.h"
#include "runner/frame_faults.h"
#include "runner/frames.h"
#include "trace.h"

namespace oled_sim {

class Session {
public:
    // `view` is null for a headless run, which goes flat out. Opens the output files;
    // throws std::runtime_error when one cannot be written.
    Session(const Options& options, runner::Firmware& firmware, FrontEnd* view);

    // Runs until the frames asked for are done or the user quits, then writes the
    // last picture and closes the outputs. Throws std::runtime_error when an output
    // cannot be written.
    void run();

    uint64_t framesDone() const { return framesDone_; }
    // After the run: one line for each --expect frame that differs or was not reached.
    const std::vector<std::string>& failedChecks() const { return failedChecks_; }
    // The signal that stopped the run early (its outputs complete up to its last
    // frame), or 0.
    int interruptedBy() const { return interruptedBy_; }

private:
    bool onMark(const runner::FrameMark& mark);
    bool inLeadIn() const;
    void frameEnded();
    void pace();
    void show();
    void handle(const std::vector<KeyEvent>& keys);
    // The frame a loop frame is to the user: 0 in the lead-in to --screen, 1 the first after it.
    uint64_t userFrame(uint64_t loopFrame) const;
    void setButtons(uint64_t loopFrame);
    void saveGlass();
    std::array<bool, 4> leds() const;
    std::array<bool, buttonCount> inputsActive() const;
    std::string_view screenName() const;
    // Simulated time without a frame after which a headless run gives up.
    uint64_t hangTimeoutNs() const;

    const Options& options_;
    runner::Firmware& firmware_;
    sim::Board& board_;
    FrontEnd* view_;
    std::unique_ptr<OutputFile> png_;
    std::unique_ptr<GifRecorder> gif_;
    std::unique_ptr<LineFile> trace_;
    std::unique_ptr<LineFile> frameTimes_;
    Progress progress_;
    PictureChecks pictures_;
    std::vector<std::string> failedChecks_;

    const bool demo_;  // the demo runs: frames end at its delays, screens have names
    // Reaching --screen: presses of one button in the loop frames before frame 1.
    runner::demo::ScreenRoute route_;
    Button routeButton_;
    uint64_t leadInFrames_ = 0;
    runner::FrameFaults faults_;

    bool loopReached_ = false;  // the frame now running is the loop's
    uint64_t loopFrames_ = 0;   // frames of the loop ended, lead-in included
    uint64_t framesDone_ = 0;   // frames from frame 1 on
    bool quit_ = false;
    std::exception_ptr failure_;                // thrown where the firmware calls back, raised after the run
    std::array<bool, buttonCount> latched_{};   // a key went down since the last sample
    std::array<bool, buttonCount> held_{};      // a key is down
    std::array<bool, buttonCount> switched_{};  // a switch's key turned it on
    std::array<bool, buttonCount> sampled_{};   // what the last frame's levels said: pressed or on
    runner::demo::ExpectedState selected_;      // the demo's screen and inverse mode the samples lead to
    std::string status_;
    std::chrono::steady_clock::time_point realStart_;
    std::chrono::steady_clock::time_point lastShown_;
    uint64_t lastFrameNs_ = 0;  // simulated time at the last frame's end
    std::optional<std::chrono::steady_clock::time_point> signalSeen_;
    int interruptedBy_ = 0;
};

}  // namespace oled_sim
