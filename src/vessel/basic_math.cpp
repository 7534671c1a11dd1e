// ln x = e ln 2 + ln m, with x = m 2^e and m in [sqrt(1/2), sqrt(2)); and
// e^x = 2^k e^r, with x = k ln 2 + r and |r| <= ln 2 / 2. ln 2 is split in a
// head of 32 significant bits, so that k ln2Head is exact for every k that
// occurs, and the rest.
#include "vessel/basic_math.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr double kLn2Head = 0x1.62e42feep-1;
constexpr double kLn2Tail = 0x1.a39ef35793c76p-33;   // ln 2 - kLn2Head, rounded
constexpr double kInverseLn2 = 0x1.71547652b82fep+0;
constexpr double kSqrt2 = 0x1.6a09e667f3bcdp+0;
constexpr std::uint64_t kFraction = (std::uint64_t{1} << 52) - 1;
constexpr std::uint64_t kQuietNaN = 0x7ff8000000000000u;
constexpr std::uint64_t kInfinity = 0x7ff0000000000000u;

// 2 / (2k + 1), rounded to nearest, k = 1 to 10: ln m = 2 atanh s, s =
// (m - 1) / (m + 1), |s| <= 0.1716; the first term left out, 2 s^23 / 23,
// is below 2^-60 of the sum.
constexpr double kAtanhSeries[10] = {
    0x1.5555555555555p-1, 0x1.999999999999ap-2, 0x1.2492492492492p-2,
    0x1.c71c71c71c71cp-3, 0x1.745d1745d1746p-3, 0x1.3b13b13b13b14p-3,
    0x1.1111111111111p-3, 0x1.e1e1e1e1e1e1ep-4, 0x1.af286bca1af28p-4,
    0x1.8618618618618p-4,
};

// 1 / k!, rounded to nearest, k = 2 to 13: e^r = 1 + r + r^2 (1/2! + r/3! + ...);
// with |r| <= 0.3466 the first term left out, r^14 / 14!, is below 2^-57.
constexpr double kExpSeries[12] = {
    0x1.0000000000000p-1, 0x1.5555555555555p-3, 0x1.5555555555555p-5,
    0x1.1111111111111p-7, 0x1.6c16c16c16c17p-10, 0x1.a01a01a01a01ap-13,
    0x1.a01a01a01a01ap-16, 0x1.71de3a556c734p-19, 0x1.27e4fb7789f5cp-22,
    0x1.ae64567f544e4p-26, 0x1.1eed8eff8d898p-29, 0x1.6124613a86d09p-33,
};

// ln 2^1024 and ln 2^-1075: beyond them e^x rounds to +infinity or to 0.
constexpr double kExpOverflow = 0x1.62e42fefa39efp+9;
constexpr double kExpUnderflow = -0x1.74910d52d3052p+9;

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

// 2^k for -1022 <= k <= 1023.
double powerOfTwo(int k) {
    return realOf(static_cast<std::uint64_t>(k + 1023) << 52);
}

}  // namespace

double basicLog(double x) {
    if (x != x) {
        return x;
    }
    if (x == 0.0) {
        return -realOf(kInfinity);
    }
    if (x < 0.0) {
        return realOf(kQuietNaN);
    }
    if (bitsOf(x) == kInfinity) {
        return x;
    }
    int e = 0;
    if (x < 0x1p-1022) {
        x = x * 0x1p54;  // a subnormal made normal, exactly
        e = -54;
    }
    const std::uint64_t bits = bitsOf(x);
    e += static_cast<int>(bits >> 52) - 1023;
    double m = realOf((bits & kFraction) | (std::uint64_t{1023} << 52));
    if (m > kSqrt2) {
        m = m * 0.5;
        e += 1;
    }
    // f is exact; ln(1 + f) = f - (f^2/2 - s (f^2/2 + R)) with 2 s = f - s f
    // and R = s^2 (2/3 + 2 s^2/5 + ...), so that the large part f comes in last.
    const double f = m - 1.0;
    const double halfSquare = 0.5 * f * f;
    const double s = f / (2.0 + f);
    const double z = s * s;
    double series = kAtanhSeries[9];
    for (int k = 8; k >= 0; --k) {
        series = kAtanhSeries[k] + z * series;
    }
    const double r = z * series;
    const double scale = static_cast<double>(e);
    return scale * kLn2Head + (f - (halfSquare - (s * (halfSquare + r) + scale * kLn2Tail)));
}

double basicExp(double x) {
    if (x != x) {
        return x;
    }
    if (x > kExpOverflow) {
        return realOf(kInfinity);
    }
    if (x < kExpUnderflow) {
        return 0.0;
    }
    // k = x / ln 2 rounded half away from zero; |k| <= 1075.
    const double quotient = x * kInverseLn2;
    const int k = static_cast<int>(quotient < 0.0 ? quotient - 0.5 : quotient + 0.5);
    const double scale = static_cast<double>(k);
    // r = x - k ln 2 with what its rounding leaves out, and 1 + r as a sum
    // of two doubles, so that only the small terms carry rounding errors.
    const double head = x - scale * kLn2Head;  // exact
    const double tail = scale * kLn2Tail;
    const double r = head - tail;
    const double rLow = (head - r) - tail;
    double series = kExpSeries[11];
    for (int j = 10; j >= 0; --j) {
        series = kExpSeries[j] + r * series;
    }
    const double square = r * r * series;
    const double sum = 1.0 + r;
    const double sumLow = (1.0 - sum) + r;  // exact, as |r| < 1
    const double p = sum + (sumLow + (rLow + square));
    if (k > 1023) {
        return (p * 2.0) * powerOfTwo(k - 1);
    }
    if (k < -1022) {
        return (p * powerOfTwo(k + 54)) * 0x1p-54;  // one rounding, into the subnormals
    }
    return p * powerOfTwo(k);
}
