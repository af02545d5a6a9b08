#!/usr/bin/env python3
"""Prints the constants of Core/Src/OLED_trig.cpp.

The sine and cosine kernels are weighted minimax polynomials on |x| <= pi/4, fitted
here with a Remez exchange in 80-digit arithmetic:

    sin x ~ x + x^3 (S1 + S2 z + ... + S6 z^5)            (z = x^2, relative error)
    cos x ~ 1 - z/2 + z^2 (C1 + C2 z + ... + C6 z^5)      (absolute error, cos >= 0.7)

The leading three coefficients of each are printed as float pairs (head + tail), the
others as floats. The argument reduction subtracts n * pi/2 in three floats; the first
is pi/2 rounded to float, a multiple of 2^-23, so that x - n * PIO2_1 is exact in one
fused multiply-add. Last, the degrees-to-radians factor of the arc as an integer.

Needs mpmath (Debian: python3-mpmath). Run: python3 Tools/trig/fit_kernels.py
"""
import struct

import mpmath as mp

mp.mp.dps = 80
DEGREE = 5  # polynomial degree in z = x^2
PAIRED = 3  # leading coefficients kept as float pairs


def remez(f, weight, a, b, degree, iterations=30):
    """Coefficients c0..c_degree minimising max |weight(z) (f(z) - sum c_k z^k)| on [a, b]."""
    n = degree + 2
    ref = [a + (b - a) * (1 - mp.cos(mp.pi * (i + 0.5) / n)) / 2 for i in range(n)]
    grid = [a + (b - a) * mp.mpf(i) / 4000 for i in range(1, 4001)]
    for _ in range(iterations):
        rows = [[z**k for k in range(degree + 1)] + [(-1) ** i / weight(z)] for i, z in enumerate(ref)]
        sol = mp.lu_solve(mp.matrix(rows), mp.matrix([f(z) for z in ref]))
        coeffs = [sol[k] for k in range(degree + 1)]
        level = abs(sol[degree + 1])

        def err(z):
            return weight(z) * (f(z) - mp.polyval(coeffs[::-1], z))

        values = [err(z) for z in grid]
        # One extremum between consecutive sign changes, refined by golden-section search.
        runs, start = [], 0
        for i in range(1, len(grid)):
            if mp.sign(values[i]) != mp.sign(values[i - 1]):
                runs.append((start, i - 1))
                start = i
        runs.append((start, len(grid) - 1))
        extrema = []
        for lo, hi in runs:
            k = max(range(lo, hi + 1), key=lambda j: abs(values[j]))
            left, right = grid[max(k - 1, 0)], grid[min(k + 1, len(grid) - 1)]
            for _ in range(60):
                m1 = left + (right - left) * 0.382
                m2 = left + (right - left) * 0.618
                if abs(err(m1)) > abs(err(m2)):
                    right = m2
                else:
                    left = m1
            extrema.append((left + right) / 2)
        if len(extrema) != n:
            raise RuntimeError(f"expected {n} extrema, found {len(extrema)}")
        ref = extrema
        peak = max(abs(err(z)) for z in ref)
        if peak - level < level * mp.mpf("1e-12"):
            break
    return coeffs, peak


def sin_rest(z):
    x = mp.sqrt(z)
    return (mp.sin(x) - x) / (z * x)


def cos_rest(z):
    return (mp.cos(mp.sqrt(z)) - 1 + z / 2) / (z * z)


def to_float(v):
    """v rounded to single precision (through double: close enough for a head)."""
    return struct.unpack("<f", struct.pack("<f", float(v)))[0]


def hexfloat(v):
    """Single-precision hex literal of a value that is a float."""
    mantissa, exponent = float(v).hex().split("p")
    return f"{mantissa.rstrip('0').rstrip('.')}p{exponent}f"


def split(v):
    """v as head + tail, two floats: about 48 bits."""
    head = to_float(v)
    return head, to_float(v - mp.mpf(head))


def main():
    b = (mp.pi / 4) ** 2
    a = b * mp.mpf("1e-9")
    s, s_err = remez(sin_rest, lambda z: z, a, b, DEGREE)
    c, c_err = remez(cos_rest, lambda z: z * z, a, b, DEGREE)
    print(f"/* sine kernel, relative error 2^{float(mp.log(s_err, 2)):.1f} */")
    print(f"/* cosine kernel, absolute error 2^{float(mp.log(c_err, 2)):.1f} */")
    for name, coeffs in (("SIN_S", s), ("COS_C", c)):
        pairs = ", ".join("{%s, %s}" % tuple(hexfloat(x) for x in split(v)) for v in coeffs[:PAIRED])
        singles = ", ".join(hexfloat(to_float(v)) for v in coeffs[PAIRED:])
        print(f"static const OLED_FloatPair OLED_{name}_PAIRED[{PAIRED}] = {{{pairs}}};")
        print(f"static const float OLED_{name}_SINGLE[{DEGREE + 1 - PAIRED}] = {{{singles}}};")

    # pi/2 in three floats; the first times any n below 2^10 is exact in a fused multiply-add.
    rest, pieces = mp.pi / 2, []
    for _ in range(3):
        pieces.append(to_float(rest))
        rest -= mp.mpf(pieces[-1])
    for k, v in enumerate(pieces, 1):
        print(f"static const float OLED_PIO2_{k} = {hexfloat(v)};")
    print(f"/* left out: {mp.nstr(rest, 3)} */")
    print(f"static const float OLED_INV_PIO2 = {hexfloat(to_float(2 / mp.pi))};")

    # The degrees-to-radians factor of the arc as an integer mantissa over 2^58.
    factor = 0.01745329
    mantissa = int(mp.mpf(factor) * mp.mpf(2) ** 58)
    assert mp.mpf(mantissa) / mp.mpf(2) ** 58 == mp.mpf(factor) and 2**52 <= mantissa < 2**53
    print(f"#define OLED_DEG_TO_RADIAN_MANTISSA 0x{mantissa:X}ULL /* times 2^-58 */")


if __name__ == "__main__":
    main()
