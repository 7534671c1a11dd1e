// The vessel's random numbers: SplitMix64 to seed, xoshiro256** to draw, and
// a ziggurat for the normal numbers, built from integer operations, +, -, *,
// / and the project's own logarithm and exponential. Integer arithmetic and
// correctly rounded operations only, so a seed gives the same numbers on
// every platform. docs/vessel.md gives the algorithm and the draw order.
#pragma once

#include <cstdint>

// The generator's whole state: a plain record, copied as it stands.
struct VesselRandom {
    std::uint64_t words[4];  // xoshiro256**
};

// One SplitMix64 output from its counter, which it advances.
std::uint64_t splitMix64(std::uint64_t* counter);

// The four words from four SplitMix64 outputs of the seed.
void randomSeed(VesselRandom* random, std::uint64_t seed);

// The next xoshiro256** output.
std::uint64_t randomNext(VesselRandom* random);

// A standard normal number, from one output nearly always (ziggurat).
double randomNormal(VesselRandom* random);
