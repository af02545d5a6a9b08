#include "session.h"

#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <thread>

#include "emu/runner.h"
#include "firmware_end.h"
#include "output_file.h"
#include "png_image.h"
#include "program_name.h"
#include "sim/board_wiring.h"
#include "stop_signal.h"

namespace oled_sim {

namespace {

using namespace std::chrono_literals;

// How far the simulation may lag behind real time before it stops trying to catch up.
constexpr auto maxLag = 250ms;
// How often a waiting interactive run looks at the keys.
constexpr auto keyPollPeriod = 20ms;
// How often a view is drawn while a firmware waits between its screen updates.
constexpr auto showPeriod = 30ms;

std::filesystem::path framePath(const std::string& dir, uint64_t frame)
{
    char name[32];
    std::snprintf(name, sizeof name, "frame-%04llu.png", static_cast<unsigned long long>(frame));
    return std::filesystem::path(dir) / name;
}

}  // namespace

Session::Session(const Options& options, runner::Firmware& firmware, FrontEnd* view)
    : options_(options),
      firmware_(firmware),
      board_(firmware.board()),
      view_(view),
      progress_(options.frames.value_or(0),
                view == nullptr && options.frames && !options.quiet && ::isatty(STDERR_FILENO)),
      pictures_(options.expect, options.record),
      demo_(firmware.isDemo()),
      route_(options.screen ? runner::demo::routeTo(*options.screen) : runner::demo::ScreenRoute{}),
      routeButton_(route_.forward ? Button::Next : Button::Previous),
      // A press in every other frame from the second on (nothing acts in the first).
      leadInFrames_(route_.presses > 0 ? 2 * static_cast<uint64_t>(route_.presses) - 1 : 0),
      faults_(board_, demo_ ? options.faults : runner::startUpInFrameOne(options.faults))
{
    if (options_.screen && !demo_) {
        throw std::runtime_error("--screen: only the demo firmware has named screens");
    }
    if (!options_.png.empty()) {
        png_ = std::make_unique<OutputFile>(options_.png);
    }
    if (!options_.pngDir.empty()) {
        std::error_code error;
        std::filesystem::create_directories(options_.pngDir, error);
        if (error) {
            throw std::runtime_error("cannot create " + options_.pngDir + ": " + error.message());
        }
    }
    if (!options_.gif.empty()) {
        gif_ = std::make_unique<GifRecorder>(options_.gif, options_.scale, sim::OledPanel::glassWidth,
                                             options_.panel.rows);
    }
    if (!options_.trace.empty()) {
        trace_ = std::make_unique<LineFile>(options_.trace);
        board_.i2c.setListener([this](const sim::BusTransaction& t) {
            if (!inLeadIn()) {
                trace_->write(traceLine(t));
            }
        });
        board_.gpio.setListener([this](const sim::PinEvent& e) {
            if (!inLeadIn()) {
                trace_->write(traceLine(e));
            }
        });
    }
    if (!options_.frameTimes.empty()) {
        frameTimes_ = std::make_unique<LineFile>(options_.frameTimes);
    }
    board_.panel = sim::OledPanel(options_.panel);
    if (options_.noPanel) {
        board_.removePanel();
    }
    if (options_.stuckBus) {
        board_.stickBus();
    }
    faults_.enterFrame(0);
}

void Session::run()
{
    realStart_ = std::chrono::steady_clock::now();
    if (view_ != nullptr) {
        // A debugger holds the core: the panel as it stands, and the keys read.
        firmware_.setWhileHalted([this] {
            show();
            handle(view_->poll(0ms));
        });
    }
    // A signal ends the run at the end of its frame; a firmware that reaches no frame
    // end is stopped a second of real time after the signal.
    firmware_.setInterruption([this] {
        if (stopSignal() == 0) {
            return false;
        }
        const auto now = std::chrono::steady_clock::now();
        if (!signalSeen_) {
            signalSeen_ = now;
        }
        return now - *signalSeen_ >= 1s;
    });
    // The emulator calls back from C code, which no exception may cross: a failure
    // ends the run at this delay and is raised once the firmware has stopped.
    runner::runFrames(firmware_, [this](const runner::FrameMark& mark) {
        try {
            return onMark(mark);
        } catch (...) {
            failure_ = std::current_exception();
            return false;
        }
    });
    board_.i2c.setListener(nullptr);
    board_.gpio.setListener(nullptr);
    firmware_.setInterruption(nullptr);
    progress_.finish();
    if (failure_) {
        std::rethrow_exception(failure_);
    }
    interruptedBy_ = stopSignal();

    // The firmware should never confuse the controller; say so when it did.
    const auto& protocolErrors = board_.panel.protocolErrors();
    if (!protocolErrors.empty()) {
        std::cerr << programName() << ": warning: the panel saw " << protocolErrors.size()
                  << " protocol error(s), the first: " << protocolErrors.front() << '\n';
    }

    if (png_) {
        // The run stops at the entry of a delay: the glass still shows the last frame.
        writePng(png_->temporary(), board_.panel.glass(), options_.scale);
        png_->commit();
    }
    if (gif_) {
        if (framesDone_ == 0) {
            // Quit before the first frame: the GIF still holds a picture, the glass now.
            gif_->addFrame(board_.panel.glass(), board_.clock.nowNs());
        }
        gif_->finish();
    }
    for (const auto& file : {trace_.get(), frameTimes_.get()}) {
        if (file != nullptr) {
            file->finish();
        }
    }
    failedChecks_ = pictures_.finish();
}

// The loop frames before frame 1 that only bring the loop to the --screen asked for.
bool Session::inLeadIn() const { return loopReached_ && loopFrames_ < leadInFrames_; }

bool Session::onMark(const runner::FrameMark& mark)
{
    if (mark.midFrame) {
        // A headless run has no one to press the key a firmware may wait for.
        if (view_ == nullptr && mark.nowNs - lastFrameNs_ > hangTimeoutNs()) {
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%g", static_cast<double>(hangTimeoutNs()) * 1e-9);
            throw std::runtime_error(std::string("no frame for ") + seconds +
                                     " s of simulated time: the firmware waits in HAL_Delay between its updates");
        }
        // A firmware that waits between its updates, for a key perhaps: keys count and
        // the view stays alive, at the board's pace.
        if (view_ != nullptr) {
            pace();
            handle(view_->poll(std::chrono::milliseconds(0)));
            setButtons(loopFrames_ + 1);
            const auto now = std::chrono::steady_clock::now();
            if (now - lastShown_ >= showPeriod) {
                show();
            }
        }
        quit_ = quit_ || stopSignal() != 0;
        return !quit_;
    }
    // The board keeps every transaction and pin change; a run that may last hours
    // has the trace for that, so the board's own records stay short.
    board_.i2c.clearLog();
    board_.gpio.clearHistory();
    firmware_.clearRecords();
    loopReached_ = mark.countedFollows;
    loopFrames_ = mark.framesEnded;
    lastFrameNs_ = mark.nowNs;
    if (loopFrames_ > leadInFrames_) {
        ++framesDone_;
        frameEnded();
    }
    const bool leadingIn = inLeadIn();
    const bool started = loopReached_ && !leadingIn;  // frame 0 has ended
    if (started) {
        noteFrameInProgress(framesDone_ + 1);
    }
    if (frameTimes_ && started) {
        frameTimes_->write(std::to_string(framesDone_) + ' ' + std::to_string(board_.clock.nowUs()));
    }
    if (view_ != nullptr) {
        if (leadingIn) {
            handle(view_->poll(std::chrono::milliseconds(0)));
        } else {
            pace();
            show();
            handle(view_->poll(std::chrono::milliseconds(0)));
        }
    }
    progress_.update(framesDone_);
    quit_ = quit_ || stopSignal() != 0;
    const bool enough = options_.frames && started && framesDone_ >= *options_.frames;
    if (quit_ || enough) {
        return false;
    }
    if (loopReached_) {
        // Lead-in frames before frame 1 count with the start-up (frame 0) for faults;
        // their transfers, which the trace leaves out, are not counted.
        faults_.enterFrame(userFrame(loopFrames_ + 1));
        faults_.countTransfers(!inLeadIn());
        setButtons(loopFrames_ + 1);
    }
    return true;
}

void Session::frameEnded()
{
    if (options_.pngDir.empty() && !gif_ && pictures_.empty()) {
        return;
    }
    const sim::GlassImage glass = board_.panel.glass();
    pictures_.frameEnded(framesDone_, glass);
    if (!options_.pngDir.empty()) {
        writeWhole(framePath(options_.pngDir, framesDone_),
                   [&](const std::filesystem::path& path) { writePng(path, glass, options_.scale); });
    }
    if (gif_) {
        gif_->addFrame(glass, board_.clock.nowNs());
    }
}

// Waits until real time since the start catches up with the simulated time, looking
// at the keys meanwhile.
void Session::pace()
{
    const auto simulated = std::chrono::nanoseconds(board_.clock.nowNs());
    auto now = std::chrono::steady_clock::now();
    if (now - (realStart_ + simulated) > maxLag) {
        realStart_ = now - simulated;
    }
    const auto target = realStart_ + simulated;
    while (!quit_ && stopSignal() == 0 && (now = std::chrono::steady_clock::now()) < target) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(target - now);
        handle(view_->poll(std::min<std::chrono::milliseconds>(left, keyPollPeriod)));
    }
}

