// The precise levels: the reduced angle and its sine and cosine in N-word
// fixed point by Taylor series, with an error bound that grows with the
// number of terms (trig/README.md derives it). N = 3 serves the arguments the
// fast level cannot decide, N = 16 those that even 192 bits cannot.
#include <cstdint>

#include "trig/reduce.h"
#include "trig/trig_levels.h"
#include "trig/trig_tables.h"
#include "trig/words.h"

namespace {

// sum over k >= 1 of (-1)^(k+1) z^k / (2k + odd)!: 1 - sin(y)/y (odd = 1) or
// 1 - cos(y) (odd = 0) for z = y^2 <= 0.62, in N-word fixed point (no
// integer bits). Each term is the last one times z over (2k - 1 + odd)(2k + odd),
// rounded down; the sum stops at the first term that is 0. *terms counts the
// terms computed, that 0 included.
template <int N>
Words<N> seriesTail(const Words<N>& z, int odd, int* terms) {
    Words<N> term = wordsDivideSmall(z, static_cast<std::uint64_t>((1 + odd) * (2 + odd)));
    Words<N> sum = term;
    int k = 1;
    // The terms fall by a factor of 12 or more each time; 64 N of them would
    // reach below 2^-(64 N) from any start, so the bound never cuts the sum.
    while (!wordsZero(term) && k < 64 * N) {
        ++k;
        const std::uint64_t d = static_cast<std::uint64_t>(2 * k - 1 + odd) * static_cast<std::uint64_t>(2 * k + odd);
        term = wordsDivideSmall(wordsMultiplyHigh(term, z), d);
        sum = (k % 2 == 0) ? wordsSubtract(sum, term) : wordsAdd(sum, term);
    }
    *terms = k;
    return sum;
}

template <int N>
Words<N + 1> widen(const Words<N>& a) {
    Words<N + 1> r;
    for (int i = 0; i < N; ++i) {
        r.w[i] = a.w[i];
    }
    r.w[N] = 0;
    return r;
}

template <int N>
struct PreciseValues {
    Words<N> sinValue;      // scale sinScale
    Words<N + 1> cosValue;  // scale 64 N
    int sinScale;
    std::uint64_t sinBound, cosBound;
    bool reductionPrecise;
};

template <int N>
PreciseValues<N> preciseValues(const Reduction<N + 3>& r) {
    constexpr int bits = 64 * N;
    PreciseValues<N> v;
    const int top = wordsTopBit(r.frac);
    // The reduction's relative error is below 2^(53 - top); the bounds below
    // assume it under 2^-(64 N + 8). Always so, as x 2/pi keeps 2^-62 from any
    // integer and point > 64 N + 126; checked all the same.
    static_assert(64 * (N + 3) - 66 - kClosestQuarterTurn >= 64 * N + 61,
                  "window too short for the closest approach of x 2/pi to an integer");
    v.reductionPrecise = top >= bits + 61;
    Words<N> piOverTwo;
    for (int i = 0; i < N; ++i) {
        piOverTwo.w[N - 1 - i] = kPiOverTwo[i];
    }
    const Words<N> u = wordsSlice<N>(r.frac, top + 1 - bits);  // top bit at bits - 1
    const Words<N> y = wordsMultiplyHigh(u, piOverTwo);         // y = y 2^-yScale
    const int yScale = r.point + bits - top - 2;
    const Words<N> yFixed = wordsSlice<N>(y, yScale - bits);    // y in fixed point
    const Words<N> z = wordsMultiplyHigh(yFixed, yFixed);
    int sinTerms = 0;
    int cosTerms = 0;
    const Words<N> ts = seriesTail(z, 1, &sinTerms);
    const Words<N> tc = seriesTail(z, 0, &cosTerms);
    v.sinValue = wordsSubtract(y, wordsMultiplyHigh(y, ts));
    v.sinScale = yScale;
    Words<N + 1> one{};
    one.w[N] = 1;
    v.cosValue = wordsSubtract(one, widen(tc));
    v.sinBound = 2 * static_cast<std::uint64_t>(sinTerms) + 16;
    v.cosBound = 2 * static_cast<std::uint64_t>(cosTerms) + 8;
    return v;
}

template <int N>
void describe(const Words<N>& value, int scale, std::uint64_t bound, TrigApproximation* out) {
    static_assert(N <= 4, "approximation record too small");
    for (int i = 0; i < 4; ++i) {
        out->value[i] = i < N ? value.w[i] : 0;
    }
    out->words = N;
    out->scale = scale;
    out->bound = bound;
}

// One precise level; with `nearest`, the results are the nearest doubles of its
// approximations when the rounding test cannot decide.
template <int N>
bool preciseSinCos(std::uint64_t m, int e, bool nearest, std::uint64_t* sinBits,
                   std::uint64_t* cosBits, TrigApproximation* sinPart, TrigApproximation* cosPart) {
    const Reduction<N + 3> r = reduce<N + 3>(m, e);
    const PreciseValues<N> v = preciseValues<N>(r);
    if constexpr (N + 1 <= 4) {
        if (sinPart != nullptr) {
            const bool odd = (r.quadrant & 1) != 0;
            if (odd) {
                describe(v.cosValue, 64 * N, v.cosBound, sinPart);
                describe(v.sinValue, v.sinScale, v.sinBound, cosPart);
            } else {
                describe(v.sinValue, v.sinScale, v.sinBound, sinPart);
                describe(v.cosValue, 64 * N, v.cosBound, cosPart);
            }
        }
    } else {
        static_cast<void>(sinPart);
        static_cast<void>(cosPart);
    }
    std::uint64_t sinPartBits = roundWords(v.sinValue, v.sinBound, v.sinScale);
    std::uint64_t cosPartBits = roundWords(v.cosValue, v.cosBound, 64 * N);
    const bool decided = v.reductionPrecise && sinPartBits != 0 && cosPartBits != 0;
    if (!decided) {
        if (!nearest) {
            return false;
        }
        sinPartBits = roundWords(v.sinValue, 0, v.sinScale);
        cosPartBits = roundWords(v.cosValue, 0, 64 * N);
    }
    placeQuadrant(r.quadrant, r.below, sinPartBits, cosPartBits, sinBits, cosBits);
    return decided;
}

}  // namespace

bool trigPreciseSinCos(std::uint64_t m, int e, std::uint64_t* sinBits, std::uint64_t* cosBits,
                       TrigApproximation* sinPart, TrigApproximation* cosPart) {
    return preciseSinCos<3>(m, e, false, sinBits, cosBits, sinPart, cosPart);
}

bool trigLastSinCos(std::uint64_t m, int e, std::uint64_t* sinBits, std::uint64_t* cosBits) {
    return preciseSinCos<16>(m, e, true, sinBits, cosBits, nullptr, nullptr);
}
