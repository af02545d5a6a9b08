#include "sdl_view.h"

#include <SDL2/SDL.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace oled_sim {

namespace {

constexpr int cell = 6;  // window pixels per panel pixel, the last one the grid line
constexpr int margin = 16;
constexpr int panelWidth = sim::GlassImage::width * cell;
constexpr int panelHeight = sim::GlassImage::height * cell;
constexpr int ledSize = 28;
constexpr int ledPitch = panelHeight / 4;
constexpr int windowWidth = margin + panelWidth + margin + ledSize + margin;
constexpr int windowHeight = margin + panelHeight + margin;

struct Colour {
    uint8_t r, g, b;
};
constexpr Colour background{24, 26, 30};
constexpr Colour grid{0, 0, 0};
constexpr Colour dark{20, 22, 26};
constexpr Colour lit{225, 240, 255};
constexpr Colour ledOn{60, 230, 80};
constexpr Colour ledOff{20, 56, 26};

void setColour(SDL_Renderer* renderer, Colour c) { SDL_SetRenderDrawColor(renderer, c.r, c.g, c.b, 255); }

void fillDisc(SDL_Renderer* renderer, int cx, int cy, int radius)
{
    for (int dy = -radius; dy <= radius; ++dy) {
        int dx = 0;
        while ((dx + 1) * (dx + 1) + dy * dy <= radius * radius) {
            ++dx;
        }
        SDL_RenderDrawLine(renderer, cx - dx, cy + dy, cx + dx, cy + dy);
    }
}

std::optional<Key> keyOf(SDL_Keycode code)
{
    switch (code) {
    case SDLK_LEFT:
        return Key::Previous;
    case SDLK_RIGHT:
        return Key::Next;
    case SDLK_SPACE:
    case SDLK_i:
        return Key::Inverse;
    case SDLK_q:
    case SDLK_ESCAPE:
        return Key::Quit;
    default:
        return std::nullopt;
    }
}

}  // namespace

bool SdlView::displayAvailable()
{
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') {
            return true;
        }
    }
    return false;
}

SdlView::SdlView()
{
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        throw std::runtime_error(std::string("no window: ") + SDL_GetError());
    }
    window_ = SDL_CreateWindow("oled-sim", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, windowWidth,
                               windowHeight, SDL_WINDOW_RESIZABLE);
    if (window_ != nullptr) {
        renderer_ = SDL_CreateRenderer(window_, -1, 0);
    }
    if (renderer_ == nullptr) {
        const std::string error = SDL_GetError();
        if (window_ != nullptr) {
            SDL_DestroyWindow(window_);
        }
        SDL_Quit();
        throw std::runtime_error("no window: " + error);
    }
    SDL_RenderSetLogicalSize(renderer_, windowWidth, windowHeight);
    draw();
}

SdlView::~SdlView()
{
    SDL_DestroyRenderer(renderer_);
    SDL_DestroyWindow(window_);
    SDL_Quit();
}

void SdlView::show(const PanelState& state)
{
    glass_ = state.glass;
    leds_ = state.leds;
    const std::string title = "oled-sim \u2014 frame " + std::to_string(state.frame);
    SDL_SetWindowTitle(window_, title.c_str());
    draw();
}

void SdlView::draw()
{
    setColour(renderer_, background);
    SDL_RenderClear(renderer_);
    setColour(renderer_, grid);
    const SDL_Rect panel{margin - 1, margin - 1, panelWidth + 1, panelHeight + 1};
    SDL_RenderFillRect(renderer_, &panel);

    std::vector<SDL_Rect> litCells;
    std::vector<SDL_Rect> darkCells;
    for (int y = 0; y < sim::GlassImage::height; ++y) {
        for (int x = 0; x < sim::GlassImage::width; ++x) {
            const SDL_Rect r{margin + x * cell, margin + y * cell, cell - 1, cell - 1};
            (glass_.at(x, y) ? litCells : darkCells).push_back(r);
        }
    }
    setColour(renderer_, dark);
    SDL_RenderFillRects(renderer_, darkCells.data(), static_cast<int>(darkCells.size()));
    setColour(renderer_, lit);
    SDL_RenderFillRects(renderer_, litCells.data(), static_cast<int>(litCells.size()));

    const int ledX = margin + panelWidth + margin + ledSize / 2;
    for (size_t i = 0; i < leds_.size(); ++i) {
        setColour(renderer_, leds_[i] ? ledOn : ledOff);
        fillDisc(renderer_, ledX, margin + static_cast<int>(i) * ledPitch + ledPitch / 2, ledSize / 2);
    }
    SDL_RenderPresent(renderer_);
}

std::vector<KeyEvent> SdlView::poll(std::chrono::milliseconds timeout)
{
    std::vector<KeyEvent> keys;
    SDL_Event event;
    int got = SDL_WaitEventTimeout(&event, static_cast<int>(timeout.count()));
    while (got != 0) {
        if (event.type == SDL_QUIT) {
            keys.push_back({Key::Quit, true});
        } else if ((event.type == SDL_KEYDOWN && event.key.repeat == 0) || event.type == SDL_KEYUP) {
            if (const auto key = keyOf(event.key.keysym.sym)) {
                keys.push_back({*key, event.type == SDL_KEYDOWN});
            }
        } else if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_EXPOSED) {
            draw();
        }
        got = SDL_PollEvent(&event);
    }
    return keys;
}

}  // namespace oled_sim
