#include "sim/image.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace sim {

namespace {

constexpr int pageHeight = 8;  // rows per page: one byte's bits
constexpr int maxPages = 8;    // the controllers' 64 COM lines

}  // namespace

Image::Image(int width, int height) : width_(width), height_(height)
{
    if (width < 1 || height < 1)
        throw std::invalid_argument("picture of " + std::to_string(width) + " x " + std::to_string(height) + " pixels");
    lit_.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
}

std::string Image::sizeText() const { return std::to_string(width_) + " x " + std::to_string(height_); }

int Image::litCount() const { return static_cast<int>(std::count(lit_.begin(), lit_.end(), uint8_t{1})); }

std::string Image::picture(int x0, int y0, int w, int h) const
{
    std::string out;
    out.reserve(static_cast<size_t>((w + 1) * h));
    for (int y = y0; y < y0 + h; ++y) {
        for (int x = x0; x < x0 + w; ++x) out += at(x, y) ? '#' : '.';
        out += '\n';
    }
    return out;
}

Image Image::fromPicture(std::string_view picture, int width, int height)
{
    Image image(width, height);
    const std::string wide = std::to_string(width);
    const std::string tall = std::to_string(height);
    int y = 0;
    while (!picture.empty()) {
        const size_t end = picture.find('\n');
        const std::string_view line = picture.substr(0, end);
        const std::string where = "picture line " + std::to_string(y + 1);
        if (end == std::string_view::npos) throw std::invalid_argument(where + " does not end in a newline");
        if (y == height) throw std::invalid_argument(where + ": more than " + tall + " lines");
        if (line.size() != static_cast<size_t>(width))
            throw std::invalid_argument(where + " is not " + wide + " pixels wide");
        for (int x = 0; x < width; ++x) {
            const char pixel = line[static_cast<size_t>(x)];
            if (pixel != '#' && pixel != '.')
                throw std::invalid_argument(where + " holds a byte other than '#' or '.'");
            image.set(x, y, pixel == '#');
        }
        picture.remove_prefix(end + 1);
        ++y;
    }
    if (y != height) throw std::invalid_argument("picture of " + std::to_string(y) + " lines, not " + tall);
    return image;
}

Image Image::fromPages(std::span<const uint8_t> pages)
{
    constexpr size_t pageSize = defaultWidth;
    const size_t pageCount = pages.size() / pageSize;
    if (pages.size() % pageSize != 0 || pageCount < 1 || pageCount > maxPages)
        throw std::invalid_argument("page layout of " + std::to_string(pages.size()) +
                                    " bytes, not 1 to 8 pages of 128");
    // Row by row, in the order the pixels are stored; each page is copied out first so
    // that the compiler need not fear the pixel stores overwrite the bytes it reads.
    Image image(defaultWidth, static_cast<int>(pageCount) * pageHeight);
    std::array<uint8_t, pageSize> page{};
    for (int y = 0; y < image.height_; ++y) {
        if (y % pageHeight == 0) std::copy_n(pages.begin() + (y / pageHeight) * defaultWidth, pageSize, page.begin());
        const auto mask = static_cast<uint8_t>(1U << (y % pageHeight));
        uint8_t* row = image.lit_.data() + image.index(0, y);
        for (size_t x = 0; x < page.size(); ++x) row[x] = (page[x] & mask) != 0 ? 1 : 0;
    }
    return image;
}

std::string rows(std::initializer_list<const char*> lines)
{
    std::string out;
    for (const char* line : lines) (out += line) += '\n';
    return out;
}

}  // namespace sim
