#include "sdl_view.h"

#include <SDL2/SDL.h>
#include <langinfo.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

#include "OLED_fonts.h"
#include "program_name.h"

namespace oled_sim {

namespace {

using namespace window_layout;

constexpr int titleScale = 3;

constexpr int ledRadius = 9;

struct Colour {
    uint8_t r, g, b;
};
constexpr Colour background{24, 26, 30};
constexpr Colour grid{0, 0, 0};
constexpr Colour dark{20, 22, 26};
constexpr Colour lit{225, 240, 255};
constexpr Colour ledOn{60, 230, 80};
constexpr Colour ledOff{20, 56, 26};
constexpr Colour text{200, 205, 215};
constexpr Colour dimText{120, 126, 138};

constexpr std::array<std::string_view, 2> keyHints{"S save PNG", "Q quit"};
constexpr std::array<std::string_view, 2> demoKeyHints{"Left Right Space", "  prev next inverse"};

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

// Draws `line` from (x, y) on; characters outside the font's range show as '?'.
// Returns the x after the last character.
int drawText(SDL_Renderer* renderer, int x, int y, std::string_view line, Colour colour, int scale = textScale)
{
    const FontDef& font = Font_7x10;
    std::vector<SDL_Rect> dots;
    for (const char c : line) {
        const auto code = static_cast<unsigned char>(c >= ' ' && c <= '~' ? c : '?');
        const uint16_t* glyph = font.data + static_cast<size_t>(code - ' ') * font.FontHeight;
        for (int row = 0; row < font.FontHeight; ++row) {
            for (int column = 0; column < font.FontWidth; ++column) {
                if ((glyph[row] << column) & 0x8000) {
                    dots.push_back({x + column * scale, y + row * scale, scale, scale});
                }
            }
        }
        x += font.FontWidth * scale;
    }
    setColour(renderer, colour);
    SDL_RenderFillRects(renderer, dots.data(), static_cast<int>(dots.size()));
    return x;
}

// The end of a text that does not fit in `columns` characters.
std::string lastColumns(const std::string& line, size_t columns)
{
    return line.size() <= columns ? line : "..." + line.substr(line.size() - (columns - 3));
}

std::optional<Key> keyOf(SDL_Keycode code)
{
    switch (code) {
    case SDLK_LEFT: return Key::Previous;
    case SDLK_RIGHT: return Key::Next;
    case SDLK_SPACE:
    case SDLK_i: return Key::Inverse;
    case SDLK_s: return Key::Save;
    case SDLK_q:
    case SDLK_ESCAPE: return Key::Quit;
    default: break;
    }
    if (code >= SDLK_1 && code <= SDLK_9) return keyOfDigit(static_cast<char>('1' + (code - SDLK_1)));
    return std::nullopt;
}

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// SDL's own last resorts open no window anyone can see.
bool invisible(std::string_view driver) { return driver == "offscreen" || driver == "dummy"; }

// Why no window opened, for the one line the user sees.
std::string noWindow(const std::string& detail)
{
    const std::string x11 = environment("DISPLAY");
    const std::string wayland = environment("WAYLAND_DISPLAY");
    if (x11.empty() && wayland.empty() && environment("SDL_VIDEODRIVER").empty()) {
        return "no window: no display (DISPLAY is not set)";
    }
    std::string names;
    if (!wayland.empty()) {
        names += "WAYLAND_DISPLAY=" + wayland;
    }
    if (!x11.empty()) {
        names += (names.empty() ? "" : ", ") + std::string("DISPLAY=") + x11;
    }
    return "no window: cannot open the display" + (names.empty() ? "" : " " + names) +
           (detail.empty() ? "" : " (" + detail + ")");
}

// X11 takes window titles through the C library's locale; in the "C" locale that
// every program starts in, a UTF-8 title is garbled or not set at all.
void useUtf8Locale()
{
    const auto utf8 = [] { return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0; };
    if (std::setlocale(LC_CTYPE, "") == nullptr || !utf8()) {
        std::setlocale(LC_CTYPE, "C.UTF-8");
    }
}

}  // namespace

bool SdlView::displayAvailable()
{
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}) {
        if (!environment(name).empty()) {
            return true;
        }
    }
    return false;
}

