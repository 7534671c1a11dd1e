// The fast level: sin and cos of the reduced angle in 128-bit fixed point, to
// within 2^-75 (trig/README.md has the error budget).
#include <cstdint>

#include "trig/reduce.h"
#include "trig/trig_levels.h"
#include "trig/trig_tables.h"
#include "trig/words.h"

namespace {

typedef TrigU128 U128;

constexpr U128 makeU128(std::uint64_t high, std::uint64_t low) {
    return (static_cast<U128>(high) << 64) | low;
}

constexpr std::uint64_t kPiOverTwoHigh = kPiOverTwo[0];  // pi/2 2^127, floored, in two words
constexpr std::uint64_t kPiOverTwoLow = kPiOverTwo[1];
// Bounds of the two evaluations, in units of their last place.
constexpr U128 kTableBound = static_cast<U128>(1) << 53;  // 2^-75 in Q0.128
constexpr U128 kSmallBound = static_cast<U128>(1) << 52;  // 2^-75 relative; 2^-75 in Q1.127
constexpr U128 kOne127 = static_cast<U128>(1) << 127;
constexpr U128 kNoCap = ~static_cast<U128>(0);

std::uint64_t high64(U128 a) {
    return static_cast<std::uint64_t>(a >> 64);
}

std::uint64_t mulHigh64(std::uint64_t a, std::uint64_t b) {
    return high64(static_cast<U128>(a) * b);
}

// floor(a b / 2^128) - t with 0 <= t < 3, from three of the four partial
// products (the low one and the carries below bit 128 are left out).
U128 mulHigh128(U128 a, U128 b) {
    const std::uint64_t a0 = static_cast<std::uint64_t>(a), a1 = high64(a);
    const std::uint64_t b0 = static_cast<std::uint64_t>(b), b1 = high64(b);
    return static_cast<U128>(a1) * b1 + mulHigh64(a1, b0) + mulHigh64(a0, b1);
}

// floor(a b / 2^127) exactly, for products below 2^255.
U128 mulShift127(U128 a, U128 b) {
    const std::uint64_t a0 = static_cast<std::uint64_t>(a), a1 = high64(a);
    const std::uint64_t b0 = static_cast<std::uint64_t>(b), b1 = high64(b);
    const U128 p00 = static_cast<U128>(a0) * b0;
    const U128 p01 = static_cast<U128>(a0) * b1;
    const U128 p10 = static_cast<U128>(a1) * b0;
    const U128 middle = (p00 >> 64) + static_cast<std::uint64_t>(p01) + static_cast<std::uint64_t>(p10);
    const U128 high = static_cast<U128>(a1) * b1 + (p01 >> 64) + (p10 >> 64) + (middle >> 64);
    return (high << 1) | (static_cast<std::uint64_t>(middle) >> 63);
}

// With z = 2^14 y^2 in Q0.64 (|y| <= pi/512): 2^14 (1 - sin(y)/y) and
// 2^14 (1 - cos(y)) in Q0.64, by Horner's rule on the coefficients of
// trig_tables.h. Every intermediate stays positive.
std::uint64_t sinTail(std::uint64_t z) {
    std::uint64_t p = kSinTail[2] - mulHigh64(z, kSinTail[3]);
    p = kSinTail[1] - mulHigh64(z, p);
    p = kSinTail[0] - mulHigh64(z, p);
    return mulHigh64(z, p);
}

std::uint64_t cosTail(std::uint64_t z) {
    std::uint64_t p = kCosTail[2] - mulHigh64(z, kCosTail[3]);
    p = kCosTail[1] - mulHigh64(z, p);
    p = kCosTail[0] - mulHigh64(z, p);
    return mulHigh64(z, p);
}

// roundWords for a 128-bit value of at least 2^117, with one more fact: the
// exact value is below cap + 1, a power of two (for cos near 1, whose bound
// would otherwise reach past 1.0). Only the high words decide, as the cells
// are 2^64 units or wider.
std::uint64_t roundFixed(U128 v, U128 bound, U128 cap, int scale) {
    const std::uint64_t lowEnd = high64(v - bound);
    const std::uint64_t highEnd = high64(v + bound < cap ? v + bound : cap);
    const int top = 63 - __builtin_clzll(highEnd);
    const int shift = top - 53;
    const std::uint64_t low = lowEnd >> shift;
    if (low != highEnd >> shift) {
        return 0;
    }
    const std::uint64_t mantissa = (low + 1) >> 1;
    return (static_cast<std::uint64_t>(top + 64 - scale + 1022) << 52) + mantissa;
}

// The reduced angle as the fast level takes it: |x 2/pi - n| in Q0.256 (w[3]
// most significant), from the product of m with a 256-bit multiplier whose
// binary point sits at bit 256 for every exponent. The multiplier is within 1
// of its exact value, so the distance within m < 2^53 units of 2^-256.
struct FastReduction {
    std::uint64_t w[4];
    int quadrant;
    bool below;
};

// Splits m times the multiplier (w0 least significant, top the bits from 256
// on) into the distance, n mod 4 and the side of n.
FastReduction splitProduct(std::uint64_t w0, std::uint64_t w1, std::uint64_t w2, std::uint64_t w3,
                           std::uint64_t top) {
    FastReduction r;
    r.below = (w3 >> 63) != 0;
    r.quadrant = static_cast<int>((top + (w3 >> 63)) & 3);
    if (r.below) {
        // 2^256 - frac: the complement plus one, its carry rippling up.
        w0 = ~w0 + 1;
        w1 = ~w1 + (w0 == 0 ? 1 : 0);
        w2 = ~w2 + ((w0 | w1) == 0 ? 1 : 0);
        w3 = ~w3 + ((w0 | w1 | w2) == 0 ? 1 : 0);
    }
    r.w[0] = w0;
    r.w[1] = w1;
    r.w[2] = w2;
    r.w[3] = w3;
    return r;
}

// x < 2^53: the multiplier is a row of kTwoOverPiScaled, floor(2/pi 2^(204 + e)).
FastReduction reduceScaled(std::uint64_t m, int e) {
    const std::uint64_t* row = kTwoOverPiScaled[e - kScaledFirst];
    const U128 p0 = static_cast<U128>(m) * row[3];
    const U128 p1 = static_cast<U128>(m) * row[2] + high64(p0);
    const U128 p2 = static_cast<U128>(m) * row[1] + high64(p1);
    const U128 p3 = static_cast<U128>(m) * row[0] + high64(p2);
    return splitProduct(static_cast<std::uint64_t>(p0), static_cast<std::uint64_t>(p1),
                        static_cast<std::uint64_t>(p2), static_cast<std::uint64_t>(p3), high64(p3));
}

// Bits i to i + 63 of 2/pi (bit i the highest), i >= 0; bit 0 is 0.
std::uint64_t twoOverPiBits(int i) {
    const int q = (i + 63) / 64 - 1;  // the word holding bit i; -1 for bit 0
    const int r = (i + 63) % 64;
    const std::uint64_t first = q >= 0 ? kTwoOverPi[q] : 0;
    return r == 0 ? first : (first << r) | (kTwoOverPi[q + 1] >> (64 - r));
}

// x >= 2^53: the multiplier floor(2/pi 2^(204 + e)) mod 2^258, bits e - 53 to
// e + 204 of 2/pi; its bits from 258 on would add multiples of 4 to n.
FastReduction reduceWide(std::uint64_t m, int e) {
    const std::uint64_t quarters = twoOverPiBits(e - 53) >> 62;  // bits 256 and 257
    const U128 p0 = static_cast<U128>(m) * twoOverPiBits(e + 141);
    const U128 p1 = static_cast<U128>(m) * twoOverPiBits(e + 77) + high64(p0);
    const U128 p2 = static_cast<U128>(m) * twoOverPiBits(e + 13) + high64(p1);
    const U128 p3 = static_cast<U128>(m) * twoOverPiBits(e - 51) + high64(p2);
    return splitProduct(static_cast<std::uint64_t>(p0), static_cast<std::uint64_t>(p1),
                        static_cast<std::uint64_t>(p2), static_cast<std::uint64_t>(p3),
                        high64(p3) + m * quarters);
}

// sin(u pi/2) and cos(u pi/2) for the reduced angle u = |f| <= 1/2.
struct FastValues {
    U128 sinValue, cosValue;
    int sinScale, cosScale;
    U128 sinBound, cosBound;
    U128 cosCap;  // the exact cosine is below cosCap + 1
};

// u >= 2^-8: u pi/2 = j pi/256 + y with |y| <= pi/512 and a table of the sine
// and cosine of j pi/256; sin(a + y) = s (1 - Tc) + c y (1 - Ts), cos(a + y) =
// c (1 - Tc) - s y (1 - Ts), with Ts = 1 - sin(y)/y and Tc = 1 - cos(y). All
// in Q0.128; sums wrap, and only the results (inside (2^-7.4, 1 - 2^-15.7))
// need to fit.
FastValues nearTableAngle(U128 u, std::uint64_t j) {
    const U128 jAngle = static_cast<U128>(j) << 121;
    const bool above = u >= jAngle;
    const U128 g = above ? u - jAngle : jAngle - u;  // |u - j/128| <= 2^-8
    // y = g pi/2 to within 8 units: g < 2^121 and pi/2 2^127 give floor(g P / 2^128) - t.
    const U128 y = mulHigh128(g, makeU128(kPiOverTwoHigh, kPiOverTwoLow)) << 1;
    const std::uint64_t w = static_cast<std::uint64_t>(y >> 57);  // 2^7 |y| in Q0.64
    const std::uint64_t z = mulHigh64(w, w);
    const std::uint64_t ts = sinTail(z);
    const std::uint64_t tc = cosTail(z);
    const U128 s = makeU128(kSinTable[j - 1][0], kSinTable[j - 1][1]);
    const U128 c = makeU128(kCosTable[j - 1][0], kCosTable[j - 1][1]);
    const U128 sy = mulHigh128(s, y);
    const U128 cy = mulHigh128(c, y);
    // s Tc = (s 2^-64 rounded down) (2^14 Tc) 2^-14, in Q0.128 after the shift;
    // s y Ts = (2^7 s y) (2^14 Ts) 2^-21 likewise.
    const U128 sTc = static_cast<U128>(mulHigh64(high64(s), tc)) << 50;
    const U128 cTc = static_cast<U128>(mulHigh64(high64(c), tc)) << 50;
    const U128 syTs = static_cast<U128>(mulHigh64(static_cast<std::uint64_t>(sy >> 57), ts)) << 43;
    const U128 cyTs = static_cast<U128>(mulHigh64(static_cast<std::uint64_t>(cy >> 57), ts)) << 43;
    const U128 cSinY = cy - cyTs;
    const U128 sSinY = sy - syTs;
    FastValues v;
    v.sinValue = above ? s - sTc + cSinY : s - sTc - cSinY;
    v.cosValue = above ? c - cTc - sSinY : c - cTc + sSinY;
    v.sinScale = v.cosScale = 128;
    v.sinBound = v.cosBound = kTableBound;
    v.cosCap = kNoCap;
    return v;
}

// u < 2^-8: sin(y) = y (1 - Ts) with y normalised, so the result keeps its
// relative precision down to the smallest reduced angles; cos(y) = 1 - Tc in
// Q1.127. With u >= 2^-64 the reduction's relative error is below 2^-139;
// every double keeps u above 2^-62, and anything smaller is handed on.
bool nearZeroAngle(const FastReduction& r, FastValues* v) {
    if (r.w[3] == 0) {
        return false;
    }
    const int shift = 64 - __builtin_clzll(r.w[3]);  // top bit at 191 + shift, 1 <= shift <= 56
    const U128 u = (makeU128(r.w[3], r.w[2]) << (64 - shift)) | (r.w[1] >> shift);
    // The angle in quarter turns is u 2^(shift - 192), so y = y 2^(shift - 191).
    const U128 y = mulHigh128(u, makeU128(kPiOverTwoHigh, kPiOverTwoLow));
    // 2^71 |y| = y 2^(shift - 120): y >> (120 - shift), below 2^64.
    const std::uint64_t w = static_cast<std::uint64_t>(y >> (120 - shift));
    const std::uint64_t z = mulHigh64(w, w);
    const U128 oneMinusTs = kOne127 - (static_cast<U128>(sinTail(z)) << 49);
    v->sinValue = mulShift127(y, oneMinusTs);
    v->sinScale = 191 - shift;
    v->sinBound = kSmallBound;
    v->cosValue = kOne127 - (static_cast<U128>(cosTail(z)) << 49);
    v->cosScale = 127;
    v->cosBound = kSmallBound;
    // cos(y) < 1: for the smallest angles 1 - Tc is 1.0 itself, and the
    // bound alone would straddle it.
    v->cosCap = kOne127 - 1;
    return true;
}

void describe(U128 value, int scale, U128 bound, TrigApproximation* out) {
    out->value[0] = static_cast<std::uint64_t>(value);
    out->value[1] = high64(value);
    out->value[2] = out->value[3] = 0;
    out->words = 2;
    out->scale = scale;
    out->bound = static_cast<std::uint64_t>(bound);
}

}  // namespace

