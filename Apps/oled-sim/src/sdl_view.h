// The panel in an SDL2 window: each panel pixel a square with a visible grid between
// them, the four LEDs beside it.
#pragma once

#include <optional>

#include "front_end.h"

struct SDL_Window;
struct SDL_Renderer;

namespace oled_sim {

class SdlView final : public FrontEnd {
public:
    // Throws std::runtime_error when no window can be opened.
    SdlView();
    ~SdlView() override;
    SdlView(const SdlView&) = delete;
    SdlView& operator=(const SdlView&) = delete;

    void show(const PanelState& state) override;
    std::vector<KeyEvent> poll(std::chrono::milliseconds timeout) override;

    // Whether the environment names a display to open a window on.
    static bool displayAvailable();

private:
    void draw();

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    sim::GlassImage glass_{};
    std::array<bool, 4> leds_{};
};

}  // namespace oled_sim
