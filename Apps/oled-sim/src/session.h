// One run of the firmware from power-up: counts the frames at its delays, feeds the
// buttons, records pictures and the trace, paces and shows an interactive view.
#pragma once

#include <array>
#include <chrono>
#include <memory>
#include <optional>

#include "firmware.h"
#include "front_end.h"
#include "gif_recorder.h"
#include "options.h"
#include "trace.h"

namespace oled_sim {

class Session {
public:
    // Start-up waits three times (100 ms in the display's initialisation, then twice
    // 1000 ms); each later delay ends a frame of the loop.
    static constexpr uint64_t startupDelays = 3;

    // `view` is null for a headless run, which goes flat out. Opens the output files;
    // throws std::runtime_error when one cannot be written.
    Session(const Options& options, Firmware& firmware, FrontEnd* view);

    // Runs until the frames asked for are done or the user quits, then writes the
    // last picture and closes the outputs.
    void run();

    uint64_t framesDone() const { return framesDone_; }

private:
    bool onDelay(uint32_t ms);
    void frameEnded();
    void pace();
    void handle(const std::vector<KeyEvent>& keys);
    void setButtons(uint64_t frame);
    std::array<bool, 4> leds() const;

    const Options& options_;
    Firmware& firmware_;
    sim::Board& board_;
    FrontEnd* view_;
    std::unique_ptr<GifRecorder> gif_;
    std::unique_ptr<LineFile> trace_;
    std::unique_ptr<LineFile> frameTimes_;
    FrameFaults faults_;

    uint64_t delays_ = 0;
    uint64_t framesDone_ = 0;
    bool quit_ = false;
    std::array<bool, 3> latched_{};  // a key went down since the last sample
    std::array<bool, 3> held_{};     // a key is down
    std::chrono::steady_clock::time_point realStart_;
};

}  // namespace oled_sim
