/* Sine and cosine as float pairs, and the arc's angle conversion, on the single-precision
 * floating-point unit (fused multiply-adds give exact products).
 *
 * The argument is reduced to h = x - n * pi/2, |h| <= pi/4, with pi/2 in three floats:
 * x - n * PIO2_1 is exact in one fused multiply-add, the other pieces are subtracted as
 * pairs, so h is known to about 1e-18. Minimax polynomials on |h| <= pi/4 then give
 * sin h and cos h, their leading terms in pair arithmetic; n mod 4 picks which one, and
 * its sign. Error against the exact values: a few 1e-14, and relative to the distance
 * from +-1 close to the axes (where 1 - cos h is tiny). Tools/trig/fit_kernels.py
 * computes the constants.
 *
 * This file must be compiled without contraction of a * b + c into fused operations
 * (-ffp-contract=off): the pair arithmetic relies on each product and sum being rounded
 * as written. */
#include "OLED_trig.h"

#include <math.h>
#include <string.h>

#include "OLED.h"

/* sine kernel: sin h ~ h + h^3 (S1 + S2 z + ... + S6 z^5), z = h^2, relative error 2^-58;
 * S1..S3 as pairs, S4..S6 as floats */
static const OLED_FloatPair OLED_SIN_S_PAIRED[3] = {
    {-0x1.555556p-3f, 0x1.555556p-28f}, {0x1.111112p-7f, -0x1.dde0fp-32f}, {-0x1.a01a02p-13f, 0x1.8fb65p-39f}};
static const float OLED_SIN_S_SINGLE[3] = {0x1.71de36p-19f, -0x1.ae5e66p-26f, 0x1.5d933p-33f};

/* cosine kernel: cos h ~ 1 - z/2 + z^2 (C1 + C2 z + ... + C6 z^5), absolute error 2^-64 */
static const OLED_FloatPair OLED_COS_C_PAIRED[3] = {
    {0x1.555556p-5f, -0x1.555556p-30f}, {-0x1.6c16c2p-10f, 0x1.27d5dp-35f}, {0x1.a01a02p-16f, -0x1.8d3642p-42f}};
static const float OLED_COS_C_SINGLE[3] = {-0x1.27e4f8p-22f, 0x1.1ee9ecp-29f, -0x1.8faedp-37f};

/* pi/2 = PIO2_1 + PIO2_2 + PIO2_3 + 1.1e-23; PIO2_1 is a multiple of 2^-23 */
static const float OLED_PIO2_1 = 0x1.921fb6p+0f;
static const float OLED_PIO2_2 = -0x1.777a5cp-25f;
static const float OLED_PIO2_3 = -0x1.ee59dap-50f;
static const float OLED_INV_PIO2 = 0x1.45f306p-1f;

/* OLED_DEG_TO_RADIAN (0.01745329 as a double) is this 53-bit integer times 2^-58. */
#define OLED_DEG_TO_RADIAN_MANTISSA 0x11DF467707C94DULL
#define OLED_DEG_TO_RADIAN_EXPONENT (-58)
static_assert(OLED_DEG_TO_RADIAN_MANTISSA * 0x1p-58 == OLED_DEG_TO_RADIAN,
              "the mantissa must be the arc's degrees-to-radians factor exactly");

/* Bits dropped when a product of a 24-bit and a 53-bit mantissa (76 or 77 bits) is
 * rounded to double, and then from the double's 53 bits to the float's 24. */
#define OLED_DOUBLE_FROM_PRODUCT_BITS_76 23
#define OLED_FLOAT_FROM_DOUBLE_BITS 29

/* ---- exact building blocks ---------------------------------------------------- */

/* The building blocks are a few instructions each: inlined even where the build
 * optimises for size, which would otherwise call them and shuffle pairs through memory. */
#define OLED_INLINE inline __attribute__((always_inline))

/* a * b as a pair, exactly. */
static OLED_INLINE OLED_FloatPair OLED_ExactProduct(float a, float b)
{
    const float product = a * b;
    const OLED_FloatPair result = {product, fmaf(a, b, -product)};
    return result;
}

/* a + b as a pair, exactly, for |a| >= |b| (or a zero). */
static OLED_INLINE OLED_FloatPair OLED_ExactSumOrdered(float a, float b)
{
    const float sum = a + b;
    const OLED_FloatPair result = {sum, b - (sum - a)};
    return result;
}

/* a + b as a pair, exactly, for any a and b. */
static OLED_INLINE OLED_FloatPair OLED_ExactSum(float a, float b)
{
    const float sum = a + b;
    const float b_part = sum - a;
    const OLED_FloatPair result = {sum, (a - (sum - b_part)) + (b - b_part)};
    return result;
}

