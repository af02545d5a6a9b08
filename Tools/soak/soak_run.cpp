#include "soak_run.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <span>

#include "board/panel_set_up.h"
#include "frame_transfer.h"
#include "press_schedule.h"
#include "screen_check.h"
#include "sim/board_wiring.h"

namespace soak {

namespace {

constexpr uint64_t nsPerMs = 1000000;
constexpr uint64_t minFrameNs = 200 * nsPerMs;
// The longest a frame may take even with faults: each of its up to 97 transfers
// waiting out a busy bus and then a stall (25 ms each), plus the 100 ms wait.
constexpr uint64_t maxFrameNs = 10000 * nsPerMs;

// The buttons and their LEDs by index (press_schedule.h); the fourth LED is never driven.
constexpr std::array<sim::Pin, buttonCount> buttonPins{sim::wiring::previousButton, sim::wiring::inverseButton,
                                                       sim::wiring::nextButton};
constexpr std::array<sim::Pin, buttonCount> ledPins{sim::wiring::previousLed, sim::wiring::inverseLed,
                                                    sim::wiring::nextLed};

// The set-up the driver sends again before its next frame once a write failed: the
// power-up's settings, then display on, contrast 255 and the inverse mode. Skipped
// when it comes next in the log; the inverse mode is judged by the panel afterwards.
bool skipSetUp(std::span<const sim::BusTransaction> log, size_t& at)
{
    // The settings, then display on and contrast 255 as the soak's firmware leaves them.
    static constexpr auto setUp = [] {
        const auto& settings = board::panel::settingsSentAgain;
        std::array<uint8_t, board::panel::settingsSentAgain.size() + 3> bytes{};
        std::copy(settings.begin(), settings.end(), bytes.begin());
        bytes[settings.size()] = 0xAF;
        bytes[settings.size() + 1] = 0x81;
        bytes[settings.size() + 2] = 0xFF;
        return bytes;
    }();
    constexpr size_t length = setUp.size() + 1;
    if (log.size() < at + length) return false;
    for (size_t i = 0; i < setUp.size(); ++i)
        if (!isCommand(log[at + i], setUp[i])) return false;
    if (!isCommand(log[at + length - 1], 0xA6) && !isCommand(log[at + length - 1], 0xA7)) return false;
    at += length;
    return true;
}

// What goes wrong in a frame of the campaign.
enum class Window : uint8_t { Clean, Transactions, Nack, PanelOff, HoldBus };

// Fault windows of 1 to 8 frames between clean stretches of 1 to 8 frames, the start-up
// counting as a frame. Half the windows fault a share of the transactions; the other
// half go to the panel not acknowledging, a power cut and SDA held low alike.
class FaultWindows {
public:
    explicit FaultWindows(uint64_t seed)
        : random_(seed ^ 0x5DEECE66DULL), window_(random_() % 2 ? Window::Transactions : Window::Clean)
    {
    }
    Window next()
    {
        if (left_ == 0) {
            if (window_ != Window::Clean) {
                window_ = Window::Clean;
            } else {
                const uint64_t pick = random_() % 6;
                window_ = pick < 3 ? Window::Transactions : static_cast<Window>(pick - 1);
            }
            left_ = 1 + random_() % 8;
        }
        --left_;
        return window_;
    }

private:
    std::mt19937_64 random_;
    Window window_;
    uint64_t left_ = 0;
};

class Run {
public:
    Run(const RunOptions& options, board::Firmware& firmware)
        : options_(options),
          firmware_(firmware),
          schedule_(options.seed),
          windows_(options.seed),
          frameFaults_(board_, options.schedule)
    {
        if (options.faultShare) faults_ = std::make_unique<BusFaults>(board_, options.seed, *options.faultShare);
    }

