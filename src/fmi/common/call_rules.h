// A version's state machine as a table: for each function it exports, the
// phases in which a master may call it, one bit per phase. Each version
// declares its table once (fmi2/calls.h, fmi3/calls.h); a call is checked
// against its row with one bit test, and a test holds the tables against the
// standards' tables of allowed calls.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace quaystone {

struct CallRule {
    const char* name;     // the exported function's name, for the messages
    std::uint32_t phases; // bit p: allowed in phase p
};

template <class Phase>
constexpr std::uint32_t phaseBits(std::initializer_list<Phase> phases) {
    std::uint32_t bits = 0;
    for (Phase p : phases) {
        bits |= 1u << static_cast<std::uint32_t>(p);
    }
    return bits;
}

inline constexpr bool callAllowed(const CallRule& rule, std::uint32_t phase) {
    return ((rule.phases >> phase) & 1u) != 0;
}

}  // namespace quaystone
