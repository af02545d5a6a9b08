/* Double-precision sine and cosine for the figures, small enough for the flash budget.
 * Accurate to about one unit in the last place for |x| < 1e6 radians; NaN outside that
 * range and for NaN or infinite arguments. */
#ifndef OLED_TRIG_H
#define OLED_TRIG_H

double OLED_Sin(double x);
double OLED_Cos(double x);
/* Both at once; OLED_Sin and OLED_Cos cost as much as this. */
void OLED_SinCos(double x, double *sine, double *cosine);

#endif
