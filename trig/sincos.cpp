// realSinCos: the special arguments, then the three levels in turn until one
// decides the rounding.
#include <cstdint>
#include <cstring>

#include "trig/reduce.h"
#include "trig/trig.h"
#include "trig/trig_levels.h"

namespace {

// Clears the sign, so the integer comparisons in special order arguments by absolute value, with
// every NaN above infinity.
constexpr std::uint64_t kMagnitude = ~kTrigSignBit;
constexpr std::uint64_t kInfinity = 0x7ff0000000000000u;
// Below 2^-27, sin x rounds to x and cos x to 1: |sin x - x| < |x|^3/6 is less
// than half the gap below |x| (at least |x| 2^-54), and 1 - cos x < x^2/2 <
// 2^-55 is less than half the gap below 1 (2^-54). Subnormals and zeros too.
constexpr std::uint64_t kTiny = 0x3e40000000000000u;  // 2^-27
constexpr std::uint64_t kOne = 0x3ff0000000000000u;
constexpr std::uint64_t kFractionMask = (std::uint64_t{1} << 52) - 1;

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

// The results of an argument no level evaluates; false for the others.
bool special(std::uint64_t bits, std::uint64_t* sinBits, std::uint64_t* cosBits) {
    const std::uint64_t magnitude = bits & kMagnitude;
    // A NaN comes back in both results with its own bits, sign included.
    if (magnitude > kInfinity) {
        *sinBits = *cosBits = bits;
    } else if (magnitude == kInfinity) {
        *sinBits = *cosBits = kTrigNaN;
    } else if (magnitude < kTiny) {
        *sinBits = bits;
        *cosBits = kOne;
    } else {
        // Both outputs stay unset here. What remains is finite, normal and at least 2^-27 in
        // magnitude, as split requires.
        return false;
    }
    return true;
}

// Gives |x| = m * 2^(e - 52), with the implicit leading bit put back into m. That bit would be
// wrong for a subnormal, so special must run first. For x = -3.0, m is 1.5 * 2^52 and e is 1024 -
// 1023 = 1; the sign is dropped and returns in store.
void split(std::uint64_t bits, std::uint64_t* m, int* e) {
    *m = (bits & kFractionMask) | (kFractionMask + 1);
    *e = static_cast<int>((bits & kMagnitude) >> 52) - 1023;
}

// The levels see only |x|, so the sign of x is applied by flipping, not by setting: for x = -4,
// sin 4 is negative and the result becomes positive. Results from special bypass this, since a
// tiny x already carries its sign and would be flipped twice.
void store(std::uint64_t bits, std::uint64_t sinBits, std::uint64_t cosBits, double* s, double* c) {
    *s = realOf(sinBits ^ (bits & kTrigSignBit));  // sin(-x) = -sin x
    *c = realOf(cosBits);
}

}  // namespace

int trigSinCosLevel(double x, double* s, double* c) {
    const std::uint64_t bits = bitsOf(x);
    std::uint64_t sinBits, cosBits;
    if (special(bits, &sinBits, &cosBits)) {
        *s = realOf(sinBits);
        *c = realOf(cosBits);
        return trigSpecial;
    }
    std::uint64_t m;
    int e;
    split(bits, &m, &e);
    int level = trigFast;
    // sinBits and cosBits are used only once a level returns true; otherwise the next level
    // supplies them.
    if (!trigFastSinCos(m, e, &sinBits, &cosBits, nullptr, nullptr)) {
        level = trigPrecise;
        if (!trigPreciseSinCos(m, e, &sinBits, &cosBits, nullptr, nullptr)) {
            level = trigLast;
            // No level follows, so its result is stored whatever it returns.
            trigLastSinCos(m, e, &sinBits, &cosBits);
        }
    }
    store(bits, sinBits, cosBits, s, c);
    return level;
}

// Returns 1 if the chosen level decides the rounding, else 0. An undecided fast or precise level
// leaves *s and *c untouched, while the last level writes them either way.
int trigSinCosAt(int level, double x, double* s, double* c) {
    const std::uint64_t bits = bitsOf(x);
    std::uint64_t sinBits, cosBits;
    if (special(bits, &sinBits, &cosBits)) {
        *s = realOf(sinBits);
        *c = realOf(cosBits);
        return 1;
    }
    std::uint64_t m;
    int e;
    split(bits, &m, &e);
    bool decided;
    if (level == trigFast) {
        decided = trigFastSinCos(m, e, &sinBits, &cosBits, nullptr, nullptr);
    } else if (level == trigPrecise) {
        decided = trigPreciseSinCos(m, e, &sinBits, &cosBits, nullptr, nullptr);
    } else {
        decided = trigLastSinCos(m, e, &sinBits, &cosBits);
        store(bits, sinBits, cosBits, s, c);
        return decided ? 1 : 0;
    }
    if (decided) {
        store(bits, sinBits, cosBits, s, c);
    }
    return decided ? 1 : 0;
}

int trigApproximate(int level, double x, TrigApproximation* sinPart, TrigApproximation* cosPart) {
    const std::uint64_t bits = bitsOf(x);
    std::uint64_t sinBits, cosBits;
    if (special(bits, &sinBits, &cosBits)) {
        // Neither approximation has been written at this point.
        return 0;
    }
    std::uint64_t m;
    int e;
    split(bits, &m, &e);
    // Serves as the marker for the return below: the level's own verdict is ignored, and a nonzero
    // count afterwards means it filled in an approximation.
    sinPart->words = 0;
    if (level == trigFast) {
        trigFastSinCos(m, e, &sinBits, &cosBits, sinPart, cosPart);
    } else {
        // Any level other than trigFast lands here, trigLast included.
        trigPreciseSinCos(m, e, &sinBits, &cosBits, sinPart, cosPart);
    }
    return sinPart->words != 0 ? 1 : 0;
}

void realSinCos(double x, double* s, double* c) {
    trigSinCosLevel(x, s, c);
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
