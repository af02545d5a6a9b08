#include "png_image.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace oled_sim {

std::vector<uint8_t> scaledPixels(const sim::GlassImage& glass, int scale, uint8_t lit, uint8_t dark)
{
    const size_t width = static_cast<size_t>(glass.width() * scale);
    std::vector<uint8_t> pixels(width * static_cast<size_t>(glass.height() * scale));
    size_t i = 0;
    for (int y = 0; y < glass.height() * scale; ++y) {
        for (int x = 0; x < glass.width() * scale; ++x) {
            pixels[i++] = glass.at(x / scale, y / scale) ? lit : dark;
        }
    }
    return pixels;
}

namespace {

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};

// libpng reports errors by longjmp; nothing with a destructor lives in this frame
// between setjmp and the calls that may jump.
bool encodePng(FILE* file, png_bytep* rows, png_uint_32 width, png_uint_32 height, int colourType)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) {
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

void writeRows(const std::filesystem::path& path, std::vector<png_bytep>& rows, png_uint_32 width, png_uint_32 height,
               int colourType)
{
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
    if (!file) {
        throw std::runtime_error("cannot write " + path.string() + ": " + std::strerror(errno));
    }
    const bool encoded = encodePng(file.get(), rows.data(), width, height, colourType);
    const bool closed = std::fclose(file.release()) == 0;
    if (!encoded || !closed) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

}  // namespace

void writePng(const std::filesystem::path& path, const sim::GlassImage& glass, int scale)
{
    const auto width = static_cast<png_uint_32>(glass.width() * scale);
    const auto height = static_cast<png_uint_32>(glass.height() * scale);
    auto pixels = scaledPixels(glass, scale, 255, 0);
    std::vector<png_bytep> rows(height);
    for (png_uint_32 y = 0; y < height; ++y) {
        rows[y] = pixels.data() + static_cast<size_t>(y) * width;
    }

    writeRows(path, rows, width, height, PNG_COLOR_TYPE_GRAY);
}

void writeRgbPng(const std::filesystem::path& path, const std::vector<Rgb>& pixels, uint32_t width, uint32_t height)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(pixels.size() * 3);
    for (const Rgb& p : pixels) {
        bytes.insert(bytes.end(), {p.r, p.g, p.b});
    }
    std::vector<png_bytep> rows(height);
    for (png_uint_32 y = 0; y < height; ++y) {
        rows[y] = bytes.data() + static_cast<size_t>(y) * width * 3;
    }
    writeRows(path, rows, width, height, PNG_COLOR_TYPE_RGB);
}

sim::GlassImage readPng(const std::filesystem::path& path)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        throw std::runtime_error("cannot read " + path.string() + ": " + image.message);
    }
    const auto panelOfThisSize = [&image](const sim::PanelType& panel) {
        return image.width == sim::OledPanel::glassWidth && image.height == static_cast<png_uint_32>(panel.rows);
    };
    if (std::ranges::none_of(sim::PanelType::all(), panelOfThisSize)) {
        png_image_free(&image);
        throw std::runtime_error(path.string() + " is a " + std::to_string(image.width) + " x " +
                                 std::to_string(image.height) + " picture, the size of no panel");
    }
    image.format = PNG_FORMAT_GRAY;
    std::vector<uint8_t> grey(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, grey.data(), 0, nullptr)) {
        throw std::runtime_error("cannot read " + path.string() + ": " + image.message);
    }
    sim::GlassImage glass(static_cast<int>(image.width), static_cast<int>(image.height));
    std::transform(grey.begin(), grey.end(), glass.pixels().begin(), [](uint8_t level) { return level >= 128; });
    return glass;
}

}  // namespace oled_sim
