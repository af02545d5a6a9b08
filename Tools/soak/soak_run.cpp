#include "soak_run.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <span>

#include "frame_transfer.h"
#include "press_schedule.h"
#include "runner/panel_set_up.h"
#include "screen_check.h"
#include "sim/board_wiring.h"
#include "sweep.h"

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

// The set-up the driver sends again before its next frame once a write failed: what
// the power-up leaves at reset values, the power-up sequence, then contrast 255 as the
// soak's firmware leaves it and the inverse mode. Skipped when it comes next in the
// log; the inverse mode is judged by the panel afterwards.
bool skipSetUp(std::span<const sim::BusTransaction> log, size_t& at)
{
    namespace panel = runner::panel;
    static constexpr auto setUp = [] {
        std::array<uint8_t, panel::resetValueCommands.size() + panel::powerUpCommands.size() + 2> bytes{};
        auto end = std::copy(panel::resetValueCommands.begin(), panel::resetValueCommands.end(), bytes.begin());
        end = std::copy(panel::powerUpCommands.begin(), panel::powerUpCommands.end(), end);
        *end++ = panel::setContrast;
        *end = panel::contrast;
        return bytes;
    }();
    constexpr size_t length = setUp.size() + 1;
    if (log.size() < at + length) return false;
    for (size_t i = 0; i < setUp.size(); ++i)
        if (!isCommand(log[at + i], setUp[i])) return false;
    if (!isCommand(log[at + length - 1], panel::normalDisplay) &&
        !isCommand(log[at + length - 1], panel::inverseDisplay))
        return false;
    at += length;
    return true;
}

// What goes wrong in a window of the campaign, as the report's kinds count them.
enum class Window : uint8_t { Clean, Transactions, Transfer, Nack, PanelOff, HoldBus };

// One frame's place in the campaign: its window, and on a window's first frame how
// many frames the window lasts.
struct Slot {
    Window window = Window::Clean;
    uint64_t startsFor = 0;
};

// Fault windows of 1 to 8 frames between clean stretches of 1 to 8 frames, the start-up
// counting as a frame. Two in six windows fault a share of the transactions, one a
// single transfer; the rest go to the panel not acknowledging, a power cut and SDA held
// low alike.
class FaultWindows {
public:
    explicit FaultWindows(uint64_t seed) : random_(seed ^ 0x5DEECE66DULL) {}
    Slot next()
    {
        Slot slot;
        if (left_ == 0) {
            if (window_ != Window::Clean || first_) {
                window_ = Window::Clean;
            } else {
                const uint64_t pick = random_() % 6;
                window_ = pick < 2 ? Window::Transactions : static_cast<Window>(pick);
            }
            left_ = window_ == Window::Transfer ? 1 : 1 + random_() % 8;
            if (first_ && random_() % 2 == 0) {
                // Faults from the start-up on.
                window_ = Window::Transactions;
            }
            first_ = false;
            slot.startsFor = window_ == Window::Clean ? 0 : left_;
        }
        --left_;
        slot.window = window_;
        return slot;
    }
    std::mt19937_64& random() { return random_; }

private:
    std::mt19937_64 random_;
    Window window_ = Window::Clean;
    uint64_t left_ = 0;
    bool first_ = true;
};

class Run {
public:
    Run(const RunOptions& options, runner::Firmware& firmware)
        : options_(options),
          firmware_(firmware),
          schedule_(options.seed),
          windows_(options.seed),
          frameFaults_(board_, options.schedule),
          sweep_(options.sweep ? sweepPlan() : std::vector<SweepStep>{}),
          frames_(options.sweep ? sweep_.size() : options.frames)
    {
        if (options.faultShare)
            faults_ = std::make_unique<BusFaults>(board_, options.seed, *options.faultShare, frameFaults_);
    }

