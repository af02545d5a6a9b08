/* The arc's end points in double precision: the angle as a double product rounded to
 * float, our double-precision sine and cosine, and the double product with the radius
 * truncated. The tests hold the firmware's float route to exactly these offsets.
 * Compiled without fused multiply-adds, as the firmware is.
 *
 * The sine and cosine: the argument is reduced to r = x - n * pi/2 with |r| <= pi/4
 * (Cody-Waite: n * pi/2 is subtracted in pieces of 33 bits, exact for |n| < 2^20), r is
 * kept as a head and a tail, and minimax polynomials on [-pi/4, pi/4] give the sine and
 * cosine of r; n mod 4 picks which one, and its sign. */
#include "trig_reference.h"

#include <math.h>
#include <stdint.h>
#include <string.h>

#include "OLED.h"

namespace trig_reference {

/* sine kernel: sin x ~ x + x^3 (S1 + S2 z + ... + S6 z^5), z = x^2, relative error 2^-58 */
static const double OLED_SIN_S1 = -0x1.5555555555549p-3;
static const double OLED_SIN_S2 = 0x1.111111110f881p-7;
static const double OLED_SIN_S3 = -0x1.a01a019c126c0p-13;
static const double OLED_SIN_S4 = 0x1.71de3578752fap-19;
static const double OLED_SIN_S5 = -0x1.ae5e66d5863a8p-26;
static const double OLED_SIN_S6 = 0x1.5d932f77f7563p-33;

/* cosine kernel: cos x ~ 1 - z/2 + z^2 (C1 + C2 z + ... + C6 z^5), absolute error 2^-64 */
static const double OLED_COS_C1 = 0x1.555555555554cp-5;
static const double OLED_COS_C2 = -0x1.6c16c16c15184p-10;
static const double OLED_COS_C3 = 0x1.a01a019cb26fbp-16;
static const double OLED_COS_C4 = -0x1.27e4f80a76e2fp-22;
static const double OLED_COS_C5 = 0x1.1ee9ec4814d69p-29;
static const double OLED_COS_C6 = -0x1.8faecf6483045p-37;

/* pi/2 = PIO2_1 + PIO2_1T to about 86 bits, = PIO2_1 + PIO2_2 + PIO2_3 + PIO2_3T to about 150 */
static const double OLED_PIO2_1 = 0x1.921fb544p+0;
static const double OLED_PIO2_1T = 0x1.0b4611a626331p-34;
static const double OLED_PIO2_2 = 0x1.0b4611a6p-34;
static const double OLED_PIO2_3 = 0x1.3198a2ep-69;
static const double OLED_PIO2_3T = 0x1.b839a252049c1p-104;
static const double OLED_INV_PIO2 = 0x1.45f306dc9c883p-1;

/* Bounds on |x| as the high word of a double without its sign. */
#define OLED_TRIG_MAX_ARGUMENT_HIGH 0x412E8480U  /* 1e6: beyond, n no longer fits 20 bits */
#define OLED_TRIG_TINY_ARGUMENT_HIGH 0x3E400000U /* 2^-27: below, sin x rounds to x, cos x to 1 */
/* 2^-6: a reduced argument this small may have lost more bits to cancellation than the
 * two-piece reduction keeps (its error is below |n| 2^-86), so take all four pieces. */
#define OLED_TRIG_PRECISE_REDUCTION_HIGH 0x3F900000U

/* The high 32 bits of x without the sign bit: they order like |x|. */
static uint32_t OLED_MagnitudeHigh(double x)
{
    uint64_t bits;
    memcpy(&bits, &x, sizeof bits);
    return (uint32_t)(bits >> 32) & 0x7FFFFFFFU;
}

/* x - n * pi/2 as head + tail; returns n. |x| must be below 1e6. */
static int32_t OLED_ReduceHalfPi(double x, double* head, double* tail)
{
    const double scaled = x * OLED_INV_PIO2;
    const int32_t n = (int32_t)(signbit(x) ? scaled - 0.5 : scaled + 0.5);
    const double fn = (double)n;

    /* Exact: fn * PIO2_1 is exact and lies close to x. */
    const double r = x - fn * OLED_PIO2_1;
    double pending = fn * OLED_PIO2_1T;
    double h = r - pending;
    double last = r;
    if (n != 0 && OLED_MagnitudeHigh(h) < OLED_TRIG_PRECISE_REDUCTION_HIGH) {
        /* Subtract each further piece, carrying the rounding error of each step into the next. */
        pending = fn * OLED_PIO2_2;
        h = last - pending;
        pending = fn * OLED_PIO2_3 - ((last - h) - pending);
        last = h;
        h = last - pending;
        pending = fn * OLED_PIO2_3T - ((last - h) - pending);
        last = h;
        h = last - pending;
    }
    *head = h;
    *tail = (last - h) - pending;
    return n;
}

/* sin(x + y) for |x| <= pi/4, |y| tiny beside x, z = x^2: sin x + y cos x. */
static double OLED_SinKernel(double x, double y, double z)
{
    const double poly = OLED_SIN_S2 + z * (OLED_SIN_S3 + z * (OLED_SIN_S4 + z * (OLED_SIN_S5 + z * OLED_SIN_S6)));
    return x + (x * z * (OLED_SIN_S1 + z * poly) + y * (1.0 - 0.5 * z));
}

/* cos(x + y) for |x| <= pi/4, z = x^2: cos x - y sin x. 1 - z/2 is rounded once and its
 * rounding error added back with the small terms. */
static double OLED_CosKernel(double x, double y, double z)
{
    const double poly =
        OLED_COS_C1 + z * (OLED_COS_C2 + z * (OLED_COS_C3 + z * (OLED_COS_C4 + z * (OLED_COS_C5 + z * OLED_COS_C6))));
    const double half_z = 0.5 * z;
    const double lead = 1.0 - half_z;
    return lead + (((1.0 - lead) - half_z) + (z * z * poly - x * y));
}

void SinCos(double x, double* sine, double* cosine)
{
    const uint32_t magnitude = OLED_MagnitudeHigh(x);
    if (magnitude >= OLED_TRIG_MAX_ARGUMENT_HIGH) {
        *sine = NAN;
        *cosine = NAN;
        return;
    }
    if (magnitude < OLED_TRIG_TINY_ARGUMENT_HIGH) {
        *sine = x;
        *cosine = 1.0;
        return;
    }
    double head;
    double tail;
    const int32_t quadrant = OLED_ReduceHalfPi(x, &head, &tail) & 3;
    const double z = head * head;
    const double s = OLED_SinKernel(head, tail, z);
    const double c = OLED_CosKernel(head, tail, z);
    switch (quadrant) {
    case 0:
        *sine = s;
        *cosine = c;
        break;
    case 1:
        *sine = c;
        *cosine = -s;
        break;
    case 2:
        *sine = -s;
        *cosine = -c;
        break;
    default:
        *sine = -c;
        *cosine = s;
        break;
    }
}

double Sin(double x)
{
    double sine;
    double cosine;
    SinCos(x, &sine, &cosine);
    return sine;
}

double Cos(double x)
{
    double sine;
    double cosine;
    SinCos(x, &sine, &cosine);
    return cosine;
}

float ArcRadians(float degrees) { return static_cast<float>(static_cast<double>(degrees) * OLED_DEG_TO_RADIAN); }

int32_t ArcOffset(double value, uint8_t radius) { return static_cast<int32_t>(value * radius); }

}  // namespace trig_reference
