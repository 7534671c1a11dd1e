// realSinCos: the special arguments, then the four levels in turn until one
// decides the rounding.
#include <cstdint>
#include <cstring>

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
// The quick level takes 2^-27 <= |x| < 2^53, the exponents of kTwoOverPiScaled.
constexpr std::uint64_t kQuickEnd = 0x4340000000000000u;  // 2^53
static_assert(kScaledFirst == -27 && kScaledLast == 52, "the quick level's range is that of the scaled rows");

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

// realSinCos after the quick level, for a finite x of 2^-27 or more that it
// could not decide or does not take (out of line, so that the quick path keeps
// nothing for it but x).
__attribute__((noinline)) void afterQuick(double x, double* s, double* c) {
    Argument a;
    a.bits = bitsOf(x);
    a.m = (a.bits & kFractionMask) | (kFractionMask + 1);
    a.e = static_cast<int>((a.bits & kMagnitude) >> 52) - 1023;
    std::uint64_t sinBits, cosBits;
    afterQuick(a, &sinBits, &cosBits);
    store(a, sinBits, cosBits, s, c);
}

}  // namespace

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
    int level = trigQuick;
    if (!trigQuickSinCos(a.m, a.e, &sinBits, &cosBits, nullptr, nullptr)) {
        level = afterQuick(a, &sinBits, &cosBits);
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
    if (level == trigQuick) {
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
    if (level == trigQuick) {
        trigQuickSinCos(a.m, a.e, &sinBits, &cosBits, sinPart, cosPart);
    } else if (level == trigFast) {
        trigFastSinCos(a.m, a.e, &sinBits, &cosBits, sinPart, cosPart);
    } else {
        trigPreciseSinCos(a.m, a.e, &sinBits, &cosBits, sinPart, cosPart);
    }
    return sinPart->words != 0 ? 1 : 0;
}

// The quick level inline for the arguments it takes; those it cannot decide
// and those from 2^53 on straight to the fast level, the special ones as
// trigSinCosLevel has them.
void realSinCos(double x, double* s, double* c) {
    const std::uint64_t bits = bitsOf(x);
    const std::uint64_t magnitude = bits & kMagnitude;
    if (magnitude - kTiny < kQuickEnd - kTiny) {
        std::uint64_t sinBits, cosBits;
        // The row of the exponent e = (magnitude >> 52) - 1023.
        const std::uint64_t row = (magnitude >> 52) - (1023 + kScaledFirst);
        if (trig_quick::sinCos((bits & kFractionMask) | (kFractionMask + 1), row, &sinBits, &cosBits, nullptr,
                               nullptr)) {
            *s = realOf(sinBits ^ (bits & kTrigSignBit));
            *c = realOf(cosBits);
            return;
        }
        afterQuick(x, s, c);
    } else if (magnitude - kQuickEnd < kInfinity - kQuickEnd) {
        afterQuick(x, s, c);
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
