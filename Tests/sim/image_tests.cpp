// The picture type and its text form: what one writes, the other reads back.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>

#include "sim/image.h"

namespace {

using sim::Image;

std::string line(char pixel) { return std::string(Image::defaultWidth, pixel) + '\n'; }

std::string darkPicture()
{
    std::string text;
    for (int y = 0; y < Image::defaultHeight; ++y) text += line('.');
    return text;
}

TEST(Image, PictureReadsBackAsTheSameImage)
{
    Image image;
    image.set(0, 0, true);
    image.set(127, 0, true);
    image.set(5, 9, true);
    image.set(127, 63, true);
    EXPECT_EQ(image.litCount(), 4);
    EXPECT_EQ(image.picture(3, 8, 4, 3), sim::rows({"....", "..#.", "...."}));
    EXPECT_EQ(Image::fromPicture(image.picture()), image);
    EXPECT_EQ(Image::fromPicture(darkPicture()), Image{});
}

TEST(Image, PageBytesSetAColumnOfEightPixelsLeastSignificantBitOnTop)
{
    std::array<uint8_t, Image::pageBytes()> pages{};
    pages[2] = 0x81;              // page 0, column 2: rows 0 and 7
    pages[128 + 1] = 0x06;        // page 1, column 1: rows 9 and 10
    pages[7 * 128 + 127] = 0x80;  // the last byte: the bottom-right pixel
    const Image image = Image::fromPages(pages);
    // clang-format off
    EXPECT_EQ(image.picture(0, 0, 4, 11), sim::rows({"..#.",
                                                     "....",
                                                     "....",
                                                     "....",
                                                     "....",
                                                     "....",
                                                     "....",
                                                     "..#.",
                                                     "....",
                                                     ".#..",
                                                     ".#.."}));
    // clang-format on
    EXPECT_TRUE(image.at(127, 63));
    EXPECT_EQ(image.litCount(), 5);

    EXPECT_THROW(Image::fromPages(std::span(pages).first(1023)), std::invalid_argument);
}

// Four pages make a 128 x 32 glass; anything but whole pages of 128, one to eight of
// them, is refused.
TEST(Image, ThePageCountGivesTheHeight)
{
    std::array<uint8_t, Image::pageBytes() + 128> pages{};
    pages[3 * 128] = 0x80;  // page 3, column 0: row 31
    const Image image = Image::fromPages(std::span(pages).first(Image::pageBytes(32)));
    EXPECT_EQ(image.sizeText(), "128 x 32");
    EXPECT_TRUE(image.at(0, 31));
    EXPECT_EQ(image.litCount(), 1);
    EXPECT_EQ(Image::fromPicture(image.picture(), 128, 32), image);
    EXPECT_NE(image, Image{});  // dark alike, but not the same size

    for (const size_t bytes : {size_t{0}, size_t{127}, size_t{513}, pages.size()}) {
        EXPECT_THROW(Image::fromPages(std::span(pages).first(bytes)), std::invalid_argument) << bytes;
    }
}

TEST(Image, MalformedPicturesAreRefusedNamingTheLine)
{
    std::ostringstream widened;  // (a stream: GCC 12 at -O3 misreads "." + string as an overlap)
    widened << '.' << darkPicture();
    const std::string wide = widened.str();
    std::string stray = darkPicture();
    stray[Image::defaultWidth + 1 + 7] = 'o';
    std::string unterminated = darkPicture();
    unterminated.pop_back();
    const struct {
        const char* what;
        std::string text;
        const char* message;
        int height = Image::defaultHeight;  // the rows the picture must have
    } cases[] = {
        {"a line too wide", wide, "picture line 1 is not 128 pixels wide"},
        {"a byte neither # nor .", stray, "picture line 2 holds a byte other than '#' or '.'"},
        {"63 lines", darkPicture().substr(line('.').size()), "picture of 63 lines, not 64"},
        {"65 lines", darkPicture() + line('#'), "picture line 65: more than 64 lines"},
        {"no final newline", unterminated, "picture line 64 does not end in a newline"},
        {"empty", "", "picture of 0 lines, not 64"},
        {"64 lines where 32 belong", darkPicture(), "picture line 33: more than 32 lines", 32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            Image::fromPicture(c.text, Image::defaultWidth, c.height);
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

}  // namespace
