#include "sim/image.h"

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
    Image image;
    for (int page = 0; page < height / 8; ++page)
        for (int x = 0; x < width; ++x) {
            const uint8_t byte = pages[static_cast<size_t>(page * width + x)];
            for (int bit = 0; bit < 8; ++bit) image.set(x, page * 8 + bit, ((byte >> bit) & 1U) != 0);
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
