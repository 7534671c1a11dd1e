// The sine and cosine of the vessel's own angles (its headings): a fixed
// Taylor polynomial on a Cody-Waite reduction, from +, -, * alone, each
// rounded on its own (no fused multiply-add: the build forbids contraction),
// so the same bits on every IEEE platform. Within 2 units in the last place
// of the result plus 2^-100 (docs/vessel.md gives the bound and the measured
// errors) at about half the cost of the correctly rounded realSinCos, which
// serves arguments beyond 2^19 in magnitude, zeros, infinities and NaN.
#pragma once

#include <cstdint>

#include "trig/trig.h"

namespace vessel_trig {

constexpr double kLimit = 0x1p19;  // n below 2^19: n * kHalfPi1 and n * kHalfPi2 exact
constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;
constexpr double kRound = 0x1.8p52;  // adding and subtracting it rounds to an integer
// pi/2 as 33 + 33 + 53 bits.
constexpr double kHalfPi1 = 0x1.921fb544p+0;
constexpr double kHalfPi2 = 0x1.0b4611a6p-34;
constexpr double kHalfPi3 = 0x1.3198a2e037073p-69;
// (-1)^k / (2k + 1)!, k = 1 to 8, and (-1)^k / (2k)!, k = 2 to 9, rounded to
// nearest: on |r| <= pi/4 the first terms left out, r^19/19! and r^20/20!,
// are below 2^-63.
constexpr double kSin[8] = {
    -0x1.5555555555555p-3, 0x1.1111111111111p-7,  -0x1.a01a01a01a01ap-13, 0x1.71de3a556c734p-19,
    -0x1.ae64567f544e4p-26, 0x1.6124613a86d09p-33, -0x1.ae7f3e733b81fp-41, 0x1.952c77030ad4ap-49,
};
constexpr double kCos[8] = {
    0x1.5555555555555p-5,  -0x1.6c16c16c16c17p-10, 0x1.a01a01a01a01ap-16, -0x1.27e4fb7789f5cp-22,
    0x1.1eed8eff8d898p-29, -0x1.93974a8c07c9dp-37, 0x1.ae7f3e733b81fp-45, -0x1.6827863b97d97p-53,
};

}  // namespace vessel_trig

// sin x and cos x of a heading.
inline void vesselSinCos(double x, double* s, double* c) {
    using namespace vessel_trig;
    if (!(x <= kLimit && x >= -kLimit) || x == 0.0) {
        realSinCos(x, s, c);  // which keeps the sign of a zero
        return;
    }
    const double n = (x * kTwoOverPi + kRound) - kRound;
    const double r = ((x - n * kHalfPi1) - n * kHalfPi2) - n * kHalfPi3;
    // Estrin's scheme: the two polynomials in z^2 and z^4, their terms side by side.
    const double z = r * r;
    const double z2 = z * z;
    const double z4 = z2 * z2;
    const double p = ((kSin[0] + kSin[1] * z) + (kSin[2] + kSin[3] * z) * z2) +
                     ((kSin[4] + kSin[5] * z) + (kSin[6] + kSin[7] * z) * z2) * z4;
    const double q = ((kCos[0] + kCos[1] * z) + (kCos[2] + kCos[3] * z) * z2) +
                     ((kCos[4] + kCos[5] * z) + (kCos[6] + kCos[7] * z) * z2) * z4;
    const double sine = r + r * z * p;
    const double cosine = 1.0 - (0.5 * z - z2 * q);
    switch (static_cast<std::int64_t>(n) & 3) {
        case 0:
            *s = sine;
            *c = cosine;
            break;
        case 1:
            *s = cosine;
            *c = -sine;
            break;
        case 2:
            *s = -sine;
            *c = -cosine;
            break;
        default:
            *s = -cosine;
            *c = sine;
            break;
    }
}

// sin and cos of a heading x + d, from those of x (s, c) turned by d: for
// |d| <= 2^-7 sin d and cos d from their series to d^5 and d^6 (what is left
// out, below 2^-54 of sin d and 2^-70), else vesselSinCos(xd), xd being the
// double x + d.
inline void vesselTurned(double s, double c, double d, double xd, double* sd, double* cd) {
    using namespace vessel_trig;
    if (!(d <= 0x1p-7 && d >= -0x1p-7)) {
        vesselSinCos(xd, sd, cd);
        return;
    }
    const double z = d * d;
    const double sine = d + d * z * (kSin[0] + kSin[1] * z);
    const double cosine = 1.0 - (0.5 * z - z * z * (kCos[0] + kCos[1] * z));
    *sd = s * cosine + c * sine;
    *cd = c * cosine - s * sine;
}
