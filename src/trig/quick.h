// The quick level: for 2^-27 <= |x| < 2^53, the sine and cosine of the
// reduced angle as a 128-bit table value plus corrections formed in single
// 64-bit words, to within 3 2^-71 (trig/README.md has the error budget). It is
// inline so that realSinCos runs it without a call; what it cannot decide goes
// on to the fast level.
#pragma once

#include <cstdint>

#include "trig/reduce.h"
#include "trig/trig_levels.h"
#include "trig/trig_tables.h"
#include "trig/words.h"

namespace trig_quick {

typedef TrigU128 U128;

// Bounds on the error of the three approximations, in units of their last
// place: 3 2^-71 = 1.5 2^58 units of Q0.128 near a table angle (the rounding
// test's window starts at bit 58, its margin 2); near a multiple of pi/2,
// 2^53 units of a sine of at least 2^126 units (relative 2^-73; window at bit
// 53, margin 2), and 2^-73 in Q1.127 for the cosine.
constexpr std::uint64_t kTableBound = std::uint64_t{3} << 57;
constexpr std::uint64_t kNearSinBound = std::uint64_t{1} << 53;
constexpr std::uint64_t kNearCosBound = std::uint64_t{1} << 54;
constexpr U128 kOne127 = static_cast<U128>(1) << 127;
// The rounding windows below: bit 58 with margin 2, bit 53 with margin 2.
static_assert(kTableBound < (std::uint64_t{2} << 58), "the table branch's window margin must exceed its bound");
static_assert(kNearSinBound < (std::uint64_t{2} << 53), "the sine's window margin must exceed its bound");

inline std::uint64_t high64(U128 a) {
    return static_cast<std::uint64_t>(a >> 64);
}

inline std::uint64_t mulHigh64(std::uint64_t a, std::uint64_t b) {
    return high64(static_cast<U128>(a) * b);
}

inline U128 makeU128(std::uint64_t high, std::uint64_t low) {
    return (static_cast<U128>(high) << 64) | low;
}

// The rounding test for v 2^-scale, v >= 2^117 and below 2^128, the exact
// value within beta 2^low units of v, margin > beta an integer. With
// h = 2^(64 + shift) units half a unit in the last place of v's binade (cells
// [k h, (k + 1) h)) and X = floor(v 2^-low): when X - margin and X + margin
// fall into the same cell of c = h 2^-low window units, v - beta 2^low >
// (X - margin) 2^low and v + beta 2^low < (X + 1 + margin) 2^low put the exact
// value, irrational, inside (k h, (k + 1) h), which rounds to the end that is
// a double; at the ends of v's binade the two fall apart, so v's binade is the
// result's. The test takes X modulo 2^64: 2^64 window units are a multiple of
// c, so a cell boundary there shows as a change in the top bits.
template <int low, std::uint64_t margin>
struct Rounded {
    static_assert(low > 0 && low < 64, "the window starts inside the low word");
    std::uint64_t high;
    int top;  // v's top bit is 64 + top, top >= 53
    std::uint64_t apart;  // 0 when the test decides

    explicit Rounded(U128 v)
        : high(high64(v)), top(63 ^ __builtin_clzll(high)) {
        const std::uint64_t window = (static_cast<std::uint64_t>(v) >> low) | (high << (64 - low));
        apart = ((window - margin) ^ (window + margin)) >> (64 - low + top - 53);
    }