void Session::show()
{
    lastShown_ = std::chrono::steady_clock::now();
    view_->show({board_.panel.glass(), leds(), inputsActive(), demo_, framesDone_, board_.clock.nowNs(), screenName(),
                 demo_ ? selected_.inverse() : board_.panel.inverse(), status_});
}

void Session::handle(const std::vector<KeyEvent>& keys)
{
    for (const KeyEvent& event : keys) {
        if (event.key == Key::Quit) {
            quit_ = quit_ || event.down;
        } else if (event.key == Key::Save) {
            if (event.down) {
                saveGlass();
            }
        } else if (const auto button = buttonOf(event.key)) {
            const size_t i = indexOf(*button);
            if (isSwitch(*button)) {
                switched_[i] = switched_[i] != event.down;  // each key press turns it over
            } else {
                held_[i] = event.down;
                latched_[i] = latched_[i] || event.down;
            }
        }
    }
}

// The levels that loop frame `loopFrame` will sample: low while pressed. Frames
// count from 1 after the lead-in; the lead-in's last press falls in frame 1.
uint64_t Session::userFrame(uint64_t loopFrame) const { return loopFrame - std::min(loopFrame, leadInFrames_); }

void Session::setButtons(uint64_t loopFrame)
{
    const bool reaching = route_.presses > 0 && loopFrame <= leadInFrames_ + 1;
    const uint64_t frame = userFrame(loopFrame);
    for (const Button button : allButtons) {
        const size_t i = indexOf(button);
        bool pressed = reaching && button == routeButton_ && loopFrame % 2 == 0;
        if (frame > 0) {
            pressed = pressed || options_.buttons.pressed(button, frame);
        }
        if (frame > 0 && !reaching) {
            // Keys from the view count once the screen asked for is reached.
            pressed = pressed || latched_[i] || held_[i] || switched_[i];
            latched_[i] = false;
        }
        sampled_[i] = pressed;
        // A switch that is on reads low, as a pressed button does.
        board_.gpio.driveInput(buttonPin(button), sim::wiring::buttonLevel(pressed));
    }
    if (demo_) {
        const auto released = [&](Button button) { return !sampled_[indexOf(button)]; };
        selected_.sample({released(Button::Previous), released(Button::Inverse), released(Button::Next)});
    }
}

