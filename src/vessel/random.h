// The vessel's random numbers: SplitMix64 to seed, xoshiro256** to draw, and
// a ziggurat for the normal numbers, built from integer operations, +, -, *,
// / and the project's own logarithm and exponential. Integer arithmetic and
// correctly rounded operations only, so a seed gives the same numbers on
// every platform. docs/vessel.md gives the algorithm and the draw order.
#pragma once

#include <cstdint>

#include "vessel/ziggurat_tables.h"

// The generator's whole state: a plain record, copied as it stands.
struct VesselRandom {
    std::uint64_t words[4];  // xoshiro256**
};

// One SplitMix64 output from its counter, which it advances.
std::uint64_t splitMix64(std::uint64_t* counter);

// The four words from four SplitMix64 outputs of the seed.
void randomSeed(VesselRandom* random, std::uint64_t seed);

// The next xoshiro256** output.
inline std::uint64_t randomNext(VesselRandom* random) {
    std::uint64_t* s = random->words;
    const std::uint64_t x = s[1] * 5;
    const std::uint64_t result = ((x << 7) | (x >> 57)) * 9;
    const std::uint64_t t = s[1] << 17;
    s[2] ^= s[0];
    s[3] ^= s[1];
    s[1] ^= s[2];
    s[0] ^= s[3];
    s[2] ^= t;
    s[3] = (s[3] << 45) | (s[3] >> 19);
    return result;
}

// The normal of an output w whose fraction times its layer's width, x, lies
// beyond the layer above (about 1 in 80): the tail or the wedge, drawing
// more outputs as they need.
double randomNormalBeyond(VesselRandom* random, std::uint64_t w, double x);

// A standard normal number, from one output nearly always (ziggurat).
inline double randomNormal(VesselRandom* random) {
    // Bits 0-7 the layer, bit 8 the sign, bits 11-63 the fraction, its
    // conversion exact through a signed integer.
    const std::uint64_t w = randomNext(random);
    const int i = static_cast<int>(w & 0xff);
    const double x = static_cast<double>(static_cast<std::int64_t>(w >> 11)) * 0x1p-53 * ziggurat::kX[i];
    if (!(x < ziggurat::kX[i + 1])) {
        return randomNormalBeyond(random, w, x);
    }
    return (w & 0x100) != 0 ? -x : x;
}
