// The vessel's digests (tests/vessel/digests.txt) as the checks read them:
// the FNV-1a hash of little-endian 64-bit words, and a run line's fields.
// Plain C++17, for the core's check and the FMU's, on every platform.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/bits.h"

namespace digests {

inline constexpr std::uint64_t offset = 0xcbf29ce484222325u;
inline constexpr std::uint64_t prime = 0x100000001b3u;

inline std::uint64_t hashWord(std::uint64_t digest, std::uint64_t word) {
    for (int k = 0; k < 8; ++k) {
        digest = (digest ^ (word & 0xff)) * prime;
        word >>= 8;
    }
    return digest;
}

inline std::uint64_t hashReals(std::uint64_t digest, const double* reals, int count) {
    for (int j = 0; j < count; ++j) {
        digest = hashWord(digest, bitsOf(reals[j]));
    }
    return digest;
}

// run NAME SEED FEEDBACK STEPS DIGEST [VR=BITS ...]: FEEDBACK 1 feeds the
// measurement and the true velocity back as the estimate before every step.
struct Run {
    std::string name;
    std::int32_t seed = 0;
    bool feedback = false;
    long steps = 0;
    std::uint64_t digest = 0;
    std::vector<std::pair<int, double>> parameters;  // value reference, value
};

// The fields after the word "run"; false for a malformed line.
inline bool parseRun(std::istringstream& in, Run* run) {
    long seed = 0;
    int feedback = 0;
    std::string digestText;
    if (!(in >> run->name >> seed >> feedback >> run->steps >> digestText) ||
        !parseHex16(digestText, &run->digest)) {
        return false;
    }
    run->seed = static_cast<std::int32_t>(seed);
    run->feedback = feedback != 0;
    std::string item;
    while (in >> item) {
        const std::size_t eq = item.find('=');
        std::uint64_t bits;
        if (eq == std::string::npos || !parseHex16(item.substr(eq + 1), &bits)) {
            return false;
        }
        run->parameters.emplace_back(std::stoi(item.substr(0, eq)), fromBits(bits));
    }
    return true;
}

}  // namespace digests
