#!/usr/bin/env python3
"""Write trig/trig_tables.h, the constants of the sine and cosine, from mpmath.

    make_tables.py            rewrite trig/trig_tables.h
    make_tables.py --check    exit 1 unless the committed file is what this writes

The integer levels' constants are integers: the bits of 2/pi and pi/2, sin
and cos of j*pi/256 in 128-bit fixed point (with their products by pi/2 in 64
bits for the quick level), and the coefficients of the quick and the fast
level's short polynomials in 64-bit fixed point. The float level's are
doubles, written as exact hexadecimal literals: sin and cos of j*pi/256 as
pairs of doubles with their splits, and its polynomial coefficients. Each is
computed twice, at two working precisions far beyond the bits kept, and must
agree, so no floor or rounding of a constant rests on the last bits of one
evaluation.

It also proves the bound that the argument reduction relies on: over every
double x >= 2^-27 the distance of x*2/pi to the nearest integer is found from
the continued fraction of frac(2^(e-52) * 2/pi) for each exponent e (best
approximations: no multiplier below the next convergent's denominator comes
closer than the last convergent's), and written into the header.
"""

import argparse
import math
import os
import sys
from fractions import Fraction

import mpmath

HERE = os.path.dirname(os.path.abspath(__file__))
HEADER = os.path.join(HERE, "trig_tables.h")

TWO_OVER_PI_WORDS = 34   # covers the widest reduction window at the largest exponent
PI_OVER_TWO_WORDS = 16   # the widest precise level
TABLE_STEPS = 64         # sin and cos of j*pi/256, j = 1..64
QUICK_STEPS = 127        # the quick level's table: j = 1..127
SCALED_EXPONENTS = range(-27, 53)  # the fast reduction's exponents
MASK64 = (1 << 64) - 1
SPLIT_BITS = 27          # the float level's products: 27 bits times 26 are exact


def twice(compute):
    """compute(prec) at two working precisions; both must give the same integers."""
    results = []
    for prec in (3600, 4000):
        with mpmath.workprec(prec):
            results.append(compute())
    if results[0] != results[1]:
        sys.exit("a constant depends on the working precision; raise it")
    return results[0]


def floor_scaled(value, bits):
    return int(mpmath.floor(value * mpmath.mpf(2) ** bits))


def round_scaled(value, bits):
    return int(mpmath.nint(value * mpmath.mpf(2) ** bits))


def words(n, count):
    """count 64-bit words of n, most significant first."""
    return [(n >> (64 * (count - 1 - i))) & MASK64 for i in range(count)]


def two_over_pi():
    return words(twice(lambda: floor_scaled(2 / mpmath.pi, 64 * TWO_OVER_PI_WORDS)),
                 TWO_OVER_PI_WORDS)


def two_over_pi_scaled():
    # floor(2/pi 2^(204 + e)) in four words: m times it is x 2/pi 2^256.
    def compute():
        return [floor_scaled(2 / mpmath.pi, 204 + e) for e in SCALED_EXPONENTS]
    values = twice(compute)
    if max(values) >= 1 << 256:
        sys.exit("a scaled 2/pi does not fit four words")
    return [words(v, 4) for v in values]


def pi_over_two():
    # floor(pi/2 * 2^(64n - 1)): for n words, one integer bit and 64n - 1 fraction bits.
    bits = 64 * PI_OVER_TWO_WORDS - 1
    return words(twice(lambda: floor_scaled(mpmath.pi / 2, bits)), PI_OVER_TWO_WORDS)


def angle_table():
    def compute():
        rows = []
        for j in range(1, TABLE_STEPS + 1):
            a = j * mpmath.pi / 256
            rows.append((round_scaled(mpmath.sin(a), 128), round_scaled(mpmath.cos(a), 128)))
        return rows
    return twice(compute)