    RunReport run()
    {
        const auto start = std::chrono::steady_clock::now();
        applyFaults(0);
        firmware_.run([this](const sim::DelayInfo& delay) { return onDelay(delay); });
        report_.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        report_.simulatedNs = board_.clock.nowNs();
        if (faults_) report_.faults = faults_->counts();
        return report_;
    }

private:
    bool onDelay(const sim::DelayInfo& delay)
    {
        const uint64_t index = delay.index;
        const uint32_t ms = delay.ms;
        if (index < board::demo::startupDelays) {
            if (ms != board::demo::startupDelayMs[index]) fail("start-up waited " + std::to_string(ms) + " ms");
            if (index + 1 == board::demo::startupDelays) {
                if (faulty_) countStartupFaults();
                clearRecords();
                startFrame();
            }
            return true;
        }
        if (ms != board::demo::frameDelayMs) fail("the frame loop waited " + std::to_string(ms) + " ms");
        endFrame();
        if (report_.frames == options_.frames) return false;
        startFrame();
        return true;
    }

    // The faults of frame `frame` (0 the start-up): the campaign's window and the
    // faults the options place in that frame.
    void applyFaults(uint64_t frame)
    {
        const Window window = faults_ ? windows_.next() : Window::Clean;
        const board::FaultSchedule& chosen = options_.schedule;
        const bool nack = window == Window::Nack || board::covers(chosen.nack, frame);
        const bool panelOff = window == Window::PanelOff || board::covers(chosen.panelOff, frame);
        const bool holdBus = window == Window::HoldBus || board::covers(chosen.holdBus, frame);
        if (faults_) faults_->setActive(window == Window::Transactions);
        frameFaults_.set(nack, panelOff, holdBus);
        if (window != Window::Clean && window != window_) ++report_.windowsOfKind[static_cast<size_t>(window) - 1];
        window_ = window;
        faulty_ = window != Window::Clean || nack || panelOff || holdBus;
    }

    void countStartupFaults()
    {
        ++report_.faultWindows;
        ++report_.faultFrames;
        afterFaults_ = true;
    }

    void startFrame()
    {
        applyFaults(report_.frames + 1);
        levels_ = schedule_.next();
        for (size_t i = 0; i < buttonPins.size(); ++i) board_.gpio.driveInput(buttonPins[i], levels_[i]);
        effects_ = expected_.sample(levels_);
        frameStartNs_ = board_.clock.nowNs();
    }

    void endFrame()
    {
        ++report_.frames;
        const uint64_t elapsed = board_.clock.nowNs() - frameStartNs_;
        for (size_t i = 0; i < ledPins.size(); ++i)
            if (board_.gpio.outputLevel(ledPins[i]) != levels_[i])
                fail("LED " + std::to_string(i) + " differs from its button's level");
        if (board_.gpio.outputLevel(sim::wiring::unusedLed)) fail("the unused LED is lit");
        // A byte lost after a command leaves the controller waiting for its argument, so
        // it takes the next command byte for it (the set-up sent again starts with one
        // that may serve): errors then are expected until the first clean frame is out.
        const auto& errors = board_.panel.protocolErrors();
        checkProtocolErrors(report_, errors, errorsSeen_, faulty_ || afterFaults_);
        if (elapsed > maxFrameNs) fail("the frame took " + std::to_string(elapsed / nsPerMs) + " ms");

        if (faulty_) {
            countFaultFrame();
        } else {
            if (elapsed < minFrameNs) fail("the frame took only " + std::to_string(elapsed / nsPerMs) + " ms");
            checkCleanFrame();
            if (afterFaults_) ++report_.recoveriesChecked;
            afterFaults_ = false;
        }
        clearRecords();
    }

    void countFaultFrame()
    {
        if (!afterFaults_) ++report_.faultWindows;
        afterFaults_ = true;
        ++report_.faultFrames;
        const auto& log = board_.i2c.log();
        for (const sim::BusTransaction& t : log) report_.transfersFailed += t.allAcked() ? 0 : 1;
        const size_t expected = frameTransfers * static_cast<size_t>(effects_.screenChanges + 1);
        if (log.size() < expected) report_.transfersRefused += expected - log.size();
        screens_.skip(expected_.screen());
    }

