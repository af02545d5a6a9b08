// The soak's own judgement: the pictures it accepts for a screen. A check that cannot
// fail proves nothing.
#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

#include "press_schedule.h"
#include "screen_check.h"

using namespace soak;

namespace {

enum { banner, fonts, line, rectangle, circle, arc, polyline };

using sim::Image;

Image withPixels(std::initializer_list<std::pair<int, int>> pixels)
{
    Image p;
    for (auto [x, y] : pixels) p.set(x, y, true);
    return p;
}

Image verticalLine(int x)
{
    Image p;
    for (int y = 0; y < Image::defaultHeight; ++y) p.set(x, y, true);
    return p;
}

TEST(ScreenCheck, AFixedScreenKeepsItsFirstPictureAndNoOtherScreenHasIt)
{
    ScreenCheck check;
    const Image banner_picture = withPixels({{30, 10}, {31, 10}});
    EXPECT_FALSE(check.check(banner, false, banner_picture));
    EXPECT_FALSE(check.check(banner, false, banner_picture));
    EXPECT_TRUE(check.check(banner, false, withPixels({{30, 10}})));
    EXPECT_TRUE(check.check(fonts, true, banner_picture));
    EXPECT_TRUE(check.check(rectangle, true, Image{}));
}

TEST(ScreenCheck, TheLineScreenAddsWholeLinesAndNeverLosesOne)
{
    ScreenCheck check;
    Image two = verticalLine(3);
    for (int y = 0; y < Image::defaultHeight; ++y) two.set(90, y, true);
    EXPECT_FALSE(check.check(line, true, verticalLine(3)));
    EXPECT_FALSE(check.check(line, false, two));
    EXPECT_TRUE(check.check(line, false, verticalLine(90)));
    EXPECT_TRUE(check.check(line, true, two));  // a fresh screen holds one line
    EXPECT_TRUE(check.check(line, true, withPixels({{3, 0}, {3, 63}})));
}

TEST(ScreenCheck, TheArcScreenIsEmptyExactlyWhileItsEndAngleWrapsBelowItsStart)
{
    ScreenCheck check;
    const Image arcs[2] = {withPixels({{63, 51}}), withPixels({{82, 31}})};
    EXPECT_TRUE(check.check(arc, true, Image{}));               // start angle 0 draws
    EXPECT_TRUE(check.check(arc, true, withPixels({{0, 0}})));  // outside the box
    EXPECT_FALSE(check.check(arc, false, arcs[0]));
    EXPECT_TRUE(check.check(arc, false, arcs[0]));  // the arcs did not turn
    for (int angle = 40; angle < 65270; angle += 10) check.skip(arc);
    EXPECT_TRUE(check.check(arc, false, arcs[1]));  // start angle 65270: must stay empty
    for (int angle = 65280; angle <= 65530; angle += 10) EXPECT_FALSE(check.check(arc, false, Image{}));
    EXPECT_TRUE(check.check(arc, false, Image{}));  // wrapped to 4: arcs again
    EXPECT_FALSE(check.check(arc, false, arcs[1]));
}

}  // namespace
