#!/usr/bin/env python3
"""Prints the constants of Core/Src/OLED_trig.cpp.

The sine and cosine kernels are weighted minimax polynomials on |x| <= pi/4, fitted
here with a Remez exchange in 80-digit arithmetic and rounded to double:

    sin x ~ x + x^3 (S1 + S2 z + ... + S6 z^5)            (z = x^2, relative error)
    cos x ~ 1 - z/2 + z^2 (C1 + C2 z + ... + C6 z^5)      (absolute error, cos >= 0.7)

The argument reduction subtracts n * pi/2 as PIO2_1 + PIO2_1T (33 bits, so that n * PIO2_1
is exact for |n| < 2^20, and the rest rounded to double) or, close to a multiple of pi/2,
in four pieces: three of 33 bits and a last one rounded to double.

Needs mpmath (Debian: python3-mpmath). Run: python3 Tools/trig/fit_kernels.py
"""
import mpmath as mp

mp.mp.dps = 80
DEGREE = 5  # polynomial degree in z = x^2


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


def hexfloat(v):
    return float(v).hex()


def main():
    b = (mp.pi / 4) ** 2
    a = b * mp.mpf("1e-9")
    s, s_err = remez(sin_rest, lambda z: z, a, b, DEGREE)
    c, c_err = remez(cos_rest, lambda z: z * z, a, b, DEGREE)
    print(f"/* sine kernel, relative error 2^{float(mp.log(s_err, 2)):.1f} */")
    for k, v in enumerate(s, 1):
        print(f"static const double OLED_SIN_S{k} = {hexfloat(v)};")
    print(f"/* cosine kernel, absolute error 2^{float(mp.log(c_err, 2)):.1f} */")
    for k, v in enumerate(c, 1):
        print(f"static const double OLED_COS_C{k} = {hexfloat(v)};")

    half_pi = mp.pi / 2
    pieces, rest = [], half_pi
    for _ in range(3):
        # 33 significant bits: the piece's exponent sets the scale.
        e = mp.floor(mp.log(abs(rest), 2))
        piece = mp.floor(rest * mp.mpf(2) ** (32 - e)) / mp.mpf(2) ** (32 - e)
        pieces.append(piece)
        rest -= piece
    pieces.append(rest)
    for name, v in zip(("OLED_PIO2_1", "OLED_PIO2_2", "OLED_PIO2_3", "OLED_PIO2_3T"), pieces):
        print(f"static const double {name} = {hexfloat(v)};")
    print(f"static const double OLED_PIO2_1T = {hexfloat(half_pi - pieces[0])};")
    print(f"static const double OLED_INV_PIO2 = {hexfloat(2 / mp.pi)};")


if __name__ == "__main__":
    main()