// The glass as it is now, into the current folder under a name not yet taken.
void Session::saveGlass()
{
    const std::string stem =
        programName() + '-' + (demo_ ? std::string(screenName()) + '-' : std::string()) + std::to_string(framesDone_);
    std::filesystem::path path = stem + ".png";
    for (int n = 2; std::filesystem::exists(path); ++n) {
        path = stem + '-' + std::to_string(n) + ".png";
    }
    try {
        writeWhole(path, [&](const std::filesystem::path& temporary) {
            writePng(temporary, board_.panel.glass(), options_.scale);
        });
        status_ = "saved " + std::filesystem::absolute(path).string();
    } catch (const std::runtime_error& error) {
        status_ = error.what();
    }
    if (view_ != nullptr) {
        show();
    }
}

std::array<bool, 4> Session::leds() const
{
    std::array<bool, 4> levels{};
    for (size_t i = 0; i < sim::wiring::leds.size(); ++i) {
        levels[i] = board_.gpio.outputLevel(sim::wiring::leds[i].pin);
    }
    return levels;
}

std::array<bool, buttonCount> Session::inputsActive() const
{
    std::array<bool, buttonCount> active = sampled_;
    for (size_t i = 0; i < active.size(); ++i) {
        // A key held or turned on shows at once, before the next frame samples it.
        active[i] = active[i] || held_[i] || switched_[i];
    }
    return active;
}

uint64_t Session::hangTimeoutNs() const
{
    if (!options_.hangTimeoutSeconds) return emu::Runner::defaultHangTimeoutNs;
    return static_cast<uint64_t>(*options_.hangTimeoutSeconds * 1e9);
}

std::string_view Session::screenName() const
{
    if (demo_) return runner::demo::screenNames[static_cast<size_t>(selected_.screen())];
    return options_.firmware.empty() ? "host build" : "firmware";
}

}  // namespace oled_sim
