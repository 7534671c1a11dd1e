// SplitMix64 and xoshiro256** (D. Blackman and S. Vigna), and the Box-Muller
// transform on them.
#include "vessel/random.h"

#include <cmath>

#include "trig/trig.h"
#include "vessel/basic_math.h"

namespace {

constexpr double kTwoToMinus53 = 0x1p-53;
constexpr double kTwoPi = 0x1.921fb54442d18p+2;  // 2 pi rounded to nearest

std::uint64_t rotateLeft(std::uint64_t x, int k) {
    return (x << k) | (x >> (64 - k));
}

// The top 53 bits as a multiple of 2^-53, each conversion exact.
double fraction53(std::uint64_t x) {
    return static_cast<double>(x >> 11) * kTwoToMinus53;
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
    random->spare = 0.0;
    random->hasSpare = 0;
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

double randomNormal(VesselRandom* random) {
    if (random->hasSpare) {
        random->hasSpare = 0;
        return random->spare;
    }
    // u in (0, 1], so its logarithm is finite; v in [0, 1).
    const double u = fraction53(randomNext(random)) + kTwoToMinus53;
    const double v = fraction53(randomNext(random));
    const double radius = std::sqrt(-2.0 * basicLog(u));
    double sine;
    double cosine;
    realSinCos(kTwoPi * v, &sine, &cosine);
    random->spare = radius * sine;
    random->hasSpare = 1;
    return radius * cosine;
}