    RunReport run()
    {
        const auto start = std::chrono::steady_clock::now();
        applyFaults(0);
        firmware_.run([this](const sim::DelayInfo& delay) { return onDelay(delay); });
        // A campaign that never saw the panel come back checked nothing of what it is for.
        if (campaign() && report_.recoveriesChecked == 0)
            fail("no frame after faults was checked: the faults lasted to the end of the run");
        report_.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        report_.simulatedNs = board_.clock.nowNs();
        if (faults_) report_.faults = faults_->counts();
        report_.faults.addressNacks += frameFaults_.refusedAddresses();
        report_.faults.byteNacks += frameFaults_.refusedBytes();
        return report_;
    }

private:
    bool onDelay(const sim::DelayInfo& delay)
    {
        const uint64_t index = delay.index;
        const uint32_t ms = delay.ms;
        if (index < runner::demo::startupDelays) {
            if (ms != runner::demo::startupDelayMs[index]) fail("start-up waited " + std::to_string(ms) + " ms");
            if (index + 1 == runner::demo::startupDelays) {
                noteFaults();
                if (faulty_) countFaultFrame(false);
                clearRecords();
                startFrame();
            }
            return true;
        }
        if (ms != runner::demo::frameDelayMs) fail("the frame loop waited " + std::to_string(ms) + " ms");
        endFrame();
        if (report_.frames == frames_) return false;
        startFrame();
        return true;
    }

    bool campaign() const { return faults_ != nullptr || !options_.schedule.empty() || options_.sweep; }

    // The faults of frame `frame` (0 the start-up): the campaign's window and the
    // faults the options place. A window of the panel silent, cut off or the bus held
    // takes whole frames, or half the time runs from a time inside its first frame to a
    // time up to 300 ms after its last frame began. A power cut starts while the frame
    // is on the wire (100 to 190 ms in): one that only falls into the wait between
    // transfers leaves no write failed, and nothing can tell the driver of it.
    void applyFaults(uint64_t frame)
    {
        if (options_.sweep) {
            const std::optional<runner::TransferFault> fault =
                frame > 0 && frame <= sweep_.size() ? sweep_[frame - 1].fault : std::nullopt;
            if (fault) frameFaults_.add({frameFaults_.transfersCounted() + fault->transfer, fault->byte});
            window_ = fault ? Window::Transfer : Window::Clean;
            frameFaults_.enterFrame(frame);
            return;
        }
        const Slot slot = faults_ ? windows_.next() : Slot{};
        if (faults_) faults_->setActive(slot.window == Window::Transactions);
        std::mt19937_64& random = windows_.random();
        if (slot.startsFor > 0) {
            subFrame_ = false;
            if (slot.window == Window::Transfer) {
                // One transfer of the frame, at its address or at a byte of it.
                const uint64_t transfer = frameFaults_.transfersCounted() + 1 + random() % frameTransfers;
                frameFaults_.add(runner::TransferFault{transfer, random() % 2 ? 0 : 1 + random() % 2});
            } else if (slot.window >= Window::Nack && random() % 2 == 0) {
                subFrame_ = true;
                const uint64_t last = frame + slot.startsFor - 1;
                const uint64_t startMs = slot.window == Window::PanelOff ? 100 + random() % 90 : random() % 200;
                const uint64_t endMs = last == frame ? startMs + 1 + random() % 300 : random() % 300;
                frameFaults_.add(kindOf(slot.window), {frame, last, startMs, endMs});
            }
        }
        runner::FrameFaults::Kinds extra{};
        if (slot.window >= Window::Nack && !subFrame_) extra[kindOf(slot.window)] = true;
        frameFaults_.enterFrame(frame, extra);
        window_ = slot.window;
    }

    static runner::FrameFaults::Kind kindOf(Window window)
    {
        return window == Window::Nack       ? runner::FrameFaults::Nack
               : window == Window::PanelOff ? runner::FrameFaults::PanelOff
                                            : runner::FrameFaults::HoldBus;
    }

    // Whether faults touched the frame now ending, and of which kinds; a window is a
    // run of such frames, counted once under every kind it holds.
    void noteFaults()
    {
        std::array<bool, 5> kinds{};
        const runner::FrameFaults::Kinds touched = frameFaults_.faultedThisFrame();
        kinds[0] = window_ == Window::Transactions;
        kinds[1] = frameFaults_.refusedThisFrame();
        for (size_t kind = 0; kind < touched.size(); ++kind) kinds[2 + kind] = touched[kind];
        // A window's frames count as faulty for what happened in them: a single transfer
        // to refuse that never came to the bus (held) leaves its frame clean.
        faulty_ = std::find(kinds.begin(), kinds.end(), true) != kinds.end();
        if (options_.sweep && window_ == Window::Transfer && !frameFaults_.refusedThisFrame())
            fail("the transfer the sweep refuses was not on the bus");
        if (!faulty_) return;
        if (!afterFaults_) {
            ++report_.faultWindows;
            windowKinds_ = {};
        }
        for (size_t kind = 0; kind < kinds.size(); ++kind) {
            if (kinds[kind] && !windowKinds_[kind]) ++report_.windowsOfKind[kind];
            windowKinds_[kind] = windowKinds_[kind] || kinds[kind];
        }
    }

