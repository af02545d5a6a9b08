// What an interactive view shows and what it hears back.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string_view>
#include <vector>

#include "sim/ssd1306.h"

namespace oled_sim {

struct PanelState {
    const sim::GlassImage& glass;
    std::array<bool, 4> leds;  // output levels of LED1..LED4 (PD7..PD4)
    uint64_t frame;            // frames of the loop finished so far
    uint64_t timeNs;           // simulated time
    std::string_view screen;   // the screen the frame loop has selected
    bool inverse;              // the panel's inverse mode as the loop has set it
    std::string_view status;   // the latest message for the user, if any
};

enum class Key : uint8_t { Previous, Inverse, Next, Save, Quit };

struct KeyEvent {
    Key key;
    bool down;  // false: released (only views that see key releases send these)
};

class FrontEnd {
public:
    virtual ~FrontEnd() = default;
    virtual void show(const PanelState& state) = 0;
    // The keys since the last call; waits up to `timeout` for the first one.
    virtual std::vector<KeyEvent> poll(std::chrono::milliseconds timeout) = 0;
};

}  // namespace oled_sim
