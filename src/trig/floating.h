// The float level: for 2^-27 <= |x| < 2^53, x 2/pi from two words of the
// scaled rows (all three near a multiple of pi/2), then the sine and cosine of
// the reduced angle in IEEE double arithmetic, side by side in pairs of
// doubles, without fused multiply-add, within a proven bound, and a rounding
// test. It runs only where the floating-point environment rounds to nearest
// and does not trap on an inexact result (trig/README.md: why nothing else in
// the environment can change what it computes); elsewhere, and where its test
// cannot decide, the quick level starts again from x.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "trig/quick.h"
#include "trig/trig_levels.h"
#include "trig/trig_tables.h"

#if defined(__FAST_MATH__)
#error "the float level's error bound needs IEEE double arithmetic: build trig/ without -ffast-math"
#endif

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

// Rounding to nearest, and an inexact result does not trap: the only two
// things in the environment that the level's operations meet. No operand or
// result is subnormal, infinite or NaN and there is no division, so no other
// exception arises and flushing subnormals to zero, in or out, changes
// nothing.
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
    std::int64_t gBits;    // floor(g 2^71)
    std::uint64_t w2, w3;  // the fraction's words, with 2^-8 added (w3 most significant)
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
    f.w2 = w2;
    f.w3 = w3;
    return f;
}

// {kFloatTestBound, kFloatTestBound}, defined out of line so that it is loaded
// as one pair rather than built from one double at every call.
extern const double kTestBounds[2];

// The sums before rounding, {sine, cosine}: the value is hi + low + turned
// exactly (|low| < 2^-32.9 |hi|), the exact one within kFloatBound of it.
struct Sums {
    Pair hi, low, turned;
};

// With eps = g pi/2, g = gh + gl, K = (sin b, cos b) and T = (cos b, -sin b)
// pi/2, so that sin(b + eps) and cos(b + eps) side by side are
// K cos(eps) + T sin(eps)/(pi/2):
//   K cos(eps) + T sin(eps)/(pi/2) = Khi + Thead gh - Kq hh
//                                    + (Klo + Trest gh + T sl - Kq ls)
// with Kq = K pi^2/8, hh = gh^2, sin(eps)/(pi/2) = gh + sl and
// (1 - cos eps)/(pi^2/8) = hh + ls. Thead gh is exact, and so are the errors
// of the sums with it and with Kqhi hh, which the rest joins; T sl, which comes
// last, stays apart.
__attribute__((always_inline)) inline Sums combine(const double* row, Pair gh, Pair hh, Pair sl, Pair ls) {
    const Pair hi = pairAt(row), lo = pairAt(row + 2), head = pairAt(row + 4), rest = pairAt(row + 6);
    const Pair qhi = pairAt(row + 8), qlo = pairAt(row + 10);
    const Pair lead = head * gh;  // 27 bits times 26
    const Pair s1 = hi + lead;    // |hi| >= sin(pi/256) >= |lead| (or hi = 0)
    const Pair e1 = lead - (s1 - hi);
    const Pair p = qhi * hh;
    const Pair s2 = s1 - p;  // |s1| >= 2^8 |p|
    const Pair e2 = (s1 - s2) - p;
    const Pair low = ((e1 + e2) + (lo + rest * gh)) - (qhi * ls + qlo * hh);
    Sums r;
    r.hi = s2;
    r.low = low;
    r.turned = (head + rest) * sl;
    return r;
}

// The approximation hi + low + turned, within bound of the exact value, for
// trigApproximate.
void describe(double hi, double low, double turned, double bound, TrigApproximation* out);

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

// The tails for g = gh + gl (gh of at most 26 significant bits, |g| <=
// 2^-8): hh = gh^2 (exact: 52 bits), sin(eps)/(pi/2) - gh = sl = gl - g^3 (s1 -
// g^2 s2 + g^4 s3) and (1 - cos eps)/(pi^2/8) - hh = ls = gl (2 gh + gl) -
// g^4 (c1 - g^2 c2).
struct Tails {
    double hh, sl, ls;
};

__attribute__((always_inline)) inline Tails tails(double gh, double gl) {
    const double g = gh + gl;
    const double q = g * g;
    const double q2 = q * q;
    Tails r;
    r.hh = gh * gh;
    r.sl = gl - (g * q) * ((kFloatSinTail[0] - q * kFloatSinTail[1]) + q2 * kFloatSinTail[2]);
    r.ls = gl * (gh + g) - q2 * (kFloatCosTail[0] - q * kFloatCosTail[1]);
    return r;
}

