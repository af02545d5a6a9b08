// The arc's float end points against the double-precision route, and that route (the
// reference, Tests/figures/trig_reference.cpp) against the C library.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "OLED.h"
#include "OLED_trig.h"
#include "trig_reference.h"

namespace {

uint32_t bitsOf(float f)
{
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

float floatOf(uint32_t b)
{
    float f;
    std::memcpy(&f, &b, sizeof f);
    return f;
}

// Every angle, in radians, that the arc can ever hand to sine and cosine: point `count` of a
// sweep split into steps of sweep / segments, for every sweep 10..65535 and every count below
// its segment count, and the end point of every sweep. The set of floats, as a bitmap over
// their bit patterns (positive floats order like their bits).
class ArcAngles {
public:
    ArcAngles() : seen_((limit_ - first_) / 64 + 1)
    {
        // Many sweeps share a step; a step is used from count 0 up to its largest segment count.
        std::map<uint32_t, uint32_t> segments_of_step;
        for (uint32_t sweep = 10; sweep <= UINT16_MAX; ++sweep) {
            const uint32_t segments = sweep * CIRCLE_APPROXIMATION_SEGMENTS / 360;
            uint32_t& most = segments_of_step[bitsOf(static_cast<float>(sweep) / static_cast<float>(segments))];
            most = std::max(most, segments);
            add(trig_reference::ArcRadians(static_cast<float>(sweep)));
        }
        for (const auto& [step_bits, segments] : segments_of_step) {
            const float step = floatOf(step_bits);
            for (uint32_t count = 0; count < segments; ++count)
                add(trig_reference::ArcRadians(static_cast<float>(count) * step));
        }
    }

    template <typename Visit>
    void forEach(Visit visit) const
    {
        for (size_t word = 0; word < seen_.size(); ++word)
            for (uint64_t w = seen_[word]; w != 0; w &= w - 1)
                visit(floatOf(first_ + static_cast<uint32_t>(word * 64 + static_cast<size_t>(__builtin_ctzll(w)))));
    }

private:
    void add(float rad)
    {
        const uint32_t b = bitsOf(rad);
        if (b >= limit_) throw std::out_of_range("arc angle beyond the bitmap");
        seen_[(b - first_) / 64] |= uint64_t{1} << ((b - first_) % 64);
    }

    const uint32_t first_ = bitsOf(0.0f);
    const uint32_t limit_ = bitsOf(1200.0f);
    std::vector<uint64_t> seen_;
};

// Every degree value (count * step, and each sweep) that the arc converts to radians.
template <typename Visit>
void forEachArcDegrees(Visit visit)
{
    std::map<uint32_t, uint32_t> segments_of_step;
    for (uint32_t sweep = 10; sweep <= UINT16_MAX; ++sweep) {
        const uint32_t segments = sweep * CIRCLE_APPROXIMATION_SEGMENTS / 360;
        uint32_t& most = segments_of_step[bitsOf(static_cast<float>(sweep) / static_cast<float>(segments))];
        most = std::max(most, segments);
        visit(static_cast<float>(sweep));
    }
    for (const auto& [step_bits, segments] : segments_of_step) {
        const float step = floatOf(step_bits);
        for (uint32_t count = 0; count < segments; ++count) visit(static_cast<float>(count) * step);
    }
}

TEST(ArcAngle, RoundsLikeTheDoubleProductAtEveryArcAngle)
{
    long degree_count = 0, failures = 0;
    forEachArcDegrees([&](float degrees) {
        ++degree_count;
        const float ours = OLED_DegreesToRadians(degrees), reference = trig_reference::ArcRadians(degrees);
        if (bitsOf(ours) != bitsOf(reference) && failures++ < 10)
            ADD_FAILURE() << std::hexfloat << degrees << " degrees: " << ours << " rather than " << reference;
    });
    EXPECT_EQ(failures, 0);
    EXPECT_GT(degree_count, 20'000'000);
}

TEST(ArcAngle, RoundsLikeTheDoubleProductOverTheWholeFloatRange)
{
    // Any float from 2^-100 to 2^24, both signs, and the ties of the double rounding: the
    // product's 53-bit rounding lands halfway between two floats when the factor's mantissa
    // times the float's ends in the right bits, which random mantissas hit often enough.
    std::mt19937 random(15);
    long failures = 0;
    for (int i = 0; i < 2'000'000; ++i) {
        const auto exponent = static_cast<uint32_t>(27 + random() % 124);  // biased: 2^-100 .. 2^23
        const float degrees = floatOf((static_cast<uint32_t>(random()) & 0x807FFFFFU) | (exponent << 23));
        const float ours = OLED_DegreesToRadians(degrees), reference = trig_reference::ArcRadians(degrees);
        if (bitsOf(ours) != bitsOf(reference) && failures++ < 10)
            ADD_FAILURE() << std::hexfloat << degrees << " degrees: " << ours << " rather than " << reference;
    }
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(bitsOf(OLED_DegreesToRadians(0.0f)), bitsOf(0.0f));
    EXPECT_EQ(bitsOf(OLED_DegreesToRadians(-0.0f)), bitsOf(-0.0f));
}

// The fractions k / r with 1 <= k <= r <= 255 in lowest terms, and the distance from a
// value in [0, 1] to the nearest of them.
class SmallFractions {
public:
    SmallFractions()
    {
        for (int r = 1; r <= UINT8_MAX; ++r)
            for (int k = 1; k <= r; ++k)
                if (std::gcd(k, r) == 1) fractions_.push_back(static_cast<double>(k) / r);
        std::sort(fractions_.begin(), fractions_.end());
        for (size_t bucket = 0; bucket <= kBuckets; ++bucket)
            first_at_or_above_[bucket] = static_cast<uint32_t>(
                std::lower_bound(fractions_.begin(), fractions_.end(), static_cast<double>(bucket) / kBuckets) -
                fractions_.begin());
    }

    double distance(double value) const
    {
        const double a = std::min(std::fabs(value), 1.0);
        size_t i = first_at_or_above_[static_cast<size_t>(a * kBuckets)];
        while (i < fractions_.size() && fractions_[i] < a) ++i;
        double nearest = INFINITY;
        if (i < fractions_.size()) nearest = fractions_[i] - a;
        if (i > 0) nearest = std::min(nearest, a - fractions_[i - 1]);
        return nearest + (std::fabs(value) - a);
    }

private:
    static constexpr size_t kBuckets = 1 << 16;
    std::vector<double> fractions_;
    std::vector<uint32_t> first_at_or_above_ = std::vector<uint32_t>(kBuckets + 1);
};

double valueOf(OLED_FloatPair pair) { return static_cast<double>(pair.head) + static_cast<double>(pair.tail); }

// The float pairs' largest distance from the double route's sine and cosine.
constexpr double kPairError = 1e-13;

// Exhaustive over the angles; for the radii this argument, with S the double route's value,
// e the float pair's distance from it (checked below to be at most kPairError), and
// r = 1..255:
// OLED_ArcOffsets truncates r (head + tail) of the pair: OLED_ScaleTruncated's product +
// rest lies within r 2^-46 of that and decides its truncation exactly, and the exact
// products differ by r e, so wherever S lies farther than e + 2^-45 from every fraction
// k / r (k != 0) both offsets agree at every radius.
// At the few values closer than that (at +-1 close to the axes, and a handful by chance)
// every radius is compared.
TEST(ArcEndPoints, MatchTheDoublePrecisionOffsetsAtEveryAngleAndRadius)
{
    const ArcAngles angles;
    const SmallFractions fractions;
    const double close = kPairError + std::ldexp(1.0, -45);
    long angle_count = 0, compared_in_full = 0, failures = 0;
    double worst_pair = 0;
    angles.forEach([&](float rad) {
        ++angle_count;
        double sine, cosine;
        trig_reference::SinCos(rad, &sine, &cosine);
        OLED_FloatPair sine_pair, cosine_pair;
        OLED_SinCosPair(rad, &sine_pair, &cosine_pair);
        bool compare_in_full = false;
        for (const auto& [reference, pair, name] :
             {std::tuple{sine, sine_pair, "sine"}, std::tuple{cosine, cosine_pair, "cosine"}}) {
            const double pair_error = std::fabs(valueOf(pair) - reference);
            worst_pair = std::max(worst_pair, pair_error);
            if (pair_error > kPairError && failures++ < 10)
                ADD_FAILURE() << std::hexfloat << "angle " << rad << ": " << name << " " << valueOf(pair)
                              << " rather than " << reference;
            compare_in_full = compare_in_full || fractions.distance(reference) <= close;
        }
        if (!compare_in_full) return;
        ++compared_in_full;
        for (int radius = 0; radius <= UINT8_MAX; ++radius) {
            const auto r = static_cast<uint8_t>(radius);
            int32_t dx, dy;
            OLED_ArcOffsets(rad, r, &dx, &dy);
            const int32_t expected_dx = trig_reference::ArcOffset(sine, r);
            const int32_t expected_dy = trig_reference::ArcOffset(cosine, r);
            if ((dx != expected_dx || dy != expected_dy) && failures++ < 10)
                ADD_FAILURE() << std::hexfloat << "angle " << rad << ", radius " << radius << ": offsets " << dx << ", "
                              << dy << " rather than " << expected_dx << ", " << expected_dy;
        }
    });
    EXPECT_EQ(failures, 0);
    EXPECT_GT(angle_count, 20'000'000);
    RecordProperty("angles", static_cast<int>(angle_count));
    RecordProperty("compared_in_full", static_cast<int>(compared_in_full));
    std::printf("%ld angles, %ld compared at every radius, largest error of the pairs %.3g\n", angle_count,
                compared_in_full, worst_pair);
}

// End points where the offset sits closest to the next integer: the axes, where the
// factor's shortfall from pi/180 leaves sine or cosine a hair inside +-1 (one pixel short);
// 30 degrees, a hair below 1/2; and the two values of all arc angles that come closest to a
// fraction k / r by chance (40/173 + 1.9e-13 and 85/243 - 5.0e-13).
TEST(ArcEndPoints, LandWhereTheDoubleRouteLandsClosestToAnInteger)
{
    struct Case {
        const char* name;
        float rad;
        uint8_t radius;
        int32_t dx, dy;
    };
    const auto at = [](float degrees) { return OLED_DegreesToRadians(degrees); };
    const Case cases[] = {
        {"0 degrees: cosine exactly 1", at(0), 20, 0, 20},
        {"30 degrees, radius 10", at(30), 10, 4, 8},
        {"30 degrees, radius 20", at(30), 20, 9, 17},
        {"90 degrees", at(90), 20, 19, 0},
        {"180 degrees", at(180), 20, 0, -19},
        {"270 degrees", at(270), 5, -4, 0},
        {"360 degrees", at(360), 5, 0, 4},
        {"94.5 degrees", at(94.5f), 20, 19, -1},
        {"sine just above 40/173", 0x1.86062ep+7f, 173, 40, 168},
        {"cosine just below 85/243", 0x1.ecf28p+5f, 243, -227, 84},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t dx, dy;
        OLED_ArcOffsets(c.rad, c.radius, &dx, &dy);
        EXPECT_EQ(dx, c.dx);
        EXPECT_EQ(dy, c.dy);
        // and from the float pairs alone
        OLED_FloatPair sine, cosine;
        OLED_SinCosPair(c.rad, &sine, &cosine);
        EXPECT_EQ(OLED_ScaleTruncated(sine, c.radius), c.dx);
        EXPECT_EQ(OLED_ScaleTruncated(cosine, c.radius), c.dy);
    }
}

// Error in units of the last place of the result, against a long double reference.
double ulpError(double got, long double exact)
{
    const double rounded = static_cast<double>(exact);
    const double ulp = std::nextafter(std::fabs(rounded), INFINITY) - std::fabs(rounded);
    return static_cast<double>(std::fabs(static_cast<long double>(got) - exact) / ulp);
}

TEST(TrigReference, WithinAUnitInTheLastPlaceOverTheWholeRange)
{
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> mantissa(1.0, 2.0);
    double worst_sine = 0, worst_cosine = 0;
    for (int i = 0; i < 300'000; ++i) {
        // Magnitudes from 2^-30 to 2^19, both signs.
        double x = std::ldexp(mantissa(random), static_cast<int>(random() % 50) - 30);
        if (random() & 1) x = -x;
        const long double wide = x;
        worst_sine = std::max(worst_sine, ulpError(trig_reference::Sin(x), std::sin(wide)));
        worst_cosine = std::max(worst_cosine, ulpError(trig_reference::Cos(x), std::cos(wide)));
    }
    EXPECT_LT(worst_sine, 0.9);
    EXPECT_LT(worst_cosine, 0.9);
}

TEST(TrigReference, CloseToMultiplesOfHalfPiTheReductionKeepsItsBits)
{
    // Here x - n pi/2 cancels most of x: the doubles nearest n pi/2 and their neighbours.
    const long double half_pi = std::acos(-1.0L) / 2;
    double worst = 0;
    for (int32_t n = 1; n < (1 << 19); n += (n < 4096 ? 1 : 97)) {
        double x = static_cast<double>(n * half_pi);
        for (int i = 0; i < 3; ++i) x = std::nextafter(x, 0.0);
        for (int i = 0; i < 7; ++i, x = std::nextafter(x, INFINITY)) {
            const long double wide = x;
            worst = std::max({worst, ulpError(trig_reference::Sin(x), std::sin(wide)),
                              ulpError(trig_reference::Cos(x), std::cos(wide))});
        }
    }
    EXPECT_LT(worst, 0.9);
}

TEST(TrigReference, ExactValuesAndArgumentsOutOfRange)
{
    EXPECT_EQ(trig_reference::Sin(0.0), 0.0);
    EXPECT_TRUE(std::signbit(trig_reference::Sin(-0.0)));
    EXPECT_EQ(trig_reference::Cos(0.0), 1.0);
    EXPECT_EQ(trig_reference::Cos(-1e-10), 1.0);
    EXPECT_EQ(trig_reference::Sin(1e-10), 1e-10);
    // Just inside the range still reduces correctly, just outside is refused.
    EXPECT_LT(ulpError(trig_reference::Sin(999999.0), std::sin(999999.0L)), 0.9);
    for (double x : {1e6, -1e6, 1e300, double{INFINITY}, -double{INFINITY}, double{NAN}}) {
        EXPECT_TRUE(std::isnan(trig_reference::Sin(x))) << x;
        EXPECT_TRUE(std::isnan(trig_reference::Cos(x))) << x;
    }
}

}  // namespace
