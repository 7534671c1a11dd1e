// The five levels behind realSinCos, each on its own, for the tests and the
// long run. trig/README.md gives each level's error bound.
#pragma once

#include <cstdint>

enum TrigLevel {
    trigSpecial = 0,  // zero, tiny, infinite or NaN: no evaluation
    trigFloat = 1,    // |x| < 2^53 off the multiples of pi/2, in double arithmetic
                      // where the environment allows: pairs of doubles, 0.8125 2^-68
    trigQuick = 2,    // |x| < 2^53: 64-bit corrections to a 128-bit table, 3 2^-71
    trigFast = 3,     // 128-bit fixed point, a bound of 2^-75
    trigPrecise = 4,  // 192 bits
    trigLast = 5,     // 1024 bits
};

// realSinCos, also telling which level decided.
int trigSinCosLevel(double x, double* s, double* c);

// One level alone: 1 when its rounding test decided both results (written),
// 0 when it could not (the last level then still writes its nearest doubles).
// Special arguments are decided by every level; the float and the quick level
// do not take arguments of 2^53 or more (0), nor does the float level take
// those within pi/512 of a multiple of pi/2 or any argument where the
// floating-point environment does not allow it (trigFloatAllowed).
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

// The float, the quick, the fast or the precise level's approximations; 0 for
// arguments below 2^-27, infinite or NaN, those that the float or the quick
// level does not take, and where the quick or the fast level hands over before
// evaluating.
int trigApproximate(int level, double x, TrigApproximation* sinPart, TrigApproximation* cosPart);

// Whether the floating-point environment of the calling thread lets the float
// level run: rounding to nearest, and no trap on an inexact result.
bool trigFloatAllowed();

// Entry points of the levels, for x = m 2^(e - 52) >= 2^-27 (the float and the
// quick level: e <= kScaledLast): the bits of sin |x| and cos |x|, 1 when the
// rounding test decided.
bool trigFloatSinCos(std::uint64_t m, int e, std::uint64_t* sinBits, std::uint64_t* cosBits,
                     TrigApproximation* sinPart, TrigApproximation* cosPart);
bool trigQuickSinCos(std::uint64_t m, int e, std::uint64_t* sinBits, std::uint64_t* cosBits,
                     TrigApproximation* sinPart, TrigApproximation* cosPart);
bool trigFastSinCos(std::uint64_t m, int e, std::uint64_t* sinBits, std::uint64_t* cosBits,
                    TrigApproximation* sinPart, TrigApproximation* cosPart);
bool trigPreciseSinCos(std::uint64_t m, int e, std::uint64_t* sinBits, std::uint64_t* cosBits,
                       TrigApproximation* sinPart, TrigApproximation* cosPart);
bool trigLastSinCos(std::uint64_t m, int e, std::uint64_t* sinBits, std::uint64_t* cosBits);
