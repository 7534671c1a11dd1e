// SplitMix64 and xoshiro256** (D. Blackman and S. Vigna), and the ziggurat
// (G. Marsaglia and W. W. Tsang) on them, with the layer, the sign and the
// fraction taken from separate bits of one output.
#include "vessel/random.h"

#include "vessel/basic_math.h"

namespace {

constexpr double kTwoToMinus53 = 0x1p-53;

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

}  // namespace

double randomNormalBeyond(VesselRandom* random, std::uint64_t w, double x) {
    for (;;) {
        const int i = static_cast<int>(w & 0xff);
        if (i == 0) {
            x = tail(random);
            break;
        }
        // The wedge of layer i: a height within the layer, kept under the curve.
        const double y = ziggurat::kY[i] + fraction53(randomNext(random)) * (ziggurat::kY[i + 1] - ziggurat::kY[i]);
        if (y < basicExp(-0.5 * x * x)) {
            break;
        }
        // Refused: a new output, as randomNormal draws it.
        w = randomNext(random);
        const int j = static_cast<int>(w & 0xff);
        x = fraction53(w) * ziggurat::kX[j];
        if (x < ziggurat::kX[j + 1]) {
            break;
        }
    }
    return (w & 0x100) != 0 ? -x : x;
}
