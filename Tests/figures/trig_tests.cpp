// The arc's own sine and cosine against the C library.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <stdexcept>
#include <vector>

#include "OLED.h"
#include "OLED_trig.h"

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
            add(static_cast<float>(static_cast<double>(sweep) * OLED_DEG_TO_RADIAN));
        }
        for (const auto& [step_bits, segments] : segments_of_step) {
            const float step = floatOf(step_bits);
            for (uint32_t count = 0; count < segments; ++count)
                add(static_cast<float>(static_cast<double>(static_cast<float>(count) * step) * OLED_DEG_TO_RADIAN));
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

// True when a and b differ by more than one unit in the last place of b.
bool apartMoreThanAnUlp(double a, double b) { return std::fabs(a - b) > std::nextafter(std::fabs(b), 2.0) - std::fabs(b); }

// The first radius at which the truncated offsets differ, or -1.
int firstRadiusApart(double ours, double theirs)
{
    for (int radius = 0; radius <= UINT8_MAX; ++radius)
        if (static_cast<int32_t>(ours * radius) != static_cast<int32_t>(theirs * radius)) return radius;
    return -1;
}

TEST(Trig, ArcOffsetsMatchTheCLibraryAtEveryAngleTheArcProduces)
{
    const ArcAngles angles;
    long angle_count = 0, last_bit_differences = 0, failures = 0;
    angles.forEach([&](float rad) {
        ++angle_count;
        double sine, cosine;
        OLED_SinCos(rad, &sine, &cosine);
        const double c_sine = std::sin(static_cast<double>(rad)), c_cosine = std::cos(static_cast<double>(rad));
        if (sine == c_sine && cosine == c_cosine) return;
        ++last_bit_differences;
        const bool far = apartMoreThanAnUlp(sine, c_sine) || apartMoreThanAnUlp(cosine, c_cosine);
        const int sine_radius = firstRadiusApart(sine, c_sine), cosine_radius = firstRadiusApart(cosine, c_cosine);
        if ((far || sine_radius >= 0 || cosine_radius >= 0) && failures++ < 10) {
            ADD_FAILURE() << "angle " << rad << ": sine " << sine << " vs " << c_sine << " (radius " << sine_radius
                          << "), cosine " << cosine << " vs " << c_cosine << " (radius " << cosine_radius << ")";
        }
    });
    EXPECT_EQ(failures, 0);
    EXPECT_GT(angle_count, 20'000'000);
    RecordProperty("angles", static_cast<int>(angle_count));
    RecordProperty("last_bit_differences", static_cast<int>(last_bit_differences));
}

// Error in units of the last place of the result, against a long double reference.
double ulpError(double got, long double exact)
{
    const double rounded = static_cast<double>(exact);
    const double ulp = std::nextafter(std::fabs(rounded), INFINITY) - std::fabs(rounded);
    return static_cast<double>(std::fabs(static_cast<long double>(got) - exact) / ulp);
}

TEST(Trig, WithinAUnitInTheLastPlaceOverTheWholeRange)
{
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> mantissa(1.0, 2.0);
    double worst_sine = 0, worst_cosine = 0;
    for (int i = 0; i < 300'000; ++i) {
        // Magnitudes from 2^-30 to 2^19, both signs.
        double x = std::ldexp(mantissa(random), static_cast<int>(random() % 50) - 30);
        if (random() & 1) x = -x;
        const long double wide = x;
        worst_sine = std::max(worst_sine, ulpError(OLED_Sin(x), std::sin(wide)));
        worst_cosine = std::max(worst_cosine, ulpError(OLED_Cos(x), std::cos(wide)));
    }
    EXPECT_LT(worst_sine, 0.9);
    EXPECT_LT(worst_cosine, 0.9);
}

TEST(Trig, CloseToMultiplesOfHalfPiTheReductionKeepsItsBits)
{
    // Here x - n pi/2 cancels most of x: the doubles nearest n pi/2 and their neighbours.
    const long double half_pi = std::acos(-1.0L) / 2;
    double worst = 0;
    for (int32_t n = 1; n < (1 << 19); n += (n < 4096 ? 1 : 97)) {
        double x = static_cast<double>(n * half_pi);
        for (int i = 0; i < 3; ++i) x = std::nextafter(x, 0.0);
        for (int i = 0; i < 7; ++i, x = std::nextafter(x, INFINITY)) {
            const long double wide = x;
            worst = std::max({worst, ulpError(OLED_Sin(x), std::sin(wide)), ulpError(OLED_Cos(x), std::cos(wide))});
        }
    }
    EXPECT_LT(worst, 0.9);
}

TEST(Trig, ExactValuesAndArgumentsOutOfRange)
{
    EXPECT_EQ(OLED_Sin(0.0), 0.0);
    EXPECT_TRUE(std::signbit(OLED_Sin(-0.0)));
    EXPECT_EQ(OLED_Cos(0.0), 1.0);
    EXPECT_EQ(OLED_Cos(-1e-10), 1.0);
    EXPECT_EQ(OLED_Sin(1e-10), 1e-10);
    // Just inside the range still reduces correctly, just outside is refused.
    EXPECT_LT(ulpError(OLED_Sin(999999.0), std::sin(999999.0L)), 0.9);
    for (double x : {1e6, -1e6, 1e300, double{INFINITY}, -double{INFINITY}, double{NAN}}) {
        EXPECT_TRUE(std::isnan(OLED_Sin(x))) << x;
        EXPECT_TRUE(std::isnan(OLED_Cos(x))) << x;
    }
}

}  // namespace
