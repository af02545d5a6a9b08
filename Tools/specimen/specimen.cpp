// Renders every glyph of the four built-in fonts to a PNG, in code order, each cell
// outlined, so the designs can be judged at a glance. Each glyph is drawn by the
// firmware's own OLED_WriteChar into the frame buffer and read back from the bytes
// OLED_UpdateScreen sends over the recording platform, exactly as the panel gets them.
#include <png.h>
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "OLED.h"
#include "cli_checks.h"
#include "sent_frame.h"
#include "sim/image.h"

namespace {

struct Rgb {
    uint8_t r, g, b;
};

constexpr Rgb kBackground{16, 16, 20};
constexpr Rgb kCellDark{0, 0, 0};
constexpr Rgb kInk{150, 220, 255};  // the blue-white of an OLED pixel
constexpr Rgb kGrid{70, 70, 80};
constexpr Rgb kLabel{200, 200, 200};

constexpr int kFirstCode = 32;
constexpr int kLastCode = 126;
constexpr int kGlyphsPerRow = 16;

class Canvas {
public:
    Canvas(int width, int height) : width_(width), height_(height), pixels_(size_t(width) * size_t(height), kBackground)
    {
    }

    int width() const { return width_; }
    int height() const { return height_; }

    void set(int x, int y, Rgb c)
    {
        if (x >= 0 && y >= 0 && x < width_ && y < height_) pixels_[size_t(y) * size_t(width_) + size_t(x)] = c;
    }

    void fill(int x, int y, int w, int h, Rgb c)
    {
        for (int j = y; j < y + h; ++j)
            for (int i = x; i < x + w; ++i) set(i, j, c);
    }

    void writePng(const std::string& path) const
    {
        std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
        if (!file) throw std::runtime_error("cannot write " + path);
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png ? png_create_info_struct(png) : nullptr;
        if (!info) throw std::runtime_error("libpng: out of memory");
        std::vector<uint8_t> row(size_t(width_) * 3);  // before setjmp: longjmp skips destructors
        if (setjmp(png_jmpbuf(png))) {
            png_destroy_write_struct(&png, &info);
            throw std::runtime_error("libpng: cannot write " + path);
        }
        png_init_io(png, file.get());
        png_set_IHDR(png, info, png_uint_32(width_), png_uint_32(height_), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < height_; ++y) {
            for (int x = 0; x < width_; ++x) {
                const Rgb c = pixels_[size_t(y) * size_t(width_) + size_t(x)];
                row[size_t(x) * 3] = c.r;
                row[size_t(x) * 3 + 1] = c.g;
                row[size_t(x) * 3 + 2] = c.b;
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
        png_destroy_write_struct(&png, &info);
    }

private:
    int width_;
    int height_;
    std::vector<Rgb> pixels_;
};

struct NamedFont {
    const char* name;
    FontDef font;
};

// Draws text with the firmware into a blank frame and returns what the panel receives.
sim::Image render(const char* text, const FontDef& font)
{
    OLED_Fill(BLACK);
    OLED_SetCursor(0, 0);
    OLED_WriteString(text, font, WHITE);
    return test_support::sentFrame();
}

// Copies the top-left w x h pixels of a frame onto the canvas, each pixel a square of
// `scale`; dark pixels take `dark` so a cell stands out from the page.
void blit(Canvas& canvas, const sim::Image& frame, int w, int h, int x0, int y0, int scale, Rgb ink, Rgb dark)
{
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            canvas.fill(x0 + x * scale, y0 + y * scale, scale, scale, frame.at(x, y) ? ink : dark);
}

class Specimen {
public:
    explicit Specimen(int scale) : scale_(scale) {}

    int width(const std::vector<NamedFont>& fonts) const
    {
        int widest = 0;
        for (const auto& f : fonts) widest = std::max(widest, kGlyphsPerRow * (f.font.FontWidth * scale_ + 1) + 1);
        return kMargin + kRowLabelWidth + widest + kMargin;
    }

    int height(const std::vector<NamedFont>& fonts) const
    {
        int h = kMargin;
        for (const auto& f : fonts) h += sectionHeight(f.font);
        return h;
    }

    // Draws one font's section at y and returns the y below it.
    int drawFont(Canvas& canvas, const NamedFont& f, int y) const
    {
        label(canvas, f.name, kMargin, y);
        y += kLabelHeight;
        const int cell_w = f.font.FontWidth * scale_;
        const int cell_h = f.font.FontHeight * scale_;
        const int x0 = kMargin + kRowLabelWidth;
        const int rows = glyphRows();
        canvas.fill(x0, y, kGlyphsPerRow * (cell_w + 1) + 1, rows * (cell_h + 1) + 1, kGrid);
        for (int code = kFirstCode; code <= kLastCode; ++code) {
            const int index = code - kFirstCode;
            const int col = index % kGlyphsPerRow;
            const int row = index / kGlyphsPerRow;
            if (col == 0) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "0x%02X", code);
                label(canvas, hex, kMargin, y + row * (cell_h + 1) + 1);
            }
            const char text[2] = {static_cast<char>(code), 0};
            blit(canvas, render(text, f.font), f.font.FontWidth, f.font.FontHeight, x0 + 1 + col * (cell_w + 1),
                 y + 1 + row * (cell_h + 1), scale_, kInk, kCellDark);
        }
        return y + rows * (cell_h + 1) + 1 + kMargin;
    }

private:
    static constexpr int kMargin = 16;
    static constexpr int kLabelScale = 2;
    static constexpr int kLabelHeight = 8 * kLabelScale + 8;
    static constexpr int kRowLabelWidth = 4 * 6 * kLabelScale + 12;