    void startFrame()
    {
        applyFaults(report_.frames + 1);
        levels_ = options_.sweep ? sweep_[report_.frames].levels : schedule_.next();
        for (size_t i = 0; i < buttonPins.size(); ++i) board_.gpio.driveInput(buttonPins[i], levels_[i]);
        effects_ = expected_.sample(levels_);
        frameStartNs_ = board_.clock.nowNs();
    }

    void endFrame()
    {
        ++report_.frames;
        noteFaults();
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
            countFaultFrame(true);
        } else {
            if (elapsed < minFrameNs) fail("the frame took only " + std::to_string(elapsed / nsPerMs) + " ms");
            checkCleanFrame();
            if (afterFaults_) ++report_.recoveriesChecked;
            afterFaults_ = false;
        }
        clearRecords();
    }

    // `loop`: a frame of the loop, not the start-up.
    void countFaultFrame(bool loop)
    {
        afterFaults_ = true;
        ++report_.faultFrames;
        const auto& log = board_.i2c.log();
        for (const sim::BusTransaction& t : log) report_.transfersFailed += t.allAcked() ? 0 : 1;
        if (!loop) return;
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
            if (at >= log.size() ||
                !isCommand(log[at], expected_.inverse() ? runner::panel::inverseDisplay : runner::panel::normalDisplay))
                return fail("an inverse press did not send its command");
            ++at;
        }
        if (effects_.screenChanges == 0) setUpAgain();
        const std::optional<sim::Image> sent = readFrame(log, at);
        if (!sent) return fail("the frame transfer is not the 32 transactions of a frame");
        if (at != log.size()) fail(std::to_string(log.size() - at) + " transactions beyond the frame");

        const sim::OledPanel& panel = board_.panel;
        if (sim::Image::fromPages(panel.ram()) != *sent) fail("the panel's memory differs from the frame sent");
        if (panel.inverse() != expected_.inverse() || !panel.displayOn())
            fail(std::string("the panel is ") + (panel.displayOn() ? "" : "off and ") +
                 (panel.inverse() ? "inverse" : "normal") + ", the presses selected " +
                 (expected_.inverse() ? "inverse" : "normal"));
        if (afterFaults_) checkSettings();
        // The glass costs most to render: after every event and now and then.
        if (afterFaults_ || effects_.screenChanges > 0 || effects_.inverseToggled || report_.frames % 64 == 0)
            checkGlass(*sent);
        if (const std::optional<std::string> wrong =
                screens_.check(expected_.screen(), effects_.screenChanges > 0, *sent))
            fail(*wrong);
    }

    // What the glass does not show of the power-up's settings, once the panel had to be
    // set up again (the glass check covers the rest).
    void checkSettings()
    {
        const sim::OledPanel& p = board_.panel;
        namespace panel = runner::panel;
        const bool right = p.contrast() == panel::contrast && p.clockDivide() == panel::clockDivide &&
                           p.precharge() == panel::precharge && p.vcomhDeselect() == panel::vcomhDeselect &&
                           !p.scrolling() && p.addressingMode() == sim::AddressingMode::Horizontal;
        if (!right) fail("after faults the panel's contrast, clock, pre-charge, VCOMH, scrolling or addressing differ");
    }

    void checkGlass(const sim::Image& sent)
    {
        if (const std::optional<std::string> wrong = glassDiffers(board_.panel.glass(), sent, expected_.inverse()))
            fail(*wrong);
    }

    void clearRecords()
    {
        board_.i2c.clearLog();
        board_.gpio.clearHistory();
        firmware_.clearRecords();
    }

    void fail(const std::string& what) { recordFailure(report_, what); }

    const RunOptions& options_;
    runner::Firmware& firmware_;
    sim::Board& board_ = firmware_.board();
    PressSchedule schedule_;
    FaultWindows windows_;
    Window window_ = Window::Clean;
    bool subFrame_ = false;              // the current window runs between times inside frames
    std::array<bool, 5> windowKinds_{};  // the kinds of fault seen in the current window
    std::unique_ptr<BusFaults> faults_;
    runner::FrameFaults frameFaults_;
    std::vector<SweepStep> sweep_;
    uint64_t frames_;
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

RunReport runFirmwareChecked(const RunOptions& options, runner::Firmware& firmware)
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