def tail_coefficients():
    # With z = 2^14 y^2 (|y| <= pi/512) the fast path evaluates
    #   2^14 (1 - sin(y)/y) = z (1/3! - z 2^-14/5! + z^2 2^-28/7! - z^3 2^-42/9!)
    #   2^14 (1 - cos(y))   = z (1/2! - z 2^-14/4! + z^2 2^-28/6! - z^3 2^-42/8!)
    # in 64-bit fixed point; coefficient k is 2^(78 - 14k) / (2k + 1)! or / (2k)!.
    def compute():
        sin_tail = [round_scaled(mpmath.mpf(1) / mpmath.factorial(2 * k + 1), 78 - 14 * k)
                    for k in range(1, 5)]
        cos_tail = [round_scaled(mpmath.mpf(1) / mpmath.factorial(2 * k), 78 - 14 * k)
                    for k in range(1, 5)]
        return sin_tail, cos_tail
    return twice(compute)


def quick_table():
    # Row j - 1: round(sin b 2^128) and round(cos b 2^128) as two words each,
    # then round(sin b pi/2 2^63) and round(cos b pi/2 2^63), b = j pi/256.
    def compute():
        rows = []
        for j in range(1, QUICK_STEPS + 1):
            b = j * mpmath.pi / 256
            s, c = round_scaled(mpmath.sin(b), 128), round_scaled(mpmath.cos(b), 128)
            sp = round_scaled(mpmath.sin(b) * mpmath.pi / 2, 63)
            cp = round_scaled(mpmath.cos(b) * mpmath.pi / 2, 63)
            rows.append([s >> 64, s & MASK64, c >> 64, c & MASK64, sp, cp])
        return rows
    rows = twice(compute)
    if max(max(r) for r in rows) > MASK64:
        sys.exit("a quick table entry does not fit a word")
    return rows


def quick_coefficients():
    # With a the reduced angle in quarter turns (|a| <= 2^-8, eps = a pi/2) and
    # z = a^2 2^80, the quick level evaluates by Horner's rule, each step's
    # factor being z 2^-64 = a^2 2^16,
    #   2^81 (1 - sin(eps)/eps) = z (t1 - z (t2 - z t3)) / 2^128,
    #   2^79 (1 - cos(eps))     = z (k1 - z (k2 - z k3)) / 2^128,
    # tk = (pi/2)^(2k) / (2k + 1)! 2^(81 - 16k) and kk = (pi/2)^(2k) / (2k)! 2^(79 - 16k),
    # rounded to nearest.
    def compute():
        half_pi = mpmath.pi / 2
        sin_tail = [round_scaled(half_pi ** (2 * k) / mpmath.factorial(2 * k + 1), 81 - 16 * k)
                    for k in range(1, 4)]
        cos_tail = [round_scaled(half_pi ** (2 * k) / mpmath.factorial(2 * k), 79 - 16 * k)
                    for k in range(1, 4)]
        return sin_tail, cos_tail
    sin_tail, cos_tail = twice(compute)
    if max(sin_tail + cos_tail) > MASK64:
        sys.exit("a quick coefficient does not fit a word")
    return sin_tail, cos_tail


def nearest_double(value):
    """The double nearest to an mpf (ties cannot occur: the values are
    irrational or exact), as a Python float."""
    if value == 0:
        return 0.0
    mantissa, exponent = mpmath.frexp(abs(value))  # abs(value) = mantissa 2^exponent, 1/2 <= mantissa < 1
    n = int(mpmath.nint(mantissa * mpmath.mpf(2) ** 53))
    return math.copysign(math.ldexp(n, int(exponent) - 53), float(mpmath.sign(value)))


def head_of(d):
    """The top SPLIT_BITS significant bits of a double d >= 0 (truncated):
    times a double of 26 significant bits, exact."""
    if d == 0:
        return 0.0
    mantissa, exponent = math.frexp(d)
    return math.ldexp(math.floor(math.ldexp(mantissa, SPLIT_BITS)), exponent - SPLIT_BITS)


