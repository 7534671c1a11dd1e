// The vessel's random numbers: SplitMix64 to seed, xoshiro256** to draw, and
// a Box-Muller transform built from +, -, *, /, sqrt, the project's own
// logarithm and its correctly rounded sine and cosine. Integer arithmetic and
// correctly rounded operations only, so a seed gives the same numbers on
// every platform. docs/vessel.md gives the algorithm and the draw order.
#pragma once

#include <cstdint>

// The generator's whole state: a plain record, copied as it stands.
struct VesselRandom {
    std::uint64_t words[4];  // xoshiro256**
    double spare;            // the second normal of the last pair
    std::uint8_t hasSpare;
};

// One SplitMix64 output from its counter, which it advances.
std::uint64_t splitMix64(std::uint64_t* counter);

// The four words from four SplitMix64 outputs of the seed; no spare.
void randomSeed(VesselRandom* random, std::uint64_t seed);

// The next xoshiro256** output.
std::uint64_t randomNext(VesselRandom* random);

// A standard normal number. Normals come in pairs from two outputs; the
// second of a pair is kept for the next call.
double randomNormal(VesselRandom* random);
