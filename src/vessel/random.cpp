// SplitMix64 and xoshiro256** (D. Blackman and S. Vigna), and the ziggurat
// (G. Marsaglia and W. W. Tsang) on them, with the layer, the sign and the
// fraction taken from separate bits of one output.
#include "vessel/random.h"

#include "vessel/basic_math.h"
#include "vessel/ziggurat_tables.h"

namespace {

constexpr double kTwoToMinus53 = 0x1p-53;

std::uint64_t rotateLeft(std::uint64_t x, int k) {
    return (x << k) | (x >> (64 - k));
}

// The top 53 bits as a multiple of 2^-53, each conversion exact (through a
// signed integer, which converts in one instruction).
double fraction53(std::uint64_t x) {
    return static_cast<double>(static_cast<std::int64_t>(x >> 11)) * kTwoToMinus53;
}

}  // namespace

std::uint64_t splitMix64(std::uint64_t* counter) {
    *counter += 0x9e3779b97f4a7c15u;
    std::uint64_t z = *counter;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
}

void randomSeed(VesselRandom* random, std::uint64_t seed) {
    // SplitMix64 is a bijection of its counter, so four outputs are never
    // all zero, the one state xoshiro256** must not have.
    for (std::uint64_t& word : random->words) {
        word = splitMix64(&seed);
    }
}

std::uint64_t randomNext(VesselRandom* random) {
    std::uint64_t* s = random->words;
    const std::uint64_t result = rotateLeft(s[1] * 5, 7) * 9;
    const std::uint64_t t = s[1] << 17;
    s[2] ^= s[0];
    s[3] ^= s[1];
    s[1] ^= s[2];
    s[0] ^= s[3];
    s[2] ^= t;
    s[3] = rotateLeft(s[3], 45);
    return result;
}

namespace {

// (0, 1]: its logarithm is finite.
double positiveFraction53(std::uint64_t x) {
    return fraction53(x) + kTwoToMinus53;
}

// Beyond r (Marsaglia): r + a with a = -ln(u1) / r, once 2 (-ln u2) > a^2.
double tail(VesselRandom* random) {
    for (;;) {
        const double a = -basicLog(positiveFraction53(randomNext(random))) / ziggurat::kTail;
        const double b = -basicLog(positiveFraction53(randomNext(random)));
        if (b + b > a * a) {
            return ziggurat::kTail + a;
        }
    }
}

// Layer i's output w gave x beyond the layer above: the tail from the base,
// else a height within the layer's wedge, x kept under the curve; -1 when
// refused. Out of line, so that the common path saves no registers.
__attribute__((noinline)) double beyondTheBox(VesselRandom* random, int i, double x) {
    if (i == 0) {
        return tail(random);
    }
    const double y = ziggurat::kY[i] + fraction53(randomNext(random)) * (ziggurat::kY[i + 1] - ziggurat::kY[i]);
    return y < basicExp(-0.5 * x * x) ? x : -1.0;
}

}  // namespace

double randomNormal(VesselRandom* random) {
    for (;;) {
        // Bits 0-7 the layer, bit 8 the sign, bits 11-63 the fraction.
        const std::uint64_t w = randomNext(random);
        const int i = static_cast<int>(w & 0xff);
        double x = fraction53(w) * ziggurat::kX[i];
        if (!(x < ziggurat::kX[i + 1])) {
            x = beyondTheBox(random, i, x);
            if (x < 0.0) {
                continue;
            }
        }
        return (w & 0x100) != 0 ? -x : x;
    }
}