def float_table():
    # Row j, b = j pi/256, in pairs {for the sine, for the cosine}: hi and lo,
    # K = (sin b, cos b) as the doubles nearest to it and to what they leave;
    # head and rest, T = (cos b, -sin b) pi/2 as its top bits and the doubles
    # nearest to what they leave; qhi and qlo, K pi^2/8 as a pair like K's.
    # Zeros (sin 0) stay zeros.
    def compute():
        rows = []
        for j in range(0, QUICK_STEPS + 1):
            b = j * mpmath.pi / 256
            kept = (mpmath.sin(b), mpmath.cos(b))
            turned = [v * mpmath.pi / 2 for v in (mpmath.cos(b), -mpmath.sin(b))]
            squared = [v * mpmath.pi ** 2 / 8 for v in kept]
            row = []
            his = [nearest_double(v) for v in kept]
            row += his + [nearest_double(v - mpmath.mpf(h)) for v, h in zip(kept, his)]
            heads = [math.copysign(head_of(abs(nearest_double(v))), float(v)) for v in turned]
            row += heads + [nearest_double(v - mpmath.mpf(h)) for v, h in zip(turned, heads)]
            his = [nearest_double(v) for v in squared]
            row += his + [nearest_double(v - mpmath.mpf(h)) for v, h in zip(squared, his)]
            rows.append(row)
        return rows
    return twice(compute)


def float_coefficients():
    # The doubles nearest to (pi/2)^(2k) / (2k + 1)!, k = 1..3, and to
    # (pi/2)^(2k) 2 / (2k + 2)!, k = 1..2: the float level's tails of
    # sin(g pi/2) / (pi/2) and (1 - cos(g pi/2)) / (pi^2/8) in powers of g^2.
    def compute():
        half_pi = mpmath.pi / 2
        sin_tail = [nearest_double(half_pi ** (2 * k) / mpmath.factorial(2 * k + 1)) for k in (1, 2, 3)]
        cos_tail = [nearest_double(half_pi ** (2 * k) * 2 / mpmath.factorial(2 * k + 2)) for k in (1, 2)]
        return sin_tail + cos_tail
    return twice(compute)


def continued_fraction(num, den):
    quotients = []
    while den:
        a = num // den
        quotients.append(a)
        num, den = den, num - a * den
    return quotients


def closest_approach():
    """Lower bound on |x*2/pi - n| over all doubles x >= 2^-27 and integers n.

    Returns (bound as a Fraction, exponent, multiplier) of the tightest exponent.
    """
    precision = 64 * TWO_OVER_PI_WORDS
    scaled = twice(lambda: floor_scaled(2 / mpmath.pi, precision))  # within 1 of 2/pi 2^precision
    worst = None
    for e in range(-27, 1024):
        # theta = frac(2^(e-52) 2/pi) lies in [lo, hi] / den.
        shift = e - 52
        if shift >= 0:
            num, den, slack = scaled << shift, 1 << precision, 1 << shift
        else:
            num, den, slack = scaled, 1 << (precision - shift), 1
        lo = num % den
        hi = lo + slack
        common = []
        for a, b in zip(continued_fraction(lo, den), continued_fraction(hi, den)):
            if a != b:
                break
            common.append(a)
        p0, q0, p1, q1 = 0, 1, 1, 0
        convergents = []
        for a in common:
            p0, q0, p1, q1 = p1, q1, a * p1 + p0, a * q1 + q0
            convergents.append((p1, q1))
        # The last convergent below 2^53 whose successor is known and not below 2^53:
        # every multiplier m < 2^53 has ||m theta|| >= ||q theta||.
        chosen = None
        for (p, q), (_, q_next) in zip(convergents, convergents[1:]):
            if q < 2 ** 53 <= q_next:
                chosen = (p, q)
        if chosen is None:
            sys.exit(f"exponent {e}: not enough bits of 2/pi for the continued fraction")
        p, q = chosen
        if q * lo < p * den < q * hi:
            sys.exit(f"exponent {e}: the bracket of theta straddles p/q")
        bound = Fraction(min(abs(q * lo - p * den), abs(q * hi - p * den)), den)
        if e < 0:
            # x 2/pi < 1/2: the distance is x 2/pi itself, at least 2^e * 2/pi.
            bound = max(bound, Fraction(scaled, 1 << precision) * Fraction(2) ** e)
        if worst is None or bound < worst[0]:
            worst = (bound, e, q)
    return worst


