/* The arc's end points with the single-precision floating-point unit only.
 *
 * The arc places an end point at offsets trunc(r sin a), trunc(r cos a) from its centre,
 * with the angle a in radians rounded to a float. Sine and cosine are carried as float
 * pairs (head + tail, about 46 bits) so that scaling by a radius 0..255 and truncating
 * lands on the same integer as a double-precision sine or cosine would. */
#ifndef OLED_TRIG_H
#define OLED_TRIG_H

#include <stdint.h>

/* A value head + tail; |tail| is at most about one unit in the last place of head. */
typedef struct {
    float head;
    float tail;
} OLED_FloatPair;

/* degrees * OLED_DEG_TO_RADIAN rounded to double, then to float, without double
 * arithmetic. degrees is zero or a normal float below 2^24 in magnitude. */
float OLED_DegreesToRadians(float degrees);

/* Sine and cosine of an angle, for |rad| below 2048 (the arc reaches 1144), each within a
 * few 1e-14 of the exact value; close to +-1 the distance from +-1 keeps its relative
 * precision. */
void OLED_SinCosPair(float rad, OLED_FloatPair* sine, OLED_FloatPair* cosine);

/* trunc(radius * value), value a sine or cosine from OLED_SinCosPair. */
int32_t OLED_ScaleTruncated(OLED_FloatPair value, uint8_t radius);

/* The arc's end point offsets trunc(radius sin rad), trunc(radius cos rad), from the
 * float pairs. */
void OLED_ArcOffsets(float rad, uint8_t radius, int32_t* dx, int32_t* dy);

#endif
