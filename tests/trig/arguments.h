// The arguments the trig checks draw: a splitmix64 stream turned into doubles
// of one magnitude band each. tests/trig/arguments.py draws the very same
// doubles, so expected values written there match the arguments here.
#pragma once

#include <cstdint>
#include <cstring>

inline std::uint64_t toBits(double x) {
    std::uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

inline double fromBits(std::uint64_t b) {
    double x;
    std::memcpy(&x, &b, sizeof x);
    return x;
}

struct ArgumentStream {
    std::uint64_t state;
};

inline std::uint64_t nextRandom(ArgumentStream* s) {
    std::uint64_t z = (s->state += 0x9e3779b97f4a7c15u);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
}

// The bands: a heading in [-2 pi, 2 pi) (uniform), or a random sign and
// fraction with the binary exponent uniform in [low, high]; any 64 bits.
enum ArgumentBand {
    bandHeading,
    bandSubnormal,  // exponent field 0
    bandTiny,       // 2^-1022 to 2^-28
    bandSmall,      // 2^-28 to 2^2 (around the 2^-27 cut)
    bandTo1e5,      // 2^3 to 2^16
    bandTo1e22,     // 2^17 to 2^73
    bandHuge,       // 2^74 to the largest double
    bandAnyBits,    // any pattern: NaNs and infinities included
    bandCount
};

inline const char* bandName(int band) {
    static const char* const names[bandCount] = {"heading", "subnormal", "tiny", "small",
                                                  "to1e5", "to1e22", "huge", "anybits"};
    return names[band];
}

inline std::uint64_t bitsWithExponent(ArgumentStream* s, int low, int high) {
    const std::uint64_t r = nextRandom(s);
    const std::uint64_t span = static_cast<std::uint64_t>(high - low + 1);
    const int e = low + static_cast<int>(nextRandom(s) % span);
    return (r & 0x800fffffffffffffu) | (static_cast<std::uint64_t>(e + 1023) << 52);
}

inline std::uint64_t drawArgument(ArgumentStream* s, int band) {
    switch (band) {
        case bandHeading: {
            // ((r >> 11) 2^-53 - 0.5) * 4 pi: two exact steps and one rounding,
            // the same in every IEEE double arithmetic.
            const double unit = static_cast<double>(nextRandom(s) >> 11) * 0x1p-53;
            return toBits((unit - 0.5) * 12.566370614359172);
        }
        case bandSubnormal: {
            const std::uint64_t r = nextRandom(s);
            return r & 0x800fffffffffffffu;
        }
        case bandTiny:
            return bitsWithExponent(s, -1022, -28);
        case bandSmall:
            return bitsWithExponent(s, -28, 2);
        case bandTo1e5:
            return bitsWithExponent(s, 3, 16);
        case bandTo1e22:
            return bitsWithExponent(s, 17, 73);
        case bandHuge:
            return bitsWithExponent(s, 74, 1023);
        default:
            return nextRandom(s);
    }
}
