// The four levels behind realSinCos, each on its own, for the tests and the
// long run. trig/README.md gives each level's error bound.
#pragma once

#include <cstdint>

enum TrigLevel {
    trigSpecial = 0,  // zero, tiny, infinite or NaN: no evaluation
    trigQuick = 1,    // |x| < 2^53: 64-bit corrections to a 128-bit table, 3 2^-71
    trigFast = 2,     // 128-bit fixed point, a bound of 2^-75
    trigPrecise = 3,  // 192 bits
    trigLast = 4,     // 1024 bits
};

// realSinCos, also telling which level decided.
int trigSinCosLevel(double x, double* s, double* c);

// One level alone: 1 when its rounding test decided both results (written),
// 0 when it could not (the last level then still writes its nearest doubles).
// Special arguments are decided by every level; the quick level does not take
// arguments of 2^53 or more (0).
int trigSinCosAt(int level, double x, double* s, double* c);

// A level's approximation of |sin x| or |cos x| before rounding: the exact
// value lies within bound 2^-scale of value 2^-scale (value has `words`
// 64-bit words, least significant first).
struct TrigApproximation {
    std::uint64_t value[4];
    int words;
    int scale;
    std::uint64_t bound;
};

// The quick, the fast or the precise level's approximations; 0 for arguments
// below 2^-27, infinite or NaN, of 2^53 or more for the quick level, and where
// the quick or the fast level hands over before evaluating.
int trigApproximate(int level, double x, TrigApproximation* sinPart, TrigApproximation* cosPart);

// Entry points of the levels, for x = m 2^(e - 52) >= 2^-27 (the quick level:
// e <= kScaledLast): the bits of sin |x| and cos |x|, 1 when the rounding test
// decided.
bool trigQuickSinCos(std::uint64_t m, int e, std::uint64_t* sinBits, std::uint64_t* cosBits,
                     TrigApproximation* sinPart, TrigApproximation* cosPart);
bool trigFastSinCos(std::uint64_t m, int e, std::uint64_t* sinBits, std::uint64_t* cosBits,
                    TrigApproximation* sinPart, TrigApproximation* cosPart);
bool trigPreciseSinCos(std::uint64_t m, int e, std::uint64_t* sinBits, std::uint64_t* cosBits,
                       TrigApproximation* sinPart, TrigApproximation* cosPart);
bool trigLastSinCos(std::uint64_t m, int e, std::uint64_t* sinBits, std::uint64_t* cosBits);