/* x * y for pairs, to about 2^-46 relative; the result is not normalised. */
static OLED_INLINE OLED_FloatPair OLED_PairProduct(OLED_FloatPair x, OLED_FloatPair y)
{
    OLED_FloatPair result = OLED_ExactProduct(x.head, y.head);
    result.tail += x.head * y.tail + x.tail * y.head;
    return result;
}

/* c + z * x for pairs, where |c| exceeds |z * x| (a Horner step whose terms shrink). */
static OLED_INLINE OLED_FloatPair OLED_PairHornerStep(OLED_FloatPair c, OLED_FloatPair z, OLED_FloatPair x)
{
    const OLED_FloatPair product = OLED_PairProduct(z, x);
    OLED_FloatPair result = OLED_ExactSumOrdered(c.head, product.head);
    result.tail += c.tail + product.tail;
    return result;
}

/* The pair renormalised: the tail below half a unit in the last place of the head. */
static OLED_INLINE OLED_FloatPair OLED_PairNormalised(OLED_FloatPair x) { return OLED_ExactSumOrdered(x.head, x.tail); }

static OLED_INLINE OLED_FloatPair OLED_PairNegated(OLED_FloatPair x)
{
    const OLED_FloatPair result = {-x.head, -x.tail};
    return result;
}

/* ---- angle conversion ----------------------------------------------------------- */

float OLED_DegreesToRadians(float degrees)
{
    uint32_t bits;
    memcpy(&bits, &degrees, sizeof bits);
    const uint32_t sign = bits & 0x80000000U;
    const uint32_t biased_exponent = (bits >> 23) & 0xFFU;
    if (biased_exponent == 0) {
        return degrees; /* zero */
    }
    const uint32_t mantissa = (bits & 0x7FFFFFU) | 0x800000U;

    /* The exact product of the mantissas, 76 or 77 bits: upper * 2^32 + lower. */
    const uint64_t low_part = (uint64_t)mantissa * (uint32_t)OLED_DEG_TO_RADIAN_MANTISSA;
    const uint64_t high_part = (uint64_t)mantissa * (uint32_t)(OLED_DEG_TO_RADIAN_MANTISSA >> 32);
    const uint64_t upper = high_part + (low_part >> 32);
    const uint32_t lower = (uint32_t)low_part;
    const uint32_t extra_bit = (upper >> 44) != 0 ? 1U : 0U; /* 77 bits rather than 76 */

    /* Round to the 53 bits of a double, to nearest, ties to even: all dropped bits are in
     * the lower word. */
    const uint32_t dropped = OLED_DOUBLE_FROM_PRODUCT_BITS_76 + extra_bit;
    const uint32_t dropped_mask = (1U << dropped) - 1U;
    const uint32_t half = 1U << (dropped - 1U);
    uint64_t double_mantissa = (upper << (32U - dropped)) | (lower >> dropped);
    const uint32_t rest = lower & dropped_mask;
    if (rest > half || (rest == half && (double_mantissa & 1U) != 0)) {
        double_mantissa++; /* may carry to 2^53, which the next rounding keeps */
    }

    /* Round that to the 24 bits of a float, the same way. */
    const uint64_t float_half = 1ULL << (OLED_FLOAT_FROM_DOUBLE_BITS - 1);
    const uint64_t float_rest = double_mantissa & ((1ULL << OLED_FLOAT_FROM_DOUBLE_BITS) - 1U);
    uint32_t float_mantissa = (uint32_t)(double_mantissa >> OLED_FLOAT_FROM_DOUBLE_BITS);
    if (float_rest > float_half || (float_rest == float_half && (float_mantissa & 1U) != 0)) {
        float_mantissa++; /* 2^24 at most: the sum below then carries into the exponent */
    }

    /* degrees = mantissa * 2^(biased_exponent - 150); the result is float_mantissa * 2^e with
     * e = that exponent + the factor's + the bits dropped, and float_mantissa in [2^23, 2^24]. */
    const int32_t exponent =
        (int32_t)biased_exponent - 150 + OLED_DEG_TO_RADIAN_EXPONENT + (int32_t)dropped + OLED_FLOAT_FROM_DOUBLE_BITS;
    const uint32_t result_bits = sign + ((uint32_t)(exponent + 149) << 23) + float_mantissa;
    float radians;
    memcpy(&radians, &result_bits, sizeof radians);
    return radians;
}

/* ---- sine and cosine ------------------------------------------------------------ */

/* x - n * pi/2 as a pair; returns n. */
static int32_t OLED_ReduceHalfPi(float x, OLED_FloatPair* reduced)
{
    const float scaled = x * OLED_INV_PIO2;
    /* about the nearest integer, a half away from zero */
    const int32_t n = (int32_t)(scaled + copysignf(0.5f, scaled));
    const float fn = (float)n;
    /* Exact: x and n * PIO2_1 are multiples of 2^-23 (x of 2^-24 below 1) and their
     * difference is below 1. */
    const float first = fmaf(-fn, OLED_PIO2_1, x);
    const OLED_FloatPair second = OLED_ExactProduct(fn, OLED_PIO2_2);
    const OLED_FloatPair difference = OLED_ExactSum(first, -second.head);
    const float tail = difference.tail - second.tail - fn * OLED_PIO2_3;
    *reduced = OLED_PairNormalised({difference.head, tail});
    return n;
}

