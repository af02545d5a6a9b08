#include "session.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <thread>

#include "png_image.h"

namespace oled_sim {

namespace {

using namespace std::chrono_literals;

// How far the simulation may lag behind real time before it stops trying to catch up.
constexpr auto maxLag = 250ms;
// How often a waiting interactive run looks at the keys.
constexpr auto keyPollPeriod = 20ms;

std::filesystem::path framePath(const std::string& dir, uint64_t frame)
{
    char name[32];
    std::snprintf(name, sizeof name, "frame-%04llu.png", static_cast<unsigned long long>(frame));
    return std::filesystem::path(dir) / name;
}

size_t indexOf(Button button) { return static_cast<size_t>(button); }

std::optional<Button> buttonOf(Key key)
{
    switch (key) {
    case Key::Previous:
        return Button::Previous;
    case Key::Inverse:
        return Button::Inverse;
    case Key::Next:
        return Button::Next;
    case Key::Quit:
        break;
    }
    return std::nullopt;
}

}  // namespace

Session::Session(const Options& options, Firmware& firmware, FrontEnd* view)
    : options_(options), firmware_(firmware), board_(firmware.board()), view_(view)
{
    if (!options_.png.empty() && !std::ofstream(options_.png)) {
        throw std::runtime_error("cannot write " + options_.png);
    }
    if (!options_.pngDir.empty()) {
        std::error_code error;
        std::filesystem::create_directories(options_.pngDir, error);
        if (error) {
            throw std::runtime_error("cannot create " + options_.pngDir + ": " + error.message());
        }
    }
    if (!options_.gif.empty()) {
        gif_ = std::make_unique<GifRecorder>(options_.gif, options_.scale);
    }
    if (!options_.trace.empty()) {
        trace_ = std::make_unique<LineFile>(options_.trace);
        board_.i2c.setListener([this](const sim::BusTransaction& t) { trace_->write(traceLine(t)); });
        board_.gpio.setListener([this](const sim::PinEvent& e) { trace_->write(traceLine(e)); });
    }
    if (!options_.frameTimes.empty()) {
        frameTimes_ = std::make_unique<LineFile>(options_.frameTimes);
    }
    if (options_.noPanel) {
        board_.removePanel();
    }
    if (options_.stuckBus) {
        board_.stickBus();
    }
}

void Session::run()
{
    realStart_ = std::chrono::steady_clock::now();
    if (view_ != nullptr) {
        // A debugger holds the core: the panel as it stands, and the keys read.
        firmware_.setWhileHalted([this] {
            view_->show({board_.panel.glass(), leds(), framesDone_, board_.clock.nowNs()});
            handle(view_->poll(0ms));
        });
    }
    firmware_.run([this](uint32_t ms) { return onDelay(ms); });
    board_.i2c.setListener(nullptr);
    board_.gpio.setListener(nullptr);

    // The firmware should never confuse the controller; say so when it did.
    const auto& protocolErrors = board_.panel.protocolErrors();
    if (!protocolErrors.empty()) {
        std::cerr << "oled-sim: warning: the panel saw " << protocolErrors.size()
                  << " protocol error(s), the first: " << protocolErrors.front() << '\n';
    }

    if (!options_.png.empty()) {
        // The run stops at the entry of a delay: the glass still shows the last frame.
        writePng(options_.png, board_.panel.glass(), options_.scale);
    }
    if (gif_) {
        gif_->finish();
    }
    for (const auto& file : {trace_.get(), frameTimes_.get()}) {
        if (file != nullptr) {
            file->finish();
        }
    }
}

bool Session::onDelay(uint32_t /*ms*/)
{
    // The board keeps every transaction and pin change; a run that may last hours
    // has the trace for that, so the board's own records stay short.
    board_.i2c.clearLog();
    board_.gpio.clearHistory();
    firmware_.clearRecords();
    ++delays_;
    if (delays_ > startupDelays) {
        ++framesDone_;
        frameEnded();
    }
    if (frameTimes_ && delays_ >= startupDelays) {
        frameTimes_->write(std::to_string(framesDone_) + ' ' + std::to_string(board_.clock.nowUs()));
    }
    if (view_ != nullptr) {
        pace();
        view_->show({board_.panel.glass(), leds(), framesDone_, board_.clock.nowNs()});
        handle(view_->poll(0ms));
    }
    const bool enough = options_.frames && delays_ >= startupDelays && framesDone_ >= *options_.frames;
    if (quit_ || enough) {
        return false;
    }
    if (delays_ >= startupDelays) {
        setButtons(framesDone_ + 1);
    }
    return true;
}

void Session::frameEnded()
{
    if (options_.pngDir.empty() && !gif_) {
        return;
    }
    const sim::GlassImage glass = board_.panel.glass();
    if (!options_.pngDir.empty()) {
        writePng(framePath(options_.pngDir, framesDone_), glass, options_.scale);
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
    while (!quit_ && (now = std::chrono::steady_clock::now()) < target) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(target - now);
        handle(view_->poll(std::min<std::chrono::milliseconds>(left, keyPollPeriod)));
    }
}

void Session::handle(const std::vector<KeyEvent>& keys)
{
    for (const KeyEvent& event : keys) {
        if (event.key == Key::Quit) {
            quit_ = quit_ || event.down;
        } else if (const auto button = buttonOf(event.key)) {
            held_[indexOf(*button)] = event.down;
            latched_[indexOf(*button)] = latched_[indexOf(*button)] || event.down;
        }
    }
}

// The levels that frame `frame` will sample: low while pressed.
void Session::setButtons(uint64_t frame)
{
    for (const Button button : allButtons) {
        const size_t i = indexOf(button);
        const bool pressed = options_.buttons.pressed(button, frame) || latched_[i] || held_[i];
        latched_[i] = false;
        const ButtonPin pin = buttonPin(button);
        board_.gpio.port(pin.port).driveInput(pin.pin, !pressed);
    }
}

std::array<bool, 4> Session::leds() const
{
    std::array<bool, 4> levels{};
    for (size_t i = 0; i < ledPins.size(); ++i) {
        levels[i] = board_.gpio.port(ledPins[i].port).outputLevel(ledPins[i].pin);
    }
    return levels;
}

}  // namespace oled_sim
