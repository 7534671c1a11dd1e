// Pieces every level of the sine and cosine shares: the argument reduction,
// the rounding test and the placement into the quadrant.
#pragma once

#include <cstdint>

#include "trig/trig_tables.h"
#include "trig/words.h"

constexpr std::uint64_t kTrigSignBit = std::uint64_t{1} << 63;

// x * 2/pi for x = m 2^(e - 52) with 2^52 <= m < 2^53 and -27 <= e <= 1023:
// the nearest integer n modulo 4, and the distance |x 2/pi - n| as the integer
// frac with its binary point at bit `point` (the distance is frac 2^-point).
template <int W>
struct Reduction {
    Words<W + 1> frac;
    int point;
    int quadrant;  // n mod 4
    bool below;    // x 2/pi < n: the reduced angle is negative
};

// Payne-Hanek reduction with a window of W words of 2/pi. Bits of 2/pi before
// the window add multiples of 4 to x 2/pi and are left out; the bits after it
// add less than m 2^(e - 52 - 64 (first + W)) < 2^(53 - point), which is the
// whole error of frac 2^-point.
template <int W>
inline Reduction<W> reduce(std::uint64_t m, int e) {
    static_assert((1023 - 54) / 64 + W <= kTwoOverPiWords, "2/pi table too short for the window");
    // The first window word starts at bit 64 first + 1 <= e - 53 when e >= 54,
    // so every bit left out before it weighs 2^2 or more.
    const int first = e >= 54 ? (e - 54) / 64 : 0;
    Words<W> window;
    for (int i = 0; i < W; ++i) {
        window.w[W - 1 - i] = kTwoOverPi[first + i];
    }
    const Words<W + 1> product = wordsMultiply(window, wordsFromSmall<1>(m));
    Reduction<W> r;
    r.point = 64 * (first + W) + 52 - e;
    const std::uint64_t top = wordsBits(product, r.point - 1);  // half bit, then n mod 4
    const Words<W + 1> low = wordsLow(product, r.point);
    r.below = (top & 1) != 0;
    r.quadrant = static_cast<int>(((top >> 1) + (top & 1)) & 3);
    r.frac = r.below ? wordsLow(wordsSubtract(Words<W + 1>{}, low), r.point) : low;
    return r;
}

// The rounding test. The exact value lies within `bound` of v (both in units
// of 2^-scale, v at least 2^54 units). When v - bound and v + bound fall into
// the same interval [k h, (k + 1) h), h being half a unit in the last place of
// v's binade, so does the exact value; it is irrational (the sine and cosine
// of a non-zero rational), so not k h itself, and no double and no midpoint
// between two doubles lies strictly inside such an interval: its nearest double
// is the interval's end that is a double. Returns that double's bits, or 0
// when the test cannot decide. A bound of 0 rounds v itself to nearest.
template <int N>
inline std::uint64_t roundWords(const Words<N>& v, std::uint64_t bound, int scale) {
    const int top = wordsTopBit(v);
    const int shift = top - 53;
    const std::uint64_t low = wordsBits(wordsSubtract(v, wordsFromSmall<N>(bound)), shift);
    const std::uint64_t high = wordsBits(wordsAdd(v, wordsFromSmall<N>(bound)), shift);
    if (low != high) {
        return 0;
    }
    // low is in [2^53, 2^54): the ends differ from v's top bit otherwise. The
    // double k h (k even) or (k + 1) h (k odd); a carry into the exponent gives
    // the next power of two.
    const std::uint64_t mantissa = (low + 1) >> 1;
    return (static_cast<std::uint64_t>(top - scale + 1022) << 52) + mantissa;
}

// The bits of sin and cos of (n + f) pi/2 for n mod 4 = quadrant, from those of
// sin(|f| pi/2) and cos(|f| pi/2) (both positive): for odd n the two swap, and
// the signs are those of (sin, cos) = (s, c), (c, -s), (-s, -c), (-c, s) in
// turn, s the sign of f. Without branches, as the quadrant follows the
// argument.
inline void placeQuadrant(int quadrant, bool below, std::uint64_t sinPart, std::uint64_t cosPart,
                          std::uint64_t* sinBits, std::uint64_t* cosBits) {
    const std::uint64_t q = static_cast<std::uint64_t>(quadrant);
    const bool odd = (q & 1) != 0;
    const std::uint64_t f = below ? kTrigSignBit : 0;  // sin(f pi/2) < 0
    *sinBits = (odd ? cosPart : sinPart) ^ ((q >> 1) << 63) ^ (odd ? 0 : f);
    *cosBits = (odd ? sinPart : cosPart) ^ ((((q + 1) >> 1) & 1) << 63) ^ (odd ? f : 0);
}