    // The double's bits once the test has decided: high >> shift = floor(v /
    // h) = k, 54 bits, gives k h for even k and (k + 1) h for odd k; a carry
    // into the exponent gives the next power of two.
    std::uint64_t bits(int scale) const {
        const std::uint64_t mantissa = ((high >> (top - 53)) + 1) >> 1;
        return (static_cast<std::uint64_t>(top + 64 - scale + 1022) << 52) + mantissa;
    }
};

// The test for a cosine v 2^-127 near 1 (v > 2^127 - 2^112): the exact value
// is below 1, so the upper end stops at 2^127 - 1 and a value within the
// bound of 1 still rounds (to 1 when the cell is the last below it).
inline std::uint64_t roundBelowOne(U128 v, std::uint64_t bound) {
    const U128 lowEnd = v - bound;
    const U128 highEnd = v + bound < kOne127 ? v + bound : kOne127 - 1;
    const std::uint64_t low = static_cast<std::uint64_t>(lowEnd >> 73);  // cells of 2^73 units
    if (low != static_cast<std::uint64_t>(highEnd >> 73)) {
        return 0;
    }
    return (std::uint64_t{1021} << 52) + ((low + 1) >> 1);
}

inline void describe(U128 value, int scale, std::uint64_t bound, TrigApproximation* out) {
    out->value[0] = static_cast<std::uint64_t>(value);
    out->value[1] = high64(value);
    out->value[2] = out->value[3] = 0;
    out->words = 2;
    out->scale = scale;
    out->bound = bound;
}

// The descriptions of the two approximations for trigApproximate: of |sin x|
// and |cos x|, so swapped in odd quadrants.
inline void describeBoth(int quadrant, U128 sinValue, int sinScale, std::uint64_t sinBound, U128 cosValue,
                         int cosScale, std::uint64_t cosBound, TrigApproximation* sinPart,
                         TrigApproximation* cosPart) {
    const bool odd = (quadrant & 1) != 0;
    describe(odd ? cosValue : sinValue, odd ? cosScale : sinScale, odd ? cosBound : sinBound, sinPart);
    describe(odd ? sinValue : cosValue, odd ? sinScale : cosScale, odd ? sinBound : cosBound, cosPart);
}

// Near a multiple of pi/2 (j = 0): |g| from all 192 bits of the fraction
// (w3 w2 w1 with the 2^-8 added, below all ones for g < 0), normalised to
// 128 bits so that the sine keeps its relative precision: |g| 2^(128 + lz) =
// u1 u0 within a unit below. False when the top word is zero, which no double
// gives: |g| >= 2^-62 (kClosestQuarterTurn), so 7 <= lz <= 61. The float
// level's branch there starts from it too.
struct QuarterTurnFraction {
    std::uint64_t u1, u0;
    int lz;
};

__attribute__((always_inline)) inline bool normaliseNearQuarterTurn(std::uint64_t w1, std::uint64_t w2,
                                                                    std::uint64_t w3, std::uint64_t below,
                                                                    QuarterTurnFraction* out) {
    // j = 0 leaves w3 below 2^57: without the 2^-8 added, w3 - 2^56 is the
    // signed top word of g 2^192.
    std::uint64_t f1 = w1, f2 = w2, f3 = w3 - (std::uint64_t{1} << 56);
    if (below) {
        f1 = 0 - w1;
        const U128 upper = ~makeU128(f3, w2) + (w1 == 0 ? 1 : 0);
        f2 = static_cast<std::uint64_t>(upper);
        f3 = high64(upper);
    }
    if (f3 == 0) {
        return false;
    }
    out->lz = __builtin_clzll(f3);
    out->u1 = (f3 << out->lz) | (f2 >> (64 - out->lz));
    out->u0 = (f2 << out->lz) | (f1 >> (64 - out->lz));
    return true;
}

// The branch near a multiple of pi/2. Inline: out of line, the call would
// cost a sixth of the branch, and headings held at a multiple of pi/2 take it
// every time.
__attribute__((always_inline)) inline bool nearQuarterTurn(std::uint64_t w1, std::uint64_t w2, std::uint64_t w3,
                                                     int quadrant, std::uint64_t below, std::uint64_t ts,
                                                     std::uint64_t tc, std::uint64_t* sinBits,
                                                     std::uint64_t* cosBits, TrigApproximation* sinPart,
                                                     TrigApproximation* cosPart) {
    QuarterTurnFraction f;
    if (!normaliseNearQuarterTurn(w1, w2, w3, below, &f)) {
        return false;
    }
    const int lz = f.lz;
    const std::uint64_t u1 = f.u1, u0 = f.u0;
    // eps 2^(127 + lz) = floor(|g| 2^(128 + lz)) pi/2 2^127 / 2^128, from three
    // of the four partial products; then sin(eps) = eps (1 - ts 2^-81).
    const U128 eps = static_cast<U128>(u1) * kPiOverTwo[0] + mulHigh64(u1, kPiOverTwo[1]) +
                     mulHigh64(u0, kPiOverTwo[0]);
    const U128 sinValue = eps - (static_cast<U128>(mulHigh64(high64(eps), ts)) << 47);
    const U128 cosValue = kOne127 - (static_cast<U128>(tc) << 48);
    if (sinPart != nullptr) {
        describeBoth(quadrant, sinValue, 127 + lz, kNearSinBound, cosValue, 127, kNearCosBound, sinPart, cosPart);
    }
    const Rounded<53, 2> sinRounded(sinValue);
    const std::uint64_t cosPartBits = roundBelowOne(cosValue, kNearCosBound);
    if (sinRounded.apart != 0 || cosPartBits == 0) {
        return false;
    }
    placeQuadrant(quadrant, below != 0, sinRounded.bits(127 + lz), cosPartBits, sinBits, cosBits);
    return true;
}

// sin and cos of |x| for x = m 2^(e - 52), -27 <= e <= kScaledLast, given
// row = e - kScaledFirst. Always inline: in realSinCos the descriptions
// (sinPart, cosPart) are null and their code goes.
__attribute__((always_inline)) inline bool sinCos(std::uint64_t m, std::uint64_t row, std::uint64_t* sinBits,
                                                  std::uint64_t* cosBits, TrigApproximation* sinPart,
                                                  TrigApproximation* cosPart) {
    // x 2/pi 2^256 from the three high words of the fast level's row, the
    // fourth left out: within m (2^64 + 1) < 2^117.01 units below, the row's
    // own floor included. w3 w2 w1 are its fraction (Q0.192).
    const std::uint64_t* r = kTwoOverPiScaled[row];
    const U128 p1 = static_cast<U128>(m) * r[2];
    const U128 p2 = static_cast<U128>(m) * r[1] + high64(p1);
    // With 2^-8 added (2^248 units), k = floor(128 (x 2/pi + 2^-8)) = round(128
    // (x 2/pi)) modulo 2^64 and x 2/pi = k/128 + g, g in [-2^-8, 2^-8): g's bits
    // 2^-8 to 2^-71 in two's complement, gBits = floor(g 2^71), are those of
    // the sum with the top one flipped.
    const U128 p3 = static_cast<U128>(m) * r[0] + high64(p2) + (std::uint64_t{1} << 56);
    const std::uint64_t w2 = static_cast<std::uint64_t>(p2);
    const std::uint64_t w3 = static_cast<std::uint64_t>(p3);
    const std::uint64_t k = (high64(p3) << 7) | (w3 >> 57);
    const int quadrant = static_cast<int>((k >> 7) & 3);
    const std::uint64_t j = k & 127;
    const std::uint64_t gBits = ((w3 << 7) | (w2 >> 57)) ^ kTrigSignBit;
    const std::uint64_t below = static_cast<std::uint64_t>(static_cast<std::int64_t>(gBits) >> 63);  // g < 0: ones
    // a = |2 gBits + 1| = |g'| 2^72 for the midpoint g' = (gBits + 1/2) 2^-71
    // of g's interval, exactly (below 2^64); the angle is eps = g' pi/2.
    const std::uint64_t a = ((gBits ^ below) << 1) | 1;
    // z = g'^2 2^80, floored; ts = 2^81 (1 - sin(eps)/eps) and tc = 2^79 (1 -
    // cos(eps)), Horner's rule with each step's factor z 2^-64 = g'^2 2^16.
    const std::uint64_t z = mulHigh64(a, a);
    const std::uint64_t ts =
        mulHigh64(z, kQuickSinTail[0] - mulHigh64(z, kQuickSinTail[1] - mulHigh64(z, kQuickSinTail[2])));
    const std::uint64_t tc =
        mulHigh64(z, kQuickCosTail[0] - mulHigh64(z, kQuickCosTail[1] - mulHigh64(z, kQuickCosTail[2])));
    if (__builtin_expect(j == 0, 0)) {
        return nearQuarterTurn(static_cast<std::uint64_t>(p1), w2, w3, quadrant, below, ts, tc, sinBits, cosBits,
                               sinPart, cosPart);
    }
    // sin(b + eps) = S - S (1 - cos eps) + C sin eps and cos(b + eps) = C -
    // C (1 - cos eps) - S sin eps, b = j pi/256, in Q0.128: S and C from the
    // table, the corrections from single words. sin(eps)/(pi/2) 2^72 =
    // a (1 - ts 2^-81), the product rounded; times C pi/2 2^63 it is
    // C sin(eps) 2^71, floored, and half a unit centres it.
    const std::uint64_t* t = kQuickTable[j - 1];  // S, S low, C, C low, S pi/2, C pi/2
    const std::uint64_t sinEps = a - ((mulHigh64(a, ts) + (std::uint64_t{1} << 16)) >> 17);
    const U128 cTurn = (static_cast<U128>(mulHigh64(t[5], sinEps)) << 57) | (std::uint64_t{1} << 56);
    const U128 sTurn = (static_cast<U128>(mulHigh64(t[4], sinEps)) << 57) | (std::uint64_t{1} << 56);
    const U128 sKept = makeU128(t[0], t[1]) - (static_cast<U128>(mulHigh64(t[0], tc)) << 49);
    const U128 cKept = makeU128(t[2], t[3]) - (static_cast<U128>(mulHigh64(t[2], tc)) << 49);
    const U128 sinValue = below ? sKept - cTurn : sKept + cTurn;
    const U128 cosValue = below ? cKept + sTurn : cKept - sTurn;
    if (sinPart != nullptr) {
        describeBoth(quadrant, sinValue, 128, kTableBound, cosValue, 128, kTableBound, sinPart, cosPart);
    }
    const Rounded<58, 2> sinRounded(sinValue);
    const Rounded<58, 2> cosRounded(cosValue);
    if ((sinRounded.apart | cosRounded.apart) != 0) {
        return false;
    }
    placeQuadrant(quadrant, false, sinRounded.bits(128), cosRounded.bits(128), sinBits, cosBits);
    return true;
}

}  // namespace trig_quick