// The rounding test for the values hi + t {sine, cosine} of the reduced
// angle, its bounds (kFloatTestBound, or for j = 0 the sine's own) and those
// they widen (proven, for trigApproximate), then sin x and cos x as bits
// {sin, cos} from x's quadrant and sign (negative 1 for x < 0); true when the
// test decided both.
__attribute__((always_inline)) inline bool decide(const Sums& sums, Pair bound, Pair proven, int quadrant,
                                                  std::uint64_t negative, PairMask* bits,
                                                  TrigApproximation* sinPart, TrigApproximation* cosPart) {
    if (sinPart != nullptr) {
        const int odd = quadrant & 1;
        describe(sums.hi[odd], sums.low[odd], sums.turned[odd], proven[odd], sinPart);
        describe(sums.hi[1 - odd], sums.low[1 - odd], sums.turned[1 - odd], proven[1 - odd], cosPart);
    }
    // hi + ((low - B) + turned) and hi + ((low + B) + turned) rounded to the
    // same double: the inner sums, rounded, still lie beyond low + turned +-
    // the level's bound (B exceeds it by more than their two roundings), so
    // every number within that bound of the value, the exact one among them,
    // rounds to that double, as rounding to nearest is monotonic.
    const Pair up = sums.hi + ((sums.low + bound) + sums.turned);
    const Pair down = sums.hi + ((sums.low - bound) + sums.turned);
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

// sin x and cos x from the reduction of |x|, j != 0, as decide has them.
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
    const Tails r = tails(gh, gl);
    return decide(combine(kFloatTable[f.j], both(gh), both(r.hh), both(r.sl), both(r.ls)), pairAt(kTestBounds),
                  both(kFloatBound), f.quadrant, negative, bits, sinPart, cosPart);
}

// 2^-n for 0 <= n <= 1022, exactly.
inline double powerOfHalf(std::uint64_t n) {
    const std::uint64_t b = (std::uint64_t{1023} - n) << 52;
    double d;
    std::memcpy(&d, &b, sizeof d);
    return d;
}

// j = 0, x within pi/512 of a multiple of pi/2, from the reduction of |x| =
// m 2^(e - 52) (row = e - kScaledFirst): the sine is g pi/2 (1 - ...) and keeps
// its relative precision only from all 192 bits of the reduction, normalised
// (|g| >= 2^-62 for every double, kClosestQuarterTurn), and with a bound
// relative to it.
inline bool nearQuarterTurn(std::uint64_t m, std::uint64_t row, const FloatReduction& f, std::uint64_t negative,
                            PairMask* bits, TrigApproximation* sinPart, TrigApproximation* cosPart) {
    // The third word of the row: its product's high word carried into the
    // fraction; j = 0 leaves w3 below 2^57, so the carry stops there.
    const TrigU128 p1 = static_cast<TrigU128>(m) * kTwoOverPiScaled[row][2];
    const std::uint64_t w1 = static_cast<std::uint64_t>(p1);
    const std::uint64_t w2 = f.w2 + trig_quick::high64(p1);
    const std::uint64_t w3 = f.w3 + (w2 < f.w2 ? 1 : 0);
    if ((w3 >> 57) != 0) {
        return false;  // the carry moved x onto the next step
    }
    // |g| 2^(128 + lz) = u1 u0 as in the quick level; gh its top 26 bits, gl
    // the next 53: |g| within 2^-78 (relative) above gh + gl.
    const std::uint64_t below = w3 < (std::uint64_t{1} << 56) ? ~std::uint64_t{0} : 0;
    trig_quick::QuarterTurnFraction n;
    if (!trig_quick::normaliseNearQuarterTurn(w1, w2, w3, below, &n)) {
        return false;
    }
    const std::uint64_t headBits = n.u1 >> 38;
    const std::uint64_t restBits = ((n.u1 & ((std::uint64_t{1} << 38) - 1)) << 15) | (n.u0 >> 49);
    const double scale = powerOfHalf(static_cast<std::uint64_t>(26 + n.lz));
    const double gh = static_cast<double>(static_cast<std::int64_t>((headBits ^ below) - below)) * scale;
    const double gl = static_cast<double>(static_cast<std::int64_t>((restBits ^ below) - below)) *
                      (scale * 0x1p-53);
    const Tails r = tails(gh, gl);
    // Row 0, b = 0, lane by lane (combine's sums with K = (0, 1) and T = (pi/2,
    // 0), without the terms that vanish): sin(eps) = Thead gh + (Trest gh +
    // (Thead + Trest) sl), cos(eps) = (1 - Kq hh) + (e - Kq ls - Kqlo hh),
    // e the error of 1 - Kq hh.
    const double* row0 = kFloatTable[0];
    const double p = row0[9] * r.hh;
    const double c = 1 - p;
    Sums sums;
    sums.hi = Pair{row0[4] * gh, c};
    sums.low = Pair{row0[6] * gh, ((1 - c) - p) - (row0[9] * r.ls + row0[11] * r.hh)};
    sums.turned = Pair{(row0[4] + row0[6]) * r.sl, 0};
    // The sine's bound, relative to |gh|; the test's a quarter wider.
    const Pair bound = {std::fabs(gh) * kNearSineTestBound, kFloatTestBound};
    const Pair proven = {std::fabs(gh) * kNearSineBound, kFloatBound};
    return decide(sums, bound, proven, f.quadrant, negative, bits, sinPart, cosPart);
}

}  // namespace trig_float
