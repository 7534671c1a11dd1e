// realSinCos: the special arguments, then the five levels in turn until one
// decides the rounding.
#include <cstdint>
#include <cstring>

#include "trig/floating.h"
#include "trig/quick.h"
#include "trig/reduce.h"
#include "trig/trig.h"
#include "trig/trig_levels.h"

namespace {

constexpr std::uint64_t kMagnitude = ~kTrigSignBit;
constexpr std::uint64_t kInfinity = 0x7ff0000000000000u;
// Below 2^-27, sin x rounds to x and cos x to 1: |sin x - x| < |x|^3/6 is less
// than half the gap below |x| (at least |x| 2^-54), and 1 - cos x < x^2/2 <
// 2^-55 is less than half the gap below 1 (2^-54). Subnormals and zeros too.
constexpr std::uint64_t kTiny = 0x3e40000000000000u;  // 2^-27
constexpr std::uint64_t kOne = 0x3ff0000000000000u;
constexpr std::uint64_t kFractionMask = (std::uint64_t{1} << 52) - 1;
// The float and the quick level take 2^-27 <= |x| < 2^53, the exponents of
// kTwoOverPiScaled.
constexpr std::uint64_t kQuickEnd = 0x4340000000000000u;  // 2^53
static_assert(kScaledFirst == -27 && kScaledLast == 52, "the quick level's range is that of the scaled rows");
static_assert(trigFloat < trigQuick && trigQuick < trigFast, "the levels run in this order");

std::uint64_t bitsOf(double x) {
    std::uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

double realOf(std::uint64_t b) {
    double x;
    std::memcpy(&x, &b, sizeof x);
    return x;
}

// An argument as the levels take it: x = m 2^(e - 52), with its bits.
struct Argument {
    std::uint64_t bits;
    std::uint64_t m;
    int e;
};

// Writes the results of an argument that no level evaluates (zeros, below
// 2^-27, infinities, NaNs) and answers true; otherwise splits it for the
// levels.
bool special(double x, double* s, double* c, Argument* a) {
    a->bits = bitsOf(x);
    const std::uint64_t magnitude = a->bits & kMagnitude;
    if (magnitude > kInfinity) {
        *s = *c = realOf(a->bits);  // the NaN's own bits, signalling or not
    } else if (magnitude == kInfinity) {
        *s = *c = realOf(kTrigNaN);
    } else if (magnitude < kTiny) {
        *s = realOf(a->bits);
        *c = realOf(kOne);
    } else {
        a->m = (a->bits & kFractionMask) | (kFractionMask + 1);
        a->e = static_cast<int>(magnitude >> 52) - 1023;
        return false;
    }
    return true;
}

void store(const Argument& a, std::uint64_t sinBits, std::uint64_t cosBits, double* s, double* c) {
    *s = realOf(sinBits ^ (a.bits & kTrigSignBit));  // sin(-x) = -sin x
    *c = realOf(cosBits);
}

// x = m 2^(e - 52) and the row of e = (|x|'s bits >> 52) - 1023, for 2^-27 <=
// |x| < 2^53.
std::uint64_t mantissaOf(std::uint64_t bits) {
    return (bits & kFractionMask) | (kFractionMask + 1);
}

std::uint64_t rowOf(std::uint64_t bits) {
    return ((bits & kMagnitude) >> 52) - (1023 + kScaledFirst);
}

// The float level for 2^-27 <= |x| < 2^53 where the environment allows it;
// the bits {sin, cos} when it decided.
bool floatLevel(std::uint64_t bits, trig_float::PairMask* results, TrigApproximation* sinPart,
                TrigApproximation* cosPart) {
    if (!trig_float::environmentAllows()) {
        return false;
    }
    const trig_float::FloatReduction f = trig_float::reduce(mantissaOf(bits), rowOf(bits));
    return f.j != 0 ? trig_float::nearTableAngle(f, bits >> 63, results, sinPart, cosPart)
                    : trig_float::nearQuarterTurn(mantissaOf(bits), rowOf(bits), f, bits >> 63, results, sinPart,
                                                  cosPart);
}

void storeBoth(const trig_float::PairMask& results, double* s, double* c) {
    double both[2];
    std::memcpy(both, &results, sizeof both);
    *s = both[0];
    *c = both[1];
}

// The levels after the quick one, in turn until one decides; the deciding level.
int afterQuick(const Argument& a, std::uint64_t* sinBits, std::uint64_t* cosBits) {
    if (trigFastSinCos(a.m, a.e, sinBits, cosBits, nullptr, nullptr)) {
        return trigFast;
    }
    if (trigPreciseSinCos(a.m, a.e, sinBits, cosBits, nullptr, nullptr)) {
        return trigPrecise;
    }
    trigLastSinCos(a.m, a.e, sinBits, cosBits);
    return trigLast;
}

// realSinCos from the quick level on (from the fast level on, with `quick`
// false), for a finite x of 2^-27 or more that the levels before could not
// decide or do not take; out of line, so that the float level's path keeps
// nothing for it but x.
__attribute__((noinline)) void fromQuick(double x, double* s, double* c, bool quick) {
    Argument a;
    a.bits = bitsOf(x);
    a.m = (a.bits & kFractionMask) | (kFractionMask + 1);
    a.e = static_cast<int>((a.bits & kMagnitude) >> 52) - 1023;
    std::uint64_t sinBits, cosBits;
    if (!quick || !trigQuickSinCos(a.m, a.e, &sinBits, &cosBits, nullptr, nullptr)) {
        afterQuick(a, &sinBits, &cosBits);
    }
    store(a, sinBits, cosBits, s, c);
}

// realSinCos for x within pi/512 of a multiple of pi/2 (2^-27 <= |x| < 2^53):
// the float level's branch there, then the levels after it. Out of line: rare
// but for headings held near north, east, south or west, and the common path
// keeps nothing for it.
__attribute__((noinline)) void nearQuarterTurn(double x, double* s, double* c, std::uint64_t w2, std::uint64_t w3,
                                               int quadrant) {
    const std::uint64_t bits = bitsOf(x);
    trig_float::FloatReduction f;
    f.quadrant = quadrant;
    f.j = 0;
    f.w2 = w2;
    f.w3 = w3;
    trig_float::PairMask results;
    if (trig_float::nearQuarterTurn(mantissaOf(bits), rowOf(bits), f, bits >> 63, &results, nullptr, nullptr)) {
        storeBoth(results, s, c);
        return;
    }
    fromQuick(x, s, c, true);
}

}  // namespace

bool trigFloatAllowed() {
    return trig_float::environmentAllows();
}

bool trigFloatSinCos(std::uint64_t m, int e, std::uint64_t* sinBits, std::uint64_t* cosBits,
                     TrigApproximation* sinPart, TrigApproximation* cosPart) {
    trig_float::PairMask results;
    if (e > kScaledLast ||
        !floatLevel((static_cast<std::uint64_t>(e + 1023) << 52) | (m & kFractionMask), &results, sinPart, cosPart)) {
        return false;
    }
    *sinBits = static_cast<std::uint64_t>(results[0]);
    *cosBits = static_cast<std::uint64_t>(results[1]);
    return true;
}

bool trigQuickSinCos(std::uint64_t m, int e, std::uint64_t* sinBits, std::uint64_t* cosBits,
                     TrigApproximation* sinPart, TrigApproximation* cosPart) {
    return e <= kScaledLast &&
           trig_quick::sinCos(m, static_cast<std::uint64_t>(e - kScaledFirst), sinBits, cosBits, sinPart, cosPart);
}

int trigSinCosLevel(double x, double* s, double* c) {
    Argument a;
    if (special(x, s, c, &a)) {
        return trigSpecial;
    }
    std::uint64_t sinBits, cosBits;
    int level = trigFloat;
    if (!trigFloatSinCos(a.m, a.e, &sinBits, &cosBits, nullptr, nullptr)) {
        level = trigQuick;
        if (!trigQuickSinCos(a.m, a.e, &sinBits, &cosBits, nullptr, nullptr)) {
            level = afterQuick(a, &sinBits, &cosBits);
        }
    }
    store(a, sinBits, cosBits, s, c);
    return level;
}

int trigSinCosAt(int level, double x, double* s, double* c) {
    Argument a;
    if (special(x, s, c, &a)) {
        return 1;
    }
    std::uint64_t sinBits, cosBits;
    bool decided;
    if (level == trigFloat) {
        decided = trigFloatSinCos(a.m, a.e, &sinBits, &cosBits, nullptr, nullptr);
    } else if (level == trigQuick) {
        decided = trigQuickSinCos(a.m, a.e, &sinBits, &cosBits, nullptr, nullptr);
    } else if (level == trigFast) {
        decided = trigFastSinCos(a.m, a.e, &sinBits, &cosBits, nullptr, nullptr);
    } else if (level == trigPrecise) {
        decided = trigPreciseSinCos(a.m, a.e, &sinBits, &cosBits, nullptr, nullptr);
    } else {
        decided = trigLastSinCos(a.m, a.e, &sinBits, &cosBits);
    }
    // The last level writes its nearest doubles even when undecided.
    if (decided || level == trigLast) {
        store(a, sinBits, cosBits, s, c);
    }
    return decided ? 1 : 0;
}

int trigApproximate(int level, double x, TrigApproximation* sinPart, TrigApproximation* cosPart) {
    Argument a;
    double s, c;
    if (special(x, &s, &c, &a)) {
        return 0;
    }
    std::uint64_t sinBits, cosBits;
    sinPart->words = 0;
    if (level == trigFloat) {
        trigFloatSinCos(a.m, a.e, &sinBits, &cosBits, sinPart, cosPart);
    } else if (level == trigQuick) {
        trigQuickSinCos(a.m, a.e, &sinBits, &cosBits, sinPart, cosPart);
    } else if (level == trigFast) {
        trigFastSinCos(a.m, a.e, &sinBits, &cosBits, sinPart, cosPart);
    } else {
        trigPreciseSinCos(a.m, a.e, &sinBits, &cosBits, sinPart, cosPart);
    }
    return sinPart->words != 0 ? 1 : 0;
}

// The float level inline for the arguments it takes; those it cannot decide
// to the quick level, those from 2^53 on straight to the fast level, the
// special ones as trigSinCosLevel has them.
void realSinCos(double x, double* s, double* c) {
    const std::uint64_t bits = bitsOf(x);
    const std::uint64_t magnitude = bits & kMagnitude;
    if (magnitude - kTiny < kQuickEnd - kTiny) {
        if (trig_float::environmentAllows()) {
            const trig_float::FloatReduction f = trig_float::reduce(mantissaOf(bits), rowOf(bits));
            if (__builtin_expect(f.j == 0, 0)) {
                nearQuarterTurn(x, s, c, f.w2, f.w3, f.quadrant);
                return;
            }
            trig_float::PairMask results;
            if (trig_float::nearTableAngle(f, bits >> 63, &results, nullptr, nullptr)) {
                storeBoth(results, s, c);
                return;
            }
        }
        fromQuick(x, s, c, true);
    } else if (magnitude - kQuickEnd < kInfinity - kQuickEnd) {
        fromQuick(x, s, c, false);
    } else {
        trigSinCosLevel(x, s, c);
    }
}

double realSin(double x) {
    double s, c;
    trigSinCosLevel(x, &s, &c);
    return s;
}

double realCos(double x) {
    double s, c;
    trigSinCosLevel(x, &s, &c);
    return c;
}
