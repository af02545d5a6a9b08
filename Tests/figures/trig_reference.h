// The arc's end points by a double-precision route: the reference the firmware's float
// route must match offset for offset.
#pragma once

#include <cstdint>

namespace trig_reference {

// Sine and cosine accurate to about one unit in the last place for |x| < 1e6; NaN beyond.
double Sin(double x);
double Cos(double x);
void SinCos(double x, double* sine, double* cosine);

// degrees * OLED_DEG_TO_RADIAN in double precision, rounded to float.
float ArcRadians(float degrees);

// value * radius in double precision, truncated toward zero.
int32_t ArcOffset(double value, uint8_t radius);

}  // namespace trig_reference