/* z * (c0 + c1 z + ... + c5 z^5) for a kernel: three leading coefficients as pairs, the
 * others as floats. */
static OLED_FloatPair OLED_KernelTerms(const OLED_FloatPair paired[3], const float single[3], OLED_FloatPair z)
{
    const float small = single[0] + z.head * (single[1] + z.head * single[2]);
    OLED_FloatPair poly = {small, 0.0f};
    for (int k = 2; k >= 0; k--) {
        poly = OLED_PairHornerStep(paired[k], z, poly);
    }
    return OLED_PairProduct(z, poly);
}

/* sin h from h and z = h^2: h + h * (z * poly), the correction below h / 6. */
static OLED_FloatPair OLED_SinKernel(OLED_FloatPair h, OLED_FloatPair z)
{
    const OLED_FloatPair correction = OLED_PairProduct(h, OLED_KernelTerms(OLED_SIN_S_PAIRED, OLED_SIN_S_SINGLE, z));
    OLED_FloatPair result = OLED_ExactSumOrdered(h.head, correction.head);
    result.tail += h.tail + correction.tail;
    return OLED_PairNormalised(result);
}

/* cos h from z = h^2: 1 - z/2 + z^2 poly, with 1 added last so that close to h = 0 the
 * distance from 1 keeps its relative precision. */
static OLED_FloatPair OLED_CosKernel(OLED_FloatPair z)
{
    const OLED_FloatPair quartic = OLED_PairProduct(z, OLED_KernelTerms(OLED_COS_C_PAIRED, OLED_COS_C_SINGLE, z));
    /* -z/2 + quartic, then 1 + that; both sums have the larger term first */
    OLED_FloatPair below_one = OLED_ExactSumOrdered(-0.5f * z.head, quartic.head);
    below_one.tail += quartic.tail - 0.5f * z.tail;
    OLED_FloatPair result = OLED_ExactSumOrdered(1.0f, below_one.head);
    result.tail += below_one.tail;
    return OLED_PairNormalised(result);
}

/* Sine and cosine of x = h + n pi/2 from sin h and cos h. */
static void OLED_PairsOfQuadrant(OLED_FloatPair h, int32_t quadrant, OLED_FloatPair* sine, OLED_FloatPair* cosine)
{
    /* h^2 to about 2^-48 relative (the tail's square is below that) */
    OLED_FloatPair z = OLED_ExactProduct(h.head, h.head);
    z.tail += 2.0f * h.head * h.tail;
    OLED_FloatPair s = OLED_SinKernel(h, z);
    OLED_FloatPair c = OLED_CosKernel(z);
    /* a quarter turn: (sin, cos) becomes (cos, -sin); a half turn negates both */
    if ((quadrant & 1) != 0) {
        const OLED_FloatPair turned = c;
        c = OLED_PairNegated(s);
        s = turned;
    }
    if ((quadrant & 2) != 0) {
        s = OLED_PairNegated(s);
        c = OLED_PairNegated(c);
    }
    *sine = s;
    *cosine = c;
}

void OLED_SinCosPair(float rad, OLED_FloatPair* sine, OLED_FloatPair* cosine)
{
    OLED_FloatPair h;
    const int32_t quadrant = OLED_ReduceHalfPi(rad, &h) & 3;
    OLED_PairsOfQuadrant(h, quadrant, sine, cosine);
}

void OLED_ArcOffsets(float rad, uint8_t radius, int32_t* dx, int32_t* dy)
{
    OLED_FloatPair sine;
    OLED_FloatPair cosine;
    OLED_SinCosPair(rad, &sine, &cosine);
    *dx = OLED_ScaleTruncated(sine, radius);
    *dy = OLED_ScaleTruncated(cosine, radius);
}

int32_t OLED_ScaleTruncated(OLED_FloatPair value, uint8_t radius)
{
    const float r = (float)radius;
    /* radius * value = product + rest, product a float and |rest| far below 1 */
    float product = r * value.head;
    float rest = fmaf(r, value.head, -product) + r * value.tail;
    /* truncation is odd: a negative product is truncated as its exact mirror */
    const bool negative = product < 0.0f;
    if (negative) {
        product = -product;
        rest = -rest;
    }
    int32_t whole = (int32_t)product;
    /* product - whole is exact; compare rest with what moves the sum across an integer */
    const float fraction = product - (float)whole;
    if (rest < -fraction) {
        whole = whole > 0 ? whole - 1 : 0;
    } else if (rest >= 1.0f - fraction) {
        whole = whole + 1;
    }
    return negative ? -whole : whole;
}
