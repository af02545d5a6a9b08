#include "sim/image.h"

#include <algorithm>
#include <stdexcept>

namespace sim {

int Image::litCount() const
{
    int n = 0;
    for (bool on : lit) n += on ? 1 : 0;
    return n;
}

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

Image Image::fromPicture(std::string_view picture)
{
    Image image;
    int y = 0;
    while (!picture.empty()) {
        const size_t end = picture.find('\n');
        const std::string_view line = picture.substr(0, end);
        const std::string where = "picture line " + std::to_string(y + 1);
        if (end == std::string_view::npos) throw std::invalid_argument(where + " does not end in a newline");
        if (y == height) throw std::invalid_argument(where + ": more than 64 lines");
        if (line.size() != width) throw std::invalid_argument(where + " is not 128 pixels wide");
        for (int x = 0; x < width; ++x) {
            const char pixel = line[static_cast<size_t>(x)];
            if (pixel != '#' && pixel != '.')
                throw std::invalid_argument(where + " holds a byte other than '#' or '.'");
            image.set(x, y, pixel == '#');
        }
        picture.remove_prefix(end + 1);
        ++y;
    }
    if (y != height) throw std::invalid_argument("picture of " + std::to_string(y) + " lines, not 64");
    return image;
}

Image Image::fromPages(std::span<const uint8_t> pages)
{
    if (pages.size() != pageBytes)
        throw std::invalid_argument("page layout of " + std::to_string(pages.size()) + " bytes, not 1024");
    // Row by row, in the order the pixels are stored; each page is copied out first so
    // that the compiler need not fear the pixel stores overwrite the bytes it reads.
    Image image;
    std::array<uint8_t, width> page{};
    for (int y = 0; y < height; ++y) {
        if (y % 8 == 0) std::copy_n(pages.begin() + (y / 8) * width, width, page.begin());
        const auto mask = static_cast<uint8_t>(1U << (y % 8));
        bool* row = image.lit.data() + index(0, y);
        for (size_t x = 0; x < page.size(); ++x) row[x] = (page[x] & mask) != 0;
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
