// The float level's approximations in the fixed-point form of the other
// levels, for trigApproximate.
#include <cstdint>
#include <cstring>

#include "trig/floating.h"

namespace {

typedef TrigU128 U128;

// d 2^128 for |d| < 1, truncated towards zero, as a two's complement number.
U128 scaled128(double d) {
    std::uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    const int exponent = static_cast<int>((b >> 52) & 0x7ff);
    if (exponent == 0) {
        return 0;  // zero (no operand of the level is subnormal)
    }
    const U128 mantissa = (b & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
    // d = mantissa 2^(exponent - 1075), so d 2^128 = mantissa 2^(exponent - 947).
    const int shift = exponent - 947;
    const U128 magnitude = shift >= 0 ? mantissa << shift : (shift > -128 ? mantissa >> -shift : 0);
    return (b >> 63) != 0 ? 0 - magnitude : magnitude;
}

}  // namespace

namespace trig_float {

// hi + t in Q0.128 within a unit (the truncation of t; hi, at least 2^-8, is a
// whole number of units), the bound one unit wider.
void describe(double hi, double t, TrigApproximation* out) {
    const U128 value = scaled128(hi) + scaled128(t);
    out->value[0] = static_cast<std::uint64_t>(value);
    out->value[1] = static_cast<std::uint64_t>(value >> 64);
    out->value[2] = out->value[3] = 0;
    out->words = 2;
    out->scale = 128;
    out->bound = static_cast<std::uint64_t>(kFloatBound * 0x1p128) + 1;
}

}  // namespace trig_float
