// Lines, rectangles and polylines, as the panel receives them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>

#include "OLED.h"
#include "figures.h"
#include "frame.h"

using namespace test_support;
using namespace figures_test;

namespace {

// Draws lines, rectangles and polylines and compares the pixels lit in the sent frame with small
// pictures, hand-built pixel sets or a rounding model. The fixture blackens the frame buffer
// before each test, and drawn() blackens it again before its own drawing, so successive checks do
// not add up. Tests that call a drawing function directly and then read sentFrame() depend on the
// buffer being black at that point. The small pictures pin down the tie rule, and modelLine then
// carries the same rule over to random end points.
class Lines : public ::testing::Test {
protected:
    void SetUp() override { OLED_Fill(BLACK); }
};

struct LineCase {
    uint8_t x1, y1, x2, y2;
    std::string picture;  // columns 0..4, rows 0..3
};

TEST_F(Lines, SmallLinesPickTheNearestPixelAndBreakTiesTowardTheStart)
{
    // From (0,0) to (2,1) the exact row at column 1 is 0.5, and the tie goes to row 0, where the
    // line starts. Drawn from (2,1) the same tie goes to row 1, so the two pictures differ in that
    // one pixel.
    const LineCase cases[] = {
        {0, 0, 0, 0, rows({"#....", ".....", ".....", "....."})},
        {0, 0, 2, 1, rows({"##...", "..#..", ".....", "....."})},
        {2, 1, 0, 0, rows({"#....", ".##..", ".....", "....."})},
        {0, 0, 1, 2, rows({"#....", "#....", ".#...", "....."})},
        {1, 2, 0, 0, rows({"#....", ".#...", ".#...", "....."})},
        {0, 0, 4, 1, rows({"###..", "...##", ".....", "....."})},
        {4, 1, 0, 0, rows({"##...", "..###", ".....", "....."})},
        {0, 0, 3, 3, rows({"#....", ".#...", "..#..", "...#."})},
        {3, 0, 0, 3, rows({"...#.", "..#..", ".#...", "#...."})},
    };
    for (const LineCase& c : cases) {
        // Without this the pixels of the previous case would stay lit and spoil both checks.
        OLED_Fill(BLACK);
        OLED_DrawLine(c.x1, c.y1, c.x2, c.y2, WHITE);
        const Frame f = sentFrame();
        SCOPED_TRACE(testing::Message() << "(" << int(c.x1) << "," << int(c.y1) << ") -> (" << int(c.x2) << ","
                                        << int(c.y2) << ")");
        EXPECT_EQ(f.picture(0, 0, 5, 4), c.picture);
        // The picture spans only 5 by 4 pixels; the count over the whole frame catches a stray
        // pixel anywhere else.
        EXPECT_EQ(f.litCount(), hashes(c.picture));
    }
}

TEST_F(Lines, StraightLinesCoverTheirEndsAndClipPixelByPixel)
{
    // Both ends are included and must be given in ascending order, whichever way the line under
    // test runs; otherwise the set is empty.
    auto row = [](int y, int from, int to) {
        Pixels p;
        for (int x = from; x <= to; ++x) p.insert({x, y});
        return p;
    };
    auto column = [](int x, int from, int to) {
        Pixels p;
        for (int y = from; y <= to; ++y) p.insert({x, y});
        return p;
    };
    // A 45 degree line from the origin leaves the 64-row panel after (63,63), long before it runs
    // out of columns.
    Pixels diagonal;
    for (int k = 0; k < 64; ++k) diagonal.insert({k, k});

    EXPECT_EQ(drawn([] { OLED_DrawLine(10, 5, 3, 5, WHITE); }), row(5, 3, 10));
    // Right edge: nothing wraps onto the left of the panel.
    EXPECT_EQ(drawn([] { OLED_DrawLine(120, 10, 135, 10, WHITE); }), row(10, 120, 127));
    // Bottom edge, either direction.
    EXPECT_EQ(drawn([] { OLED_DrawLine(5, 60, 5, 70, WHITE); }), column(5, 60, 63));
    // The line starts off the panel, so the part that is on it must still be drawn after the
    // clipped start.
    EXPECT_EQ(drawn([] { OLED_DrawLine(5, 250, 5, 60, WHITE); }), column(5, 60, 63));
    EXPECT_EQ(drawn([] { OLED_DrawLine(0, 0, 255, 255, WHITE); }), diagonal);
    EXPECT_EQ(drawn([] { OLED_DrawLine(200, 100, 255, 70, WHITE); }), Pixels{});
}

TEST_F(Lines, BlackErasesWhatWhiteDrew)
{
    OLED_DrawLine(3, 7, 90, 40, WHITE);
    OLED_DrawLine(3, 7, 90, 40, BLACK);
    EXPECT_EQ(sentFrame().litCount(), 0);

    OLED_Fill(WHITE);
    OLED_DrawLine(3, 7, 90, 40, BLACK);
    // The line spans 87 columns and 33 rows, so it has one pixel per column, 87 + 1 = 88 in all.
    EXPECT_EQ(sentFrame().litCount(), 128 * 64 - 88);
}

// Rounds n / d to the nearest integer, halves down (n >= 0, d > 0).
int roundHalfDown(int n, int d) { return (2 * n + d - 1) / (2 * d); }

// Every step along the longer axis, the nearest pixel on the shorter one, ties toward the start.
Pixels modelLine(int x1, int y1, int x2, int y2)
{
    const int dx = std::abs(x2 - x1), dy = std::abs(y2 - y1);
    const int sx = x2 < x1 ? -1 : 1, sy = y2 < y1 ? -1 : 1;
    const int steps = std::max(dx, dy);
    Pixels p;
    for (int k = 0; k <= steps; ++k) {
        const int x = dx >= dy ? x1 + sx * k : x1 + sx * roundHalfDown(k * dx, steps);
        // A single point has steps == 0, and max keeps the divisor positive. The branch for x
        // needs no such guard, since dx < dy already makes steps at least 1. For (0,0) to (2,1), k
        // = 1 gives roundHalfDown(1, 2) = 3 / 4 = 0, the starting row.
        const int y = dx >= dy ? y1 + sy * roundHalfDown(k * dy, std::max(steps, 1)) : y1 + sy * k;
        // Points lie between the two end points, which are not negative here, so only the upper
        // limits need a check.
        if (x < Frame::defaultWidth && y < Frame::defaultHeight) p.insert({x, y});
    }
    return p;
}

TEST_F(Lines, RandomLinesMatchTheRoundingModelInBothDirections)
{
    std::mt19937 random(20240531);
    for (int i = 0; i < 500; ++i) {
        // Mostly on the panel, some running off it to the right or bottom.
        const bool off = i % 4 == 0;
        // 255 is the largest coordinate a uint8_t parameter can carry, so u8 below loses nothing.
        std::uniform_int_distribution<int> col(0, off ? 255 : 127), row(0, off ? 255 : 63);
        const int x1 = col(random), y1 = row(random), x2 = col(random), y2 = row(random);
        const auto u8 = [](int v) { return static_cast<uint8_t>(v); };
        SCOPED_TRACE(testing::Message() << "(" << x1 << "," << y1 << ") <-> (" << x2 << "," << y2 << ")");

        const Pixels forward = drawn([&] { OLED_DrawLine(u8(x1), u8(y1), u8(x2), u8(y2), WHITE); });
        const Pixels backward = drawn([&] { OLED_DrawLine(u8(x2), u8(y2), u8(x1), u8(y1), WHITE); });
        ASSERT_EQ(forward, modelLine(x1, y1, x2, y2));
        ASSERT_EQ(backward, modelLine(x2, y2, x1, y1));
        if (!off) {
            // One pixel per step plus the starting one; this holds only when clipping has removed
            // none.
            ASSERT_EQ(forward.size(), static_cast<size_t>(std::max(std::abs(x2 - x1), std::abs(y2 - y1)) + 1));
        }

        // The two directions part only where the exact line passes half-way between two pixels.
        const int dx = std::abs(x2 - x1), dy = std::abs(y2 - y1);
        const int steps = std::max(dx, dy), across = std::min(dx, dy);
        for (const auto& [x, y] : forward) {
            if (backward.count({x, y})) continue;
            const int k = dx >= dy ? std::abs(x - x1) : std::abs(y - y1);
            // The exact offset at step k is k * across / steps, and it is a tie when the remainder
            // is half of steps; doubling both sides avoids the fraction. With steps 2, across 1
            // and k 1, 2 % 4 = 2 is a tie. For odd steps the left side is even and can never
            // match, so both directions must agree. A single point never gets here with steps 0,
            // because both directions light it.
            ASSERT_EQ(2 * k * across % (2 * steps), steps) << "not a tie at " << x << "," << y;
        }
    }
}

TEST_F(Lines, RectangleIsTheBorderWhicheverCornersAreGiven)
{
    Pixels border;
    // The corners are inserted by both loops; the set keeps them once.
    for (int x = 1; x <= 127; ++x) border.insert({x, 1}), border.insert({x, 63});
    for (int y = 1; y <= 63; ++y) border.insert({1, y}), border.insert({127, y});
    EXPECT_EQ(drawn([] { OLED_DrawRectangle(1, 1, 127, 63, WHITE); }), border);
    EXPECT_EQ(drawn([] { OLED_DrawRectangle(127, 63, 1, 1, WHITE); }), border);
    EXPECT_EQ(drawn([] { OLED_DrawRectangle(1, 63, 127, 1, WHITE); }), border);
    EXPECT_EQ(drawn([] { OLED_DrawRectangle(127, 1, 1, 63, WHITE); }), border);

    // The last drawn() call left its border in the buffer.
    OLED_Fill(BLACK);
    OLED_DrawRectangle(6, 4, 2, 1, WHITE);
    // clang-format off
    EXPECT_EQ(sentFrame().picture(0, 0, 8, 6), rows({"........",
                                                     "..#####.",
                                                     "..#...#.",
                                                     "..#...#.",
                                                     "..#####.",
                                                     "........"}));
    // clang-format on
}

TEST_F(Lines, DegenerateRectanglesAreSegmentsOrPoints)
{
    EXPECT_EQ(drawn([] { OLED_DrawRectangle(5, 2, 5, 6, WHITE); }), (Pixels{{5, 2}, {5, 3}, {5, 4}, {5, 5}, {5, 6}}));
    EXPECT_EQ(drawn([] { OLED_DrawRectangle(7, 7, 7, 7, WHITE); }), (Pixels{{7, 7}}));
}

TEST_F(Lines, PolylineIsOpenAndNeedsTwoVertices)
{
    // The last vertex stops at (1,3), so (1,2) stays dark unless a closing segment back to (1,1)
    // is drawn.
    const OLED_Vertex square[] = {{1, 1}, {7, 1}, {7, 5}, {1, 5}, {1, 3}};
    EXPECT_EQ(drawn([] { OLED_DrawPolyline(nullptr, 5, WHITE); }), Pixels{});
    EXPECT_EQ(drawn([&] { OLED_DrawPolyline(square, 0, WHITE); }), Pixels{});
    EXPECT_EQ(drawn([&] { OLED_DrawPolyline(square, 1, WHITE); }), Pixels{});

    // No fill is needed first: the preceding drawn() call cleared the buffer and its one-vertex
    // polyline lit nothing.
    OLED_DrawPolyline(square, 5, WHITE);
    // clang-format off
    EXPECT_EQ(sentFrame().picture(0, 0, 9, 7), rows({".........",
                                                     ".#######.",
                                                     ".......#.",
                                                     ".#.....#.",
                                                     ".#.....#.",
                                                     ".#######.",
                                                     "........."}));
    // clang-format on
}

}  // namespace