    void checkCleanFrame()
    {
        const std::vector<sim::BusTransaction>& log = board_.i2c.log();
        size_t at = 0;
        // After faults the first frame sent sets the panel up again first.
        const auto setUpAgain = [&] {
            if (afterFaults_ && skipSetUp(log, at)) ++report_.setUpsAgain;
        };
        for (int change = 0; change < effects_.screenChanges; ++change) {
            if (change == 0) setUpAgain();
            const std::optional<sim::Image> erased = readFrame(log, at);
            if (!erased || erased->litCount() != 0) return fail("a screen change did not send the erased frame");
        }
        if (effects_.inverseToggled) {
            if (at >= log.size() || !isCommand(log[at], expected_.inverse() ? 0xA7 : 0xA6))
                return fail("an inverse press did not send its command");
            ++at;
        }
        if (effects_.screenChanges == 0) setUpAgain();
        const std::optional<sim::Image> sent = readFrame(log, at);
        if (!sent) return fail("the frame transfer is not the 32 transactions of a frame");
        if (at != log.size()) fail(std::to_string(log.size() - at) + " transactions beyond the frame");

        const sim::Ssd1306& panel = board_.panel;
        if (sim::Image::fromPages(panel.ram()) != *sent) fail("the panel's memory differs from the frame sent");
        if (panel.inverse() != expected_.inverse() || !panel.displayOn())
            fail(std::string("the panel is ") + (panel.displayOn() ? "" : "off and ") +
                 (panel.inverse() ? "inverse" : "normal") + ", the presses selected " +
                 (expected_.inverse() ? "inverse" : "normal"));
        // The glass costs most to render: after every event and now and then.
        if (afterFaults_ || effects_.screenChanges > 0 || effects_.inverseToggled || report_.frames % 64 == 0)
            checkGlass(*sent);
        if (const std::optional<std::string> wrong =
                screens_.check(expected_.screen(), effects_.screenChanges > 0, *sent))
            fail(*wrong);
    }

    void checkGlass(const sim::Image& sent)
    {
        const sim::GlassImage glass = board_.panel.glass();
        for (int y = 0; y < sim::GlassImage::height; ++y)
            for (int x = 0; x < sim::GlassImage::width; ++x)
                if (glass.at(x, y) != (sent.at(x, y) != expected_.inverse()))
                    return fail("the glass differs from the frame sent at (" + std::to_string(x) + ", " +
                                std::to_string(y) + ")");
    }

    void clearRecords()
    {
        board_.i2c.clearLog();
        board_.gpio.clearHistory();
        firmware_.clearRecords();
    }

    void fail(const std::string& what) { recordFailure(report_, what); }

    const RunOptions& options_;
    board::Firmware& firmware_;
    sim::Board& board_ = firmware_.board();
    PressSchedule schedule_;
    FaultWindows windows_;
    Window window_ = Window::Clean;
    std::unique_ptr<BusFaults> faults_;
    board::FrameFaults frameFaults_;
    ExpectedState expected_;
    ScreenCheck screens_;
    Levels levels_{};
    FrameEffects effects_;
    bool faulty_ = false;
    bool afterFaults_ = false;
    uint64_t frameStartNs_ = 0;
    size_t errorsSeen_ = 0;
    RunReport report_;
};

}  // namespace

void recordFailure(RunReport& report, const std::string& what)
{
    ++report.failures;
    if (report.firstFailures.size() < 10)
        report.firstFailures.push_back("frame " + std::to_string(report.frames) + ": " + what);
}

void checkProtocolErrors(RunReport& report, const std::vector<std::string>& errors, size_t& seen, bool faultsMayExplain)
{
    if (errors.size() <= seen) return;
    if (faultsMayExplain) report.errorsAfterLostBytes += errors.size() - seen;
    else recordFailure(report, "panel protocol error: " + errors[seen]);
    seen = errors.size();
}

RunReport runFirmwareChecked(const RunOptions& options, board::Firmware& firmware)
{
    return Run(options, firmware).run();
}

std::string verdict(const RunReport& report, const char* what)
{
    char line[512];
    if (report.passed()) {
        std::snprintf(line, sizeof line, "%s: PASS, %llu frames checked, none failed", what,
                      static_cast<unsigned long long>(report.frames));
    } else {
        std::snprintf(line, sizeof line, "%s: FAIL, %llu failed checks in %llu frames; first: %s", what,
                      static_cast<unsigned long long>(report.failures), static_cast<unsigned long long>(report.frames),
                      report.firstFailures.empty() ? "no frame ran" : report.firstFailures.front().c_str());
    }
    return line;
}

}  // namespace soak
