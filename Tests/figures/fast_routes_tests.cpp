// The figures' direct writes to the frame buffer against the plain route, one
// OLED_DrawPixel call per pixel: the same frame, bit for bit, over a noisy background,
// in both colours and in a colour that is neither.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "OLED.h"
#include "frame.h"
#include "plain_route.h"

using namespace test_support;

namespace {

const OLED_Color colours[] = {WHITE, BLACK, static_cast<OLED_Color>(2)};

// Draws the same figure both ways over the same background.
void expectSameAsPlain(const std::function<void()>& fast, const std::function<void()>& slow, uint32_t seed)
{
    plain::paintNoise(seed);
    fast();
    const Frame actual = sentFrame();
    plain::paintNoise(seed);
    slow();
    const Frame expected = sentFrame();
    ASSERT_EQ(plain::difference(actual, expected), "");
}

struct Segment {
    int x1, y1, x2, y2;
};

// Spans within a page, across page boundaries and cut by an edge; lines touching the
// panel's corners, leaving it by one pixel, or lying wholly off it.
const Segment edgeCases[] = {
    {5, 5, 5, 5},    {0, 0, 0, 0},       {127, 63, 127, 63}, {128, 10, 128, 10}, {10, 64, 10, 64}, {0, 9, 127, 9},
    {127, 9, 0, 9},  {120, 10, 135, 10}, {135, 10, 120, 10}, {200, 10, 255, 10}, {0, 70, 127, 70}, {3, 0, 3, 63},
    {3, 63, 3, 0},   {3, 7, 3, 8},       {3, 8, 3, 15},      {3, 9, 3, 14},      {3, 2, 3, 5},     {3, 60, 3, 200},
    {3, 250, 3, 60}, {130, 0, 130, 63},  {0, 0, 127, 63},    {127, 63, 0, 0},    {127, 0, 0, 63},  {0, 63, 127, 0},
    {0, 0, 128, 64}, {0, 0, 255, 255},   {255, 255, 0, 0},   {126, 1, 128, 2},   {1, 62, 2, 64},   {200, 100, 255, 70},
    {0, 7, 127, 8},  {64, 0, 65, 63},    {10, 31, 11, 32},   {127, 62, 126, 63}, {0, 1, 1, 0},
};

TEST(FastRoutes, LineEdgeCasesMatchThePlainRoute)
{
    uint32_t seed = 1;
    for (const Segment& s : edgeCases)
        for (OLED_Color c : colours) {
            SCOPED_TRACE(testing::Message()
                         << "(" << s.x1 << "," << s.y1 << ") -> (" << s.x2 << "," << s.y2 << ") colour " << int(c));
            expectSameAsPlain([&] { OLED_DrawLine(uint8_t(s.x1), uint8_t(s.y1), uint8_t(s.x2), uint8_t(s.y2), c); },
                              [&] { plain::line(s.x1, s.y1, s.x2, s.y2, c); }, seed++);
            expectSameAsPlain(
                [&] { OLED_DrawRectangle(uint8_t(s.x1), uint8_t(s.y1), uint8_t(s.x2), uint8_t(s.y2), c); },
                [&] { plain::rectangle(s.x1, s.y1, s.x2, s.y2, c); }, seed++);
        }
}

TEST(FastRoutes, RandomLinesAndRectanglesMatchThePlainRoute)
{
    std::mt19937 random(15);
    for (int i = 0; i < 1500; ++i) {
        // Mostly on the panel, every third one free to leave it.
        const bool anywhere = i % 3 == 0;
        std::uniform_int_distribution<int> col(0, anywhere ? 255 : 127), row(0, anywhere ? 255 : 63);
        const int x1 = col(random), y1 = row(random);
        // Every fourth one straight.
        const int x2 = i % 4 == 1 ? x1 : col(random), y2 = i % 4 == 2 ? y1 : row(random);
        const OLED_Color c = colours[i % 3];
        SCOPED_TRACE(testing::Message() << "(" << x1 << "," << y1 << ") -> (" << x2 << "," << y2 << ") colour "
                                        << int(c));
        if (i % 2 == 0)
            expectSameAsPlain([&] { OLED_DrawLine(uint8_t(x1), uint8_t(y1), uint8_t(x2), uint8_t(y2), c); },
                              [&] { plain::line(x1, y1, x2, y2, c); }, static_cast<uint32_t>(i));
        else
            expectSameAsPlain([&] { OLED_DrawRectangle(uint8_t(x1), uint8_t(y1), uint8_t(x2), uint8_t(y2), c); },
                              [&] { plain::rectangle(x1, y1, x2, y2, c); }, static_cast<uint32_t>(i));
    }
}

struct CircleCase {
    int x, y, r;
};

// Wholly on the panel touching each edge, one pixel over each edge, off the panel,
// and radii that wrap coordinates past 255.
const CircleCase circleCases[] = {
    {63, 31, 0},   {63, 31, 1},   {63, 31, 20}, {31, 31, 31},  {96, 31, 31},  {63, 31, 32},  {20, 31, 20}, {19, 31, 20},
    {107, 31, 20}, {108, 31, 20}, {63, 20, 20}, {63, 19, 20},  {63, 43, 20},  {63, 44, 20},  {0, 0, 5},    {127, 63, 5},
    {0, 31, 1},    {128, 10, 3},  {10, 64, 3},  {63, 31, 128}, {63, 31, 200}, {127, 0, 255},
};

TEST(FastRoutes, CircleEdgeCasesMatchThePlainRoute)
{
    uint32_t seed = 100;
    for (const CircleCase& k : circleCases)
        for (OLED_Color c : colours) {
            SCOPED_TRACE(testing::Message()
                         << "centre (" << k.x << "," << k.y << ") radius " << k.r << " colour " << int(c));
            expectSameAsPlain([&] { OLED_DrawCircle(uint8_t(k.x), uint8_t(k.y), uint8_t(k.r), c); },
                              [&] { plain::circle(k.x, k.y, k.r, c); }, seed++);
        }
}

TEST(FastRoutes, RandomCirclesMatchThePlainRoute)
{
    std::mt19937 random(31);
    std::uniform_int_distribution<int> col(0, 140), row(0, 70), radius(0, 70);
    for (int i = 0; i < 400; ++i) {
        const int x = col(random), y = row(random), r = i % 8 == 0 ? radius(random) * 3 : radius(random) / 2;
        const OLED_Color c = colours[i % 3];
        SCOPED_TRACE(testing::Message() << "centre (" << x << "," << y << ") radius " << r << " colour " << int(c));
        expectSameAsPlain([&] { OLED_DrawCircle(uint8_t(x), uint8_t(y), uint8_t(r), c); },
                          [&] { plain::circle(x, y, r, c); }, static_cast<uint32_t>(i));
    }
}

}  // namespace
