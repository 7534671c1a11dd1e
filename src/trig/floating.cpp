// The float level's approximations in the fixed-point form of the other
// levels, for trigApproximate.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "trig/floating.h"

namespace {

typedef TrigU128 U128;

// d 2^scale for |d 2^scale| < 2^126, truncated towards zero, as a two's
// complement number.
U128 scaled(double d, int scale) {
    std::uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    const int exponent = static_cast<int>((b >> 52) & 0x7ff);
    if (exponent == 0) {
        return 0;  // zero (no operand of the level is subnormal)
    }
    const U128 mantissa = (b & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
    // d = mantissa 2^(exponent - 1075), so d 2^scale = mantissa 2^(exponent - 1075 + scale).
    const int shift = exponent - 1075 + scale;
    const U128 magnitude = shift >= 0 ? mantissa << shift : (shift > -128 ? mantissa >> -shift : 0);
    return (b >> 63) != 0 ? 0 - magnitude : magnitude;
}

}  // namespace

namespace trig_float {

alignas(16) const double kTestBounds[2] = {kFloatTestBound, kFloatTestBound};

// |hi + low + turned| at a scale that keeps its precision (hi's exponent plus
// 120 bits), within two units (the truncations of low and turned; hi is a
// whole number of units), and the bound two units wider.
void describe(double hi, double low, double turned, double bound, TrigApproximation* out) {
    if (hi < 0) {  // the sine near a multiple of pi/2, of a negative angle: |sin|
        hi = -hi;
        low = -low;
        turned = -turned;
    }
    int exponent;
    std::frexp(hi, &exponent);  // hi = f 2^exponent, 1/2 <= f < 1
    const int scale = 120 - exponent;
    const U128 value = scaled(hi, scale) + scaled(low, scale) + scaled(turned, scale);
    out->value[0] = static_cast<std::uint64_t>(value);
    out->value[1] = static_cast<std::uint64_t>(value >> 64);
    out->value[2] = out->value[3] = 0;
    out->words = 2;
    out->scale = scale;
    out->bound = static_cast<std::uint64_t>(std::ldexp(bound, scale)) + 2;
}

}  // namespace trig_float