    static int glyphRows() { return (kLastCode - kFirstCode + kGlyphsPerRow) / kGlyphsPerRow; }

    int sectionHeight(const FontDef& font) const
    {
        return kLabelHeight + glyphRows() * (font.FontHeight * scale_ + 1) + 1 + kMargin;
    }

    // Labels are set in the 6 x 8 font itself.
    static void label(Canvas& canvas, const char* text, int x, int y)
    {
        const std::string s(text);
        const sim::Image frame = render(text, Font_6x8);
        blit(canvas, frame, int(s.size()) * Font_6x8.FontWidth, Font_6x8.FontHeight, x, y, kLabelScale, kLabel,
             kBackground);
    }

    int scale_;
};

}  // namespace

int main(int argc, char** argv)
{
    CLI::App app{"Renders every glyph of the built-in fonts to a PNG"};
    std::string output = "font-specimen.png";
    int scale = 4;
    app.add_option("-o,--output", output, "PNG file to write")->capture_default_str();
    app.add_option("-s,--scale", scale, "screen pixels per panel pixel")
        ->capture_default_str()
        ->check(CLI::Range(1, 16));
    const std::vector<NamedFont> builtIn{NamedFont{"Font_6x8", Font_6x8}, NamedFont{"Font_7x10", Font_7x10},
                                         NamedFont{"Font_11x18", Font_11x18}, NamedFont{"Font_16x26", Font_16x26}};
    std::vector<std::string> names;
    for (const NamedFont& f : builtIn) names.emplace_back(f.name);
    std::vector<std::string> only;
    app.add_option("-f,--font", only, "render only these fonts (e.g. Font_7x10); all by default")
        ->check(CLI::IsMember(names));
    if (const auto done = cli::parse(app, argc, argv, "font-specimen")) return *done;

    std::vector<NamedFont> fonts;
    for (const NamedFont& f : builtIn) {
        if (only.empty() || std::find(only.begin(), only.end(), f.name) != only.end()) fonts.push_back(f);
    }
    try {
        const Specimen specimen(scale);
        Canvas canvas(specimen.width(fonts), specimen.height(fonts));
        int y = 16;
        for (const auto& f : fonts) y = specimen.drawFont(canvas, f, y);
        canvas.writePng(output);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "font-specimen: %s\n", e.what());
        return 1;
    }
    return 0;
}
