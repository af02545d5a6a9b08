// The panel in an SDL2 window: each panel pixel a square with a visible grid between
// them; beside it the screen's name, the frame, the inverse mode, the four LEDs with
// their buttons and the keys. Resizing keeps whole-pixel scaling.
#pragma once

#include <optional>
#include <string>

#include "front_end.h"

struct SDL_Window;
struct SDL_Renderer;

namespace oled_sim {

// The window's drawing at its first size; resizing scales it by whole numbers.
namespace window_layout {
inline constexpr int cell = 6;  // window pixels per panel pixel, the last one the grid line
inline constexpr int margin = 16;
inline constexpr int panelLeft = margin;
inline constexpr int panelTop = margin;
// Room for the largest glass, 128 x 64; a 32-row glass takes the top half.
inline constexpr int panelWidth = sim::GlassImage::defaultWidth * cell;
inline constexpr int panelHeight = sim::GlassImage::defaultHeight * cell;
// Text in the firmware's own 7 x 10 font, each font pixel a square of `textScale`.
inline constexpr int textScale = 2;
inline constexpr int lineHeight = 12 * textScale;
inline constexpr int sideX = margin + panelWidth + 2 * margin;  // the column beside the panel
inline constexpr int sideWidth = 26 * 7 * textScale;
// Beside the panel: the title, frame, inverse mode, four LEDs, nine inputs and the keys.
inline constexpr int sideHeight = 10 * 3 + 21 * lineHeight;
inline constexpr int statusY = margin + (panelHeight > sideHeight ? panelHeight : sideHeight) + margin;
inline constexpr int windowWidth = sideX + sideWidth + margin;
inline constexpr int windowHeight = statusY + lineHeight + margin / 2;
}  // namespace window_layout

class SdlView final : public FrontEnd {
public:
    // Opens a window on a real display: X11 or Wayland, or what SDL_VIDEODRIVER names.
    // Throws std::runtime_error, in one line that says why, when there is none.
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
    std::array<bool, buttonCount> inputs_{};
    bool demo_ = false;
    std::string screen_;
    std::string status_;
    uint64_t frame_ = 0;
    bool inverse_ = false;
};

}  // namespace oled_sim