def c_words(values, indent="    "):
    lines = []
    for i in range(0, len(values), 3):
        lines.append(indent + ", ".join(f"0x{v:016x}u" for v in values[i:i + 3]) + ",")
    return "\n".join(lines)


def render():
    tpi = two_over_pi()
    scaled = two_over_pi_scaled()
    pio2 = pi_over_two()
    table = angle_table()
    sin_tail, cos_tail = tail_coefficients()
    quick = quick_table()
    quick_sin_tail, quick_cos_tail = quick_coefficients()
    floats = float_table()
    float_tails = float_coefficients()
    bound, worst_e, worst_m = closest_approach()
    bound_log2 = float(mpmath.log(mpmath.mpf(bound.numerator) / bound.denominator, 2))
    closest_log2 = -int(mpmath.floor(mpmath.log(mpmath.mpf(bound.numerator) / bound.denominator, 2)))
    out = []
    out.append("// Generated by trig/make_tables.py from mpmath; do not edit.")
    out.append("#pragma once")
    out.append("")
    out.append("#include <cstdint>")
    out.append("")
    out.append("// Bits of 2/pi after the binary point, most significant first: word i holds")
    out.append("// bits 64i + 1 to 64i + 64.")
    out.append(f"inline constexpr int kTwoOverPiWords = {TWO_OVER_PI_WORDS};")
    out.append("inline constexpr std::uint64_t kTwoOverPi[kTwoOverPiWords] = {")
    out.append(c_words(tpi))
    out.append("};")
    out.append("")
    out.append("// floor(2/pi 2^(204 + e)) for e = kScaledFirst..kScaledLast, most significant word")
    out.append("// first: for x = m 2^(e - 52), m times row e - kScaledFirst is x 2/pi 2^256.")
    out.append(f"inline constexpr int kScaledFirst = {SCALED_EXPONENTS[0]};")
    out.append(f"inline constexpr int kScaledLast = {SCALED_EXPONENTS[-1]};")
    out.append("inline constexpr std::uint64_t kTwoOverPiScaled[kScaledLast - kScaledFirst + 1][4] = {")
    for row in scaled:
        out.append("    {" + ", ".join(f"0x{v:016x}u" for v in row) + "},")
    out.append("};")
    out.append("")
    out.append("// floor(pi/2 * 2^(64 * kPiOverTwoWords - 1)), most significant word first; its")
    out.append("// first n words are floor(pi/2 * 2^(64n - 1)).")
    out.append(f"inline constexpr int kPiOverTwoWords = {PI_OVER_TWO_WORDS};")
    out.append("inline constexpr std::uint64_t kPiOverTwo[kPiOverTwoWords] = {")
    out.append(c_words(pio2))
    out.append("};")
    out.append("")
    out.append("// round(sin(j pi/256) 2^128) and round(cos(j pi/256) 2^128) for j = 1..64,")
    out.append("// each as {high word, low word}.")
    out.append(f"inline constexpr int kAngleSteps = {TABLE_STEPS};")
    out.append("inline constexpr std::uint64_t kSinTable[kAngleSteps][2] = {")
    for s, _ in table:
        out.append(f"    {{0x{s >> 64:016x}u, 0x{s & MASK64:016x}u}},")
    out.append("};")
    out.append("inline constexpr std::uint64_t kCosTable[kAngleSteps][2] = {")
    for _, c in table:
        out.append(f"    {{0x{c >> 64:016x}u, 0x{c & MASK64:016x}u}},")
    out.append("};")
    out.append("")
    out.append("// round(2^(78 - 14k) / (2k + 1)!) and round(2^(78 - 14k) / (2k)!), k = 1..4: the")
    out.append("// scaled tails 1 - sin(y)/y and 1 - cos(y) as polynomials in z = 2^14 y^2.")
    out.append("inline constexpr std::uint64_t kSinTail[4] = {")
    out.append(c_words(sin_tail))
    out.append("};")
    out.append("inline constexpr std::uint64_t kCosTail[4] = {")
    out.append(c_words(cos_tail))
    out.append("};")
    out.append("")
    out.append("// The quick level's table: row j - 1 holds round(sin b 2^128) and round(cos b 2^128)")
    out.append("// as {high word, low word} each, then round(sin b pi/2 2^63) and")
    out.append("// round(cos b pi/2 2^63), for b = j pi/256, j = 1..127.")
    out.append(f"inline constexpr int kQuickSteps = {QUICK_STEPS};")
    out.append("inline constexpr std::uint64_t kQuickTable[kQuickSteps][6] = {")
    for row in quick:
        out.append("    {" + ", ".join(f"0x{v:016x}u" for v in row[:3]) + ",")
        out.append("     " + ", ".join(f"0x{v:016x}u" for v in row[3:]) + "},")
    out.append("};")
    out.append("")
    out.append("// round((pi/2)^(2k) / (2k + 1)! 2^(81 - 16k)) and round((pi/2)^(2k) / (2k)! 2^(79 - 16k)),")
    out.append("// k = 1..3: the quick level's tails 1 - sin(eps)/eps and 1 - cos(eps) as")
    out.append("// polynomials in z = a^2 2^80, eps = a pi/2.")
    out.append("inline constexpr std::uint64_t kQuickSinTail[3] = {")
    out.append(c_words(quick_sin_tail))
    out.append("};")
    out.append("inline constexpr std::uint64_t kQuickCosTail[3] = {")
    out.append(c_words(quick_cos_tail))
    out.append("};")
    out.append("")
    out.append("// The float level's table, b = j pi/256 in row j (j = 0..127), six pairs of")
    out.append("// doubles {for the sine, for the cosine}: hi and lo, K = (sin b, cos b) as the")
    out.append("// doubles nearest to it and to K - hi; head and rest, T = (cos b, -sin b) pi/2 as")
    out.append(f"// the top {SPLIT_BITS} significant bits of its nearest doubles and the doubles nearest")
    out.append("// to T - head; qhi and qlo, K pi^2/8 as the doubles nearest to it and to what")
    out.append("// qhi leaves.")
    out.append("alignas(64) inline constexpr double kFloatTable[kQuickSteps + 1][12] = {")
    for row in floats:
        for i in range(0, 12, 4):
            out.append(("    {" if i == 0 else "     ") + ", ".join(v.hex() for v in row[i:i + 4]) +
                       ("}," if i == 8 else ","))
    out.append("};")
    out.append("")
    out.append("// The doubles nearest to (pi/2)^(2k) / (2k + 1)!, k = 1..3, and to")
    out.append("// (pi/2)^(2k) 2 / (2k + 2)!, k = 1..2: the float level's tails of sin(g pi/2)/(pi/2)")
    out.append("// and (1 - cos(g pi/2))/(pi^2/8) in powers of g^2.")
    out.append("inline constexpr double kFloatSinTail[3] = {" + ", ".join(v.hex() for v in float_tails[:3]) + "};")
    out.append("inline constexpr double kFloatCosTail[2] = {" + ", ".join(v.hex() for v in float_tails[3:]) + "};")
    out.append("")
    out.append("// Every double x >= 2^-27 lies at least 2^-kClosestQuarterTurn from the nearest")
    out.append(f"// integer after multiplication by 2/pi (the bound is 2^{bound_log2:.4f}, at exponent")
    out.append(f"// {worst_e}, multiplier {worst_m}).")
    out.append(f"inline constexpr int kClosestQuarterTurn = {closest_log2};")
    return "\n".join(out) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true",
                        help="compare with the committed file instead of writing it")
    parser.add_argument("--output", default=HEADER, help="file to write or check")
    args = parser.parse_args()
    text = render()
    if args.check:
        with open(args.output, encoding="utf-8") as f:
            if f.read() != text:
                print(f"{args.output} differs from what make_tables.py writes; "
                      "run it and commit the result", file=sys.stderr)
                return 1
        print(f"{args.output} matches make_tables.py")
        return 0
    with open(args.output, "w", encoding="utf-8") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
