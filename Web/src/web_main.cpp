// The demo inside a web page: the firmware's host build runs on the simulated board,
// and every HAL_Delay gives the browser control (Asyncify) until real time has caught
// up with the board's. At each delay the page is shown the glass, the screen, the
// frame, the inverse mode and the LEDs; the buttons are set for the next frame.
#include <emscripten.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "runner/demo.h"
#include "runner/firmware.h"
#include "sim/board_wiring.h"

// The page's side (Web/page/oled.js): one picture of the board.
// clang-format off
EM_JS(void, oled_page_show, (const uint8_t* glass, const char* screen, double frame, bool inverse, int leds), {
    Module.onShow({
        glass: HEAPU8.slice(glass, glass + 128 * 64),
        screen: UTF8ToString(screen),
        frame: frame,
        inverse: inverse != 0,
        leds: [0, 1, 2, 3].map(i => (leds >> i & 1) == 1),
    });
});
// clang-format on

namespace {

// How far the board may lag behind real time before it stops trying to catch up.
constexpr double maxLagMs = 250;

// A button of the page: held while its key or pointer is down, and latched by a press
// until the firmware has sampled it, so that a short tap still lasts a whole frame.
struct PageButton {
    bool held = false;
    bool latched = false;
};

class PageRun {
public:
    explicit PageRun(runner::Firmware& firmware) : firmware_(firmware), board_(firmware.board()) {}

    void run()
    {
        realStartMs_ = emscripten_get_now();
        firmware_.run([this](const sim::DelayInfo& delay) {
            onDelay(delay);
            return true;
        });
    }

    void button(int index, bool down)
    {
        if (index < 0 || index >= runner::demo::buttonCount) return;
        PageButton& b = buttons_[static_cast<size_t>(index)];
        b.held = down;
        b.latched = b.latched || down;
    }

private:
    void onDelay(const sim::DelayInfo& delay)
    {
        // The page runs for hours: the board's and the platform's records stay short.
        board_.i2c.clearLog();
        board_.gpio.clearHistory();
        firmware_.clearRecords();
        pace();
        show(delay);
        if (runner::demo::loopFrameFollows(delay)) setButtons();
    }

    // Lets the browser run until real time since the start reaches the board's time;
    // at least once per delay, so that the page takes its input even when behind.
    void pace()
    {
        const double boardMs = static_cast<double>(board_.clock.nowNs()) / 1e6;
        double now = emscripten_get_now();
        if (now - (realStartMs_ + boardMs) > maxLagMs) realStartMs_ = now - boardMs;
        do {
            const double left = realStartMs_ + boardMs - now;
            emscripten_sleep(static_cast<unsigned>(std::max(left, 0.0)));
            now = emscripten_get_now();
        } while (now < realStartMs_ + boardMs);
    }

    void show(const sim::DelayInfo& delay)
    {
        const sim::GlassImage glass = board_.panel.glass();
        int leds = 0;
        for (size_t i = 0; i < sim::wiring::leds.size(); ++i) {
            if (board_.gpio.outputLevel(sim::wiring::leds[i].pin)) leds |= 1 << i;
        }
        // No screen is named before the loop has drawn its first frame.
        const uint64_t frames = runner::demo::framesEnded(delay);
        const std::string name(frames == 0 ? "" : runner::demo::screenNames[static_cast<size_t>(selected_.screen())]);
        oled_page_show(glass.pixels().data(), name.c_str(), static_cast<double>(frames), selected_.inverse(), leds);
    }

    // The levels the next frame samples: low while pressed.
    void setButtons()
    {
        static constexpr std::array<sim::Pin, runner::demo::buttonCount> pins{
            sim::wiring::previousButton, sim::wiring::inverseButton, sim::wiring::nextButton};
        runner::demo::Levels levels{};
        for (size_t i = 0; i < pins.size(); ++i) {
            const bool pressed = buttons_[i].held || buttons_[i].latched;
            buttons_[i].latched = false;
            levels[i] = sim::wiring::buttonLevel(pressed);
            board_.gpio.driveInput(pins[i], levels[i]);
        }
        selected_.sample(levels);
    }

    runner::Firmware& firmware_;
    sim::Board& board_;
    double realStartMs_ = 0;
    std::array<PageButton, runner::demo::buttonCount> buttons_{};
    runner::demo::ExpectedState selected_;  // the screen and inverse mode the samples lead to
};

PageRun* pageRun = nullptr;

}  // namespace

extern "C" {

// A button of the page goes down or up: 0 previous, 1 inverse, 2 next.
EMSCRIPTEN_KEEPALIVE void oled_page_button(int index, int down)
{
    if (pageRun != nullptr) pageRun->button(index, down != 0);
}

}  // extern "C"

int main()
{
    const std::unique_ptr<runner::Firmware> firmware = runner::hostFirmware();
    PageRun run(*firmware);
    pageRun = &run;
    run.run();
    return 0;
}
