// The float level: for 2^-27 <= |x| < 2^53 away from the multiples of pi/2,
// the quick level's reduction, then the sine and cosine of the reduced angle
// in IEEE double arithmetic (pairs of doubles, no fused multiply-add) to
// within kFloatBound, and the rounding test. It runs only where the
// floating-point environment rounds to nearest and does not trap on an
// inexact result (trig/README.md: why nothing else in the environment can
// change its results); elsewhere, and where the test cannot decide, the quick
// level goes on from the same reduction.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "trig/quick.h"
#include "trig/trig_levels.h"
#include "trig/trig_tables.h"

// Double arithmetic in the SSE2 registers of x86_64 or the floating-point unit
// of aarch64: every operation rounded once, to double. Elsewhere (x87's
// extended precision, for one) the level is left out.
#if ((defined(__x86_64__) && defined(__SSE2_MATH__)) || defined(__aarch64__)) && __FLT_EVAL_METHOD__ == 0
#define TRIG_FLOAT_LEVEL 1
#if defined(__x86_64__)
#include <emmintrin.h>
#endif
#else
#define TRIG_FLOAT_LEVEL 0
#endif

namespace trig_float {

typedef TrigU128 U128;

// The bound on the error of the sine and cosine below, absolute
// (trig/README.md has the budget), and the wider one of the rounding test.
constexpr double kFloatBound = 0x1.ap-69;
constexpr double kFloatTestBound = kFloatBound + 0x1p-76;
// Near a multiple of pi/2 the sine's bound is relative: kNearSineBound |gh|,
// and the rounding test's a quarter wider.
constexpr double kNearSineBound = 0x1.8p-66;
constexpr double kNearSineTestBound = kNearSineBound * 1.25;

inline std::uint64_t bitsOf(double x) {
    std::uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

// Rounding to nearest, and an inexact result does not trap: the only two
// things in the environment that the level's operations can meet. The other
// exceptions cannot arise (no operand or result is subnormal, infinite or
// NaN, there is no division) and no operand or result is subnormal, so
// flushing to zero, in or out, changes nothing.
inline bool environmentAllows() {
#if TRIG_FLOAT_LEVEL && defined(__x86_64__)
    // MXCSR: rounding control in bits 13-14 (0: nearest), the inexact
    // exception's mask in bit 12.
    return (_mm_getcsr() & 0x7000u) == 0x1000u;
#elif TRIG_FLOAT_LEVEL
    // FPCR: RMode in bits 22-23 (0: nearest), IXE (inexact trap) in bit 12,
    // AH (alternate handling) in bit 1.
    std::uint64_t fpcr;
    __asm__ __volatile__("mrs %0, fpcr" : "=r"(fpcr));
    return (fpcr & ((std::uint64_t{3} << 22) | (std::uint64_t{1} << 12) | 2u)) == 0;
#else
    return false;
#endif
}

// Two doubles side by side, for the sine and the cosine: the same IEEE
// operation on each (SSE2's packed doubles, NEON's on aarch64).
typedef double Pair __attribute__((vector_size(16)));
typedef std::int64_t PairMask __attribute__((vector_size(16)));

inline Pair pairAt(const double* p) {
    Pair v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline Pair both(double x) {
    return Pair{x, x};
}

// Both lanes of a comparison true.
inline bool bothTrue(PairMask m) {
#if defined(__SSE2__)
    return _mm_movemask_pd(reinterpret_cast<__m128d>(m)) == 3;
#else
    return (m[0] & m[1]) != 0;
#endif
}

// x 2/pi for x = m 2^(e - 52), -27 <= e <= kScaledLast, from the two high
// words of the scaled row: x 2/pi = n + j/128 + g, |g| <= 2^-8, n mod 4 the
// quadrant, and g's bits 2^-8 to 2^-71 in two's complement.
struct FloatReduction {
    int quadrant;
    std::uint64_t j;
    std::int64_t gBits;  // floor(g 2^71)
};

__attribute__((always_inline)) inline FloatReduction reduce(std::uint64_t m, std::uint64_t row) {
    // m times the row's two high words is x 2/pi 2^256 within m 2^128 <
    // 2^181 units below (the two words left out and the row's own floor), so
    // the fraction within 2^-75. With 2^-8 added, k = round(128 x 2/pi)
    // modulo 2^64 and g's bits are those of the sum with the top one flipped,
    // as in the quick level.
    const std::uint64_t* r = kTwoOverPiScaled[row];
    const U128 p2 = static_cast<U128>(m) * r[1];  // its high word below 2^53
    const U128 p3 = static_cast<U128>(m) * r[0] + (trig_quick::high64(p2) + (std::uint64_t{1} << 56));
    const std::uint64_t w2 = static_cast<std::uint64_t>(p2);
    const std::uint64_t w3 = static_cast<std::uint64_t>(p3);
    FloatReduction f;
    f.quadrant = static_cast<int>(trig_quick::high64(p3) & 3);  // k's bits 7 and 8
    f.j = w3 >> 57;                                             // its low 7 bits
    f.gBits = static_cast<std::int64_t>(((w3 << 7) | (w2 >> 57)) ^ kTrigSignBit);
    return f;
}

// {kFloatTestBound, kFloatTestBound}, defined out of line so that it is loaded
// as one pair rather than built from one double at every call.
extern const double kTestBounds[2];

// The sums before rounding, {sine, cosine}: the value is hi + t exactly, the
// exact one within kFloatBound of it.
struct Sums {
    Pair hi, t;
};

// With eps = g pi/2, g = gh + gl, K = (sin b, cos b) and T = (cos b, -sin b)
// pi/2, so that sin(b + eps) and cos(b + eps) side by side are
// K cos(eps) + T sin(eps)/(pi/2):
//   K cos(eps) + T sin(eps)/(pi/2) = Khi + Thead gh - Kq hh
//                                    + (Klo + Trest gh + T sl - Kq ls)
// with Kq = K pi^2/8, hh = gh^2, sin(eps)/(pi/2) = gh + sl and
// (1 - cos eps)/(pi^2/8) = hh + ls. Thead gh is exact, and so are the errors
// of the sums with it and with Kqhi hh, which the rest joins, T sl last as it
// comes last.
__attribute__((always_inline)) inline Sums combine(const double* row, Pair gh, Pair hh, Pair sl, Pair ls) {
    const Pair hi = pairAt(row), lo = pairAt(row + 2), head = pairAt(row + 4), rest = pairAt(row + 6);
    const Pair qhi = pairAt(row + 8), qlo = pairAt(row + 10);
    const Pair lead = head * gh;  // 27 bits times 26
    const Pair s1 = hi + lead;    // |hi| >= 2 |lead|
    const Pair e1 = lead - (s1 - hi);
    const Pair p = qhi * hh;
    const Pair s2 = s1 - p;  // |s1| >= 2^8 |p|
    const Pair e2 = (s1 - s2) - p;
    const Pair low = ((e1 + e2) + (lo + rest * gh)) - (qhi * ls + qlo * hh);
    Sums r;
    r.hi = s2;
    r.t = low + (head + rest) * sl;
    return r;
}

// The approximation hi + t, within bound of the exact value, for
// trigApproximate.
void describe(double hi, double t, double bound, TrigApproximation* out);

// Where the results go, by the quadrant and the sign of x (index quadrant +
// 4 for x < 0): for odd quadrants the two swap (swap all ones), and the sign
// bits of (sin, cos) are those of (s, c), (c, -s), (-s, -c), (-c, s) in turn
// (placeQuadrant), the sine's turned again for x < 0.
struct Placement {
    alignas(16) std::int64_t swap[2];
    alignas(16) std::int64_t sign[2];
};

constexpr std::int64_t kSign = std::numeric_limits<std::int64_t>::min();
alignas(16) constexpr Placement kPlacements[8] = {
    {{0, 0}, {0, 0}},         {{-1, -1}, {0, kSign}},     {{0, 0}, {kSign, kSign}}, {{-1, -1}, {kSign, 0}},
    {{0, 0}, {kSign, 0}},     {{-1, -1}, {kSign, kSign}}, {{0, 0}, {0, kSign}},     {{-1, -1}, {0, 0}},
};

// sin x and cos x, as bits {sin, cos}, for b = j pi/256 (the table's row),
// g = gh + gl (gh of at most 26 significant bits, |g| <= 2^-8), the rounding
// test's bounds (kFloatTestBound, or for j = 0 the sine's own) and those they
// widen (proven, for trigApproximate), and x's quadrant and sign (negative 1
// for x < 0); true when the test decided both.
__attribute__((always_inline)) inline bool evaluate(const double* row, double gh, double gl, Pair bound,
                                                    Pair proven, int quadrant, std::uint64_t negative,
                                                    PairMask* bits, TrigApproximation* sinPart,
                                                    TrigApproximation* cosPart) {
    const double g = gh + gl;
    const double q = g * g;
    const double q2 = q * q;
    const double hh = gh * gh;  // exact: 52 bits
    // sin(eps)/(pi/2) - gh = gl - g^3 (s1 - g^2 s2 + g^4 s3), and
    // (1 - cos eps)/(pi^2/8) - hh = gl (2 gh + gl) - g^4 (c1 - g^2 c2).
    const double sl = gl - (g * q) * ((kFloatSinTail[0] - q * kFloatSinTail[1]) + q2 * kFloatSinTail[2]);
    const double ls = gl * (gh + g) - q2 * (kFloatCosTail[0] - q * kFloatCosTail[1]);
    const Sums sums = combine(row, both(gh), both(hh), both(sl), both(ls));
    if (sinPart != nullptr) {
        const int odd = quadrant & 1;
        describe(sums.hi[odd], sums.t[odd], proven[odd], sinPart);
        describe(sums.hi[1 - odd], sums.t[1 - odd], proven[1 - odd], cosPart);
    }
    // The rounding test: hi + (t - B) and hi + (t + B) rounded to the same
    // double. t + B and t - B, rounded, still lie beyond t +- the level's bound
    // (by more than half a unit of t's last place), so every number within
    // that bound of hi + t, the exact value among them, rounds to that double:
    // rounding to nearest is monotonic.
    const Pair up = sums.hi + (sums.t + bound);
    const Pair down = sums.hi + (sums.t - bound);
    if (!bothTrue(up == down)) {
        return false;
    }
    const Placement& place = kPlacements[static_cast<std::uint64_t>(quadrant) | (negative << 2)];
    PairMask swap, sign;
    std::memcpy(&swap, place.swap, sizeof swap);
    std::memcpy(&sign, place.sign, sizeof sign);
    PairMask kept;
    std::memcpy(&kept, &up, sizeof kept);
    const PairMask turned = PairMask{kept[1], kept[0]};
    *bits = ((kept & ~swap) | (turned & swap)) ^ sign;
    return true;
}

// 2^-n for 0 <= n <= 1022, exactly.
inline double powerOfHalf(std::uint64_t n) {
    const std::uint64_t b = (std::uint64_t{1023} - n) << 52;
    double d;
    std::memcpy(&d, &b, sizeof d);
    return d;
}

// j = 0, x within pi/512 of a multiple of pi/2: the sine is g pi/2 (1 - ...)
// and keeps its relative precision only from all 192 bits of the quick
// level's reduction, normalised (|g| >= 2^-62 for every double,
// kClosestQuarterTurn), and with a bound relative to it.
inline bool nearQuarterTurn(std::uint64_t m, std::uint64_t row, std::uint64_t negative,
                                                      PairMask* bits, TrigApproximation* sinPart,
                                                      TrigApproximation* cosPart) {
    const trig_quick::QuickReduction q = trig_quick::reduce(m, row);
    if (q.j != 0) {
        return false;  // the third word's carry moved x onto the next step
    }
    // As in the quick level: without the 2^-8 added, w3 - 2^56 is the signed
    // top word of g 2^192; |g| 2^192 = f3 f2 f1.
    std::uint64_t f1 = q.w1, f2 = q.w2, f3 = q.w3 - (std::uint64_t{1} << 56);
    if (q.below) {
        f1 = 0 - q.w1;
        const TrigU128 upper = ~trig_quick::makeU128(f3, q.w2) + (q.w1 == 0 ? 1 : 0);
        f2 = static_cast<std::uint64_t>(upper);
        f3 = trig_quick::high64(upper);
    }
    if (f3 == 0) {
        return false;
    }
    // |g| 2^(128 + lz) = u1 u0 within 2^-64 below, 7 <= lz <= 61; gh its top
    // 26 bits, gl the next 53: |g| within 2^-78 (relative) above gh + gl.
    const int lz = __builtin_clzll(f3);
    const std::uint64_t u1 = (f3 << lz) | (f2 >> (64 - lz));
    const std::uint64_t u0 = (f2 << lz) | (f1 >> (64 - lz));
    const std::uint64_t headBits = u1 >> 38;
    const std::uint64_t restBits = ((u1 & ((std::uint64_t{1} << 38) - 1)) << 15) | (u0 >> 49);
    const double scale = powerOfHalf(static_cast<std::uint64_t>(26 + lz));
    const double gh = static_cast<double>(static_cast<std::int64_t>((headBits ^ q.below) - q.below)) * scale;
    const double gl = static_cast<double>(static_cast<std::int64_t>((restBits ^ q.below) - q.below)) *
                      (scale * 0x1p-53);
    // The sine's bound, relative to |gh|; the test's a quarter wider.
    const Pair bound = {std::fabs(gh) * kNearSineTestBound, kFloatTestBound};
    const Pair proven = {std::fabs(gh) * kNearSineBound, kFloatBound};
    return evaluate(kFloatTable[0], gh, gl, bound, proven, q.quadrant, negative, bits, sinPart, cosPart);
}

// sin x and cos x from the reduction of |x|, j != 0, as evaluate has them.
__attribute__((always_inline)) inline bool nearTableAngle(const FloatReduction& f, std::uint64_t negative,
                                                          PairMask* bits, TrigApproximation* sinPart,
                                                          TrigApproximation* cosPart) {
    // g = gh + gl: gh = its bits from 2^-33 up (26 bits with the sign), gl the
    // rest; both exact.
    const double gh = static_cast<double>(f.gBits >> 38) * 0x1p-33;
    const double gl =
        static_cast<double>(static_cast<std::int64_t>(static_cast<std::uint64_t>(f.gBits) &
                                                      ((std::uint64_t{1} << 38) - 1))) *
        0x1p-71;
    return evaluate(kFloatTable[f.j], gh, gl, pairAt(kTestBounds), both(kFloatBound), f.quadrant, negative, bits,
                    sinPart, cosPart);
}

}  // namespace trig_float
