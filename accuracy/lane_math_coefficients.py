#!/usr/bin/python3
"""Polynomial coefficients of solve/internal/lanes/lane_math.h.

Run with Debian's interpreter (mpmath 1.2.1):

    /usr/bin/python3 accuracy/lane_math_coefficients.py

Each kernel evaluates, in z = x*x, the part of its series beyond the terms
that are kept exact:

    atan(u) = u + u*z*A(z),            |u| <= 1/2      (with a margin)
    sin(x)  = x + x*z*S(z),            0 <= x <= pi/3   (with a margin)
    cos(x)  = 1 - (z/2 - z*z*C(z)),    0 <= x <= pi/3   (with a margin)

A, S and C are Chebyshev interpolants (mpmath.chebyfit, close to minimax)
with the fewest coefficients whose error, relative to the assembled result,
is below 2^-58 (1/32 of the rounding error of a double) on a grid.  The
coefficients are then rounded to double (the leading one's rounding alone
costs about 2^-56 in sin and cos: the floor of any double coefficient), and
the error of the polynomial as fitted and as rounded is measured on a dense
grid in 60-digit arithmetic; both are printed, with the coefficients as C++
hex floats, highest degree first (the order of the header's arrays).
"""
import mpmath
from mpmath import mp, mpf

mp.dps = 60

TARGET = mpf(2) ** -58
# Reduced argument bound of atan: the reduction leaves |u| < 1/2 (|u| <= 1/3
# above the threshold t = 1/2), widened by a margin.
ATAN_U_MAX = mpf("0.5001")
# The sextant, widened likewise.
SEXTANT_MAX = mp.pi / 3 * mpf("1.0001")


def atan_rest(z):
    u = mpmath.sqrt(z)
    return (mpmath.atan(u) - u) / (u * z)


def sin_rest(z):
    x = mpmath.sqrt(z)
    return (mpmath.sin(x) - x) / (x * z)


def cos_rest(z):
    x = mpmath.sqrt(z)
    return (mpmath.cos(x) - 1 + z / 2) / (z * z)


def atan_relative_error(coefficients, u):
    z = u * u
    return abs(u + u * z * mpmath.polyval(coefficients, z) - mpmath.atan(u)) / mpmath.atan(u)


def sin_relative_error(coefficients, x):
    z = x * x
    return abs(x + x * z * mpmath.polyval(coefficients, z) - mpmath.sin(x)) / mpmath.sin(x)


def cos_relative_error(coefficients, x):
    z = x * x
    return abs(1 - z / 2 + z * z * mpmath.polyval(coefficients, z) - mpmath.cos(x)) / mpmath.cos(x)


KERNELS = [
    # name, rest, argument bound, relative error of the assembled result
    ("atan", atan_rest, ATAN_U_MAX, atan_relative_error),
    ("sin", sin_rest, SEXTANT_MAX, sin_relative_error),
    ("cos", cos_rest, SEXTANT_MAX, cos_relative_error),
]


def worst_error(measure, coefficients, bound, points=4000):
    return max(measure(coefficients, bound * mpf(i) / points) for i in range(1, points + 1))


def print_constants():
    """The split of pi/4."""
    quarter_pi = mp.pi / 4
    high = mpf(float(quarter_pi))
    # k * high must be exact for k = 0..4: high needs at most 51 significant bits.
    bits = 53
    while bits > 0 and mpf(float(high * 2 ** (bits - 1 - mpmath.floor(mpmath.log(high, 2))))) % 2 == 0:
        bits -= 1
    print("// pi/4 = high + low, high with %d significant bits" % bits)
    print("    high %s, low %s" % (float(high).hex(), float(quarter_pi - high).hex()))


def main():
    print_constants()
    for name, rest, bound, measure in KERNELS:
        for count in range(3, 20):
            fitted = mpmath.chebyfit(rest, [0, bound * bound], count)
            if worst_error(measure, fitted, bound, 400) < TARGET:
                break
        rounded = [mpf(float(c)) for c in fitted]
        fit_error = worst_error(measure, fitted, bound)
        rounded_error = worst_error(measure, rounded, bound)
        print("// %s: %d coefficients for argument <= %s; worst relative error"
              " 2^%s as fitted, 2^%s rounded to double"
              % (name, count, mpmath.nstr(bound, 10), mpmath.nstr(mpmath.log(fit_error, 2), 4),
                 mpmath.nstr(mpmath.log(rounded_error, 2), 4)))
        for c in rounded:
            print("    %s," % float(c).hex())


if __name__ == "__main__":
    main()