SdlView::SdlView()
{
    const std::string chosen = environment("SDL_VIDEODRIVER");
    if (!displayAvailable()) {
        throw std::runtime_error(noWindow(""));
    }
    // Only the drivers for the displays that are named, so that a display that has
    // gone away does not end in SDL's invisible fallbacks; X11 first, as SDL itself
    // prefers (under Wayland, XWayland gives the window its decorations). An
    // SDL_VIDEODRIVER of the user's own wins.
    std::string drivers;
    if (!environment("DISPLAY").empty()) {
        drivers = "x11";
    }
    if (!environment("WAYLAND_DISPLAY").empty()) {
        drivers += drivers.empty() ? "wayland" : ",wayland";
    }
    if (chosen.empty()) {
        SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, drivers.c_str(), SDL_HINT_OVERRIDE);
    }
    useUtf8Locale();
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        const std::string error = SDL_GetError();
        SDL_Quit();
        throw std::runtime_error(noWindow(error));
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || (invisible(driver) && chosen != driver)) {
        SDL_Quit();
        throw std::runtime_error(noWindow(std::string("only SDL's ") + (driver ? driver : "no") + " driver"));
    }
    window_ = SDL_CreateWindow(programName().c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, windowWidth,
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
    // Whole multiples of the drawing only, never smaller: every panel pixel stays a
    // square of one size.
    SDL_SetWindowMinimumSize(window_, windowWidth, windowHeight);
    SDL_RenderSetLogicalSize(renderer_, windowWidth, windowHeight);
    SDL_RenderSetIntegerScale(renderer_, SDL_TRUE);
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
    inputs_ = state.inputs;
    demo_ = state.demo;
    frame_ = state.frame;
    inverse_ = state.inverse;
    status_ = state.status;
    if (screen_ != state.screen) {
        screen_ = state.screen;
        const std::string title = programName() + " \u2014 " + screen_;
        SDL_SetWindowTitle(window_, title.c_str());
    }
    draw();
}

void SdlView::draw()
{
    setColour(renderer_, background);
    SDL_RenderClear(renderer_);
    setColour(renderer_, grid);
    const SDL_Rect panel{panelLeft - 1, panelTop - 1, glass_.width() * cell + 1, glass_.height() * cell + 1};
    SDL_RenderFillRect(renderer_, &panel);

    std::vector<SDL_Rect> litCells;
    std::vector<SDL_Rect> darkCells;
    for (int y = 0; y < glass_.height(); ++y) {
        for (int x = 0; x < glass_.width(); ++x) {
            const SDL_Rect r{panelLeft + x * cell, panelTop + y * cell, cell - 1, cell - 1};
            (glass_.at(x, y) ? litCells : darkCells).push_back(r);
        }
    }
    setColour(renderer_, dark);
    SDL_RenderFillRects(renderer_, darkCells.data(), static_cast<int>(darkCells.size()));
    setColour(renderer_, lit);
    SDL_RenderFillRects(renderer_, litCells.data(), static_cast<int>(litCells.size()));

    int y = margin;
    drawText(renderer_, sideX, y, screen_, lit, titleScale);
    y += 10 * titleScale + lineHeight / 2;
    drawText(renderer_, sideX, y, "frame " + std::to_string(frame_), text);
    y += lineHeight;
    drawText(renderer_, sideX, y, inverse_ ? "inverse on" : "inverse off", text);
    y += lineHeight * 3 / 2;

    for (size_t i = 0; i < leds_.size(); ++i) {
        setColour(renderer_, leds_[i] ? ledOn : ledOff);
        fillDisc(renderer_, sideX + ledRadius, y + 10 * textScale / 2, ledRadius);
        drawText(renderer_, sideX + 3 * ledRadius, y, ledLabel(i, demo_), text);
        y += lineHeight;
    }
    y += lineHeight / 2;

    // Each button and switch with its key and its state.
    for (const Button button : allButtons) {
        const bool active = inputs_[indexOf(button)];
        const int x = drawText(renderer_, sideX, y, std::string(1, buttonKey(button)) + ' ', text);
        drawText(renderer_, x, y, inputLine(button, active, demo_), active ? lit : dimText);
        y += lineHeight;
    }
    y += lineHeight / 2;
    if (demo_) {
        for (const std::string_view hint : demoKeyHints) {
            drawText(renderer_, sideX, y, hint, dimText);
            y += lineHeight;
        }
    }
    for (const std::string_view hint : keyHints) {
        drawText(renderer_, sideX, y, hint, dimText);
        y += lineHeight;
    }

    const auto columns = static_cast<size_t>((windowWidth - 2 * margin) / (7 * textScale));
    drawText(renderer_, margin, statusY, lastColumns(status_, columns), text);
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