bool trigFastSinCos(std::uint64_t m, int e, std::uint64_t* sinBits, std::uint64_t* cosBits,
                    TrigApproximation* sinPart, TrigApproximation* cosPart) {
    const FastReduction r = e <= kScaledLast ? reduceScaled(m, e) : reduceWide(m, e);
    // u in Q0.128, within a unit: the reduction's 2^-203 and the cut.
    const U128 u = makeU128(r.w[3], r.w[2]);
    const std::uint64_t j = (r.w[3] + (std::uint64_t{1} << 56)) >> 57;  // round(128 u)
    FastValues v;
    if (j != 0) {
        v = nearTableAngle(u, j);
    } else if (!nearZeroAngle(r, &v)) {
        return false;
    }
    if (sinPart != nullptr) {
        const bool odd = (r.quadrant & 1) != 0;
        describe(odd ? v.cosValue : v.sinValue, odd ? v.cosScale : v.sinScale,
                 odd ? v.cosBound : v.sinBound, sinPart);
        describe(odd ? v.sinValue : v.cosValue, odd ? v.sinScale : v.cosScale,
                 odd ? v.sinBound : v.cosBound, cosPart);
    }
    const std::uint64_t sinPartBits = roundFixed(v.sinValue, v.sinBound, kNoCap, v.sinScale);
    const std::uint64_t cosPartBits = roundFixed(v.cosValue, v.cosBound, v.cosCap, v.cosScale);
    if (sinPartBits == 0 || cosPartBits == 0) {
        return false;
    }
    placeQuadrant(r.quadrant, r.below, sinPartBits, cosPartBits, sinBits, cosBits);
    return true;
}
