// Circles and arcs, as the panel receives them.
#include <gtest/gtest.h>

#include <initializer_list>

#include "OLED.h"
#include "figures.h"
#include "frame.h"

using namespace test_support;
using namespace figures_test;

namespace {

class Circles : public ::testing::Test {
protected:
    void SetUp() override { OLED_Fill(BLACK); }
};

TEST_F(Circles, SmallCirclesAroundTheirCentre)
{
    const struct {
        uint8_t radius;
        std::string picture;  // the square of side 2 * radius + 1 around (50, 30)
    } cases[] = {
        {0, rows({"#"})},
        {1, rows({".#.", "#.#", ".#."})},
        {2, rows({".###.", "#...#", "#...#", "#...#", ".###."})},
        {3, rows({"..###..", ".#...#.", "#.....#", "#.....#", "#.....#", ".#...#.", "..###.."})},
        // clang-format off
        {5, rows({"...#####...",
                  "..#.....#..",
                  ".#.......#.",
                  "#.........#",
                  "#.........#",
                  "#.........#",
                  "#.........#",
                  "#.........#",
                  ".#.......#.",
                  "..#.....#..",
                  "...#####..."})},
        // clang-format on
    };
    for (const auto& c : cases) {
        OLED_Fill(BLACK);
        OLED_DrawCircle(50, 30, c.radius, WHITE);
        const Frame f = sentFrame();
        const int side = 2 * c.radius + 1;
        EXPECT_EQ(f.picture(50 - c.radius, 30 - c.radius, side, side), c.picture) << "radius " << int(c.radius);
        EXPECT_EQ(f.litCount(), hashes(c.picture)) << "radius " << int(c.radius);
    }
}

TEST_F(Circles, CentreOffThePanelDrawsNothing)
{
    EXPECT_EQ(drawn([] { OLED_DrawCircle(128, 10, 5, WHITE); }), Pixels{});
    EXPECT_EQ(drawn([] { OLED_DrawCircle(10, 64, 5, WHITE); }), Pixels{});
    EXPECT_EQ(drawn([] { OLED_DrawCircle(255, 255, 200, WHITE); }), Pixels{});
}

TEST_F(Circles, PixelsBeyondTheEdgesAreDroppedNotWrapped)
{
    EXPECT_EQ(drawn([] { OLED_DrawCircle(0, 31, 1, WHITE); }), (Pixels{{1, 31}, {0, 32}, {0, 30}}));

    // Radius 129 from the left edge: only the far side of the circle shows, in the corners of
    // the right edge; its left side (column -129) does not come back in column 127.
    const Pixels far_side = drawn([] { OLED_DrawCircle(0, 31, 129, WHITE); });
    EXPECT_EQ(far_side.size(), 25u);
    for (const auto& [x, y] : far_side) {
        EXPECT_GE(x, 125);
        EXPECT_TRUE(y <= 11 || y >= 51) << x << "," << y;
    }
    EXPECT_EQ(drawn([] { OLED_DrawCircle(0, 31, 200, WHITE); }), Pixels{});
}

TEST_F(Circles, BlackRetracesWhite)
{
    for (uint8_t radius : std::initializer_list<uint8_t>{0, 1, 7, 40, 130}) {
        OLED_DrawCircle(60, 30, radius, WHITE);
        OLED_DrawCircle(60, 30, radius, BLACK);
    }
    EXPECT_EQ(sentFrame().litCount(), 0);
}

class Arcs : public Circles {};

TEST_F(Arcs, QuarterTurnsLandOnePixelShortExceptAtZero)
{
    OLED_DrawArc(63, 31, 5, 0, 270, WHITE);
    // clang-format off
    EXPECT_EQ(sentFrame().picture(58, 26, 11, 11), rows({"...........",
                                                         "...#####...",
                                                         "..#.....#..",
                                                         ".#.......#.",
                                                         ".#.......#.",
                                                         ".#.......#.",
                                                         ".........#.",
                                                         ".........#.",
                                                         "........#..",
                                                         ".....###...",
                                                         ".....#....."}));
    // clang-format on

    const Pixels wide = drawn([] { OLED_DrawArc(63, 31, 20, 0, 270, WHITE); });
    for (const auto& on : {std::pair{63, 51}, {82, 31}, {63, 12}, {44, 31}}) {
        EXPECT_TRUE(wide.count(on)) << on.first << "," << on.second;
    }
    for (const auto& off : {std::pair{63, 52}, {83, 31}, {63, 11}, {43, 31}}) {
        EXPECT_FALSE(wide.count(off)) << off.first << "," << off.second;
    }
}

TEST_F(Arcs, SegmentsAreLinesBetweenTheirEndPoints)
{
    // First chord of the radius-5 and radius-20 arcs.
    EXPECT_EQ(drawn([] { OLED_DrawArc(63, 31, 5, 0, 10, WHITE); }),
              drawn([] { OLED_DrawLine(63, 36, 63, 35, WHITE); }));
    EXPECT_EQ(drawn([] { OLED_DrawArc(63, 31, 20, 0, 10, WHITE); }),
              drawn([] { OLED_DrawLine(63, 51, 66, 50, WHITE); }));
    // One chord from 94.5 degrees (step 10.5, index 9) to 105.
    EXPECT_EQ(drawn([] { OLED_DrawArc(63, 31, 20, 95, 105, WHITE); }),
              drawn([] { OLED_DrawLine(82, 30, 82, 26, WHITE); }));
    // The last chord of a full turn ends at (63, 35), one pixel short of where the first began.
    EXPECT_EQ(drawn([] { OLED_DrawArc(63, 31, 5, 350, 360, WHITE); }), (Pixels{{63, 35}}));
    EXPECT_TRUE(drawn([] { OLED_DrawArc(63, 31, 5, 0, 360, WHITE); }).count({63, 36}));
}

TEST_F(Arcs, AnglesGoPastTheFullTurnUnreduced)
{
    OLED_DrawArc(63, 31, 5, 300, 570, WHITE);
    // clang-format off
    EXPECT_EQ(sentFrame().picture(58, 26, 11, 11), rows({"...........",
                                                         "...#####...",
                                                         "........#..",
                                                         ".........#.",
                                                         ".........#.",
                                                         ".........#.",
                                                         ".........#.",
                                                         ".#.......#.",
                                                         "..#.....#..",
                                                         "...#####...",
                                                         "..........."}));
    // clang-format on
    EXPECT_EQ(drawn([] { OLED_DrawArc(63, 31, 5, 300, 210, WHITE); }), Pixels{});
}

TEST_F(Arcs, SweepsWithoutASegmentDrawNothing)
{
    EXPECT_EQ(drawn([] { OLED_DrawArc(63, 31, 20, 0, 9, WHITE); }), Pixels{});
    EXPECT_EQ(drawn([] { OLED_DrawArc(63, 31, 20, 100, 100, WHITE); }), Pixels{});
    EXPECT_EQ(drawn([] { OLED_DrawArc(63, 31, 20, 65535, 0, WHITE); }), Pixels{});
}

TEST_F(Arcs, UnevenSweepStepsFromAngleZero)
{
    // Step 275 / 27: the first point lies at angle 0 whatever the start within the first step,
    // the last exactly at 275 degrees.
    const Pixels from_five = drawn([] { OLED_DrawArc(63, 31, 20, 5, 275, WHITE); });
    EXPECT_EQ(from_five, drawn([] { OLED_DrawArc(63, 31, 20, 0, 275, WHITE); }));
    EXPECT_TRUE(from_five.count({63, 51}));
    EXPECT_TRUE(from_five.count({44, 32}));
}

TEST_F(Arcs, NearAnEdgeTheArcIsCutNotWrappedAcrossThePanel)
{
    // The same arc drawn clear of the edges, shifted onto the edge, must match what the panel
    // keeps of it; nothing may appear on the far side.
    struct Case {
        uint8_t x, y;              // centre near an edge
        uint8_t clear_x, clear_y;  // the same arc clear of the edges
    };
    for (const Case c : {Case{5, 31, 105, 31}, Case{63, 5, 63, 35}, Case{122, 60, 62, 30}}) {
        SCOPED_TRACE(testing::Message() << "centre " << int(c.x) << "," << int(c.y));
        const Pixels near = drawn([&] { OLED_DrawArc(c.x, c.y, 20, 0, 360, WHITE); });
        const Pixels clear = drawn([&] { OLED_DrawArc(c.clear_x, c.clear_y, 20, 0, 360, WHITE); });
        Pixels expected;
        for (const auto& [x, y] : clear) {
            const int nx = x + c.x - c.clear_x, ny = y + c.y - c.clear_y;
            if (nx >= 0 && nx < Frame::defaultWidth && ny >= 0 && ny < Frame::defaultHeight) expected.insert({nx, ny});
        }
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(near, expected);
    }
}

TEST_F(Arcs, BlackRetracesWhite)
{
    OLED_DrawArc(63, 31, 20, 0, 270, WHITE);
    OLED_DrawArc(5, 31, 20, 0, 360, WHITE);
    OLED_DrawArc(63, 31, 20, 0, 270, BLACK);
    OLED_DrawArc(5, 31, 20, 0, 360, BLACK);
    EXPECT_EQ(sentFrame().litCount(), 0);
}

}  // namespace
