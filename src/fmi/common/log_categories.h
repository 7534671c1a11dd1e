// Log categories as bits, for every FMI version and model alike: a table of
// the names a model description lists, looked up by name, and the rule of
// FMI 2.0's and 3.0's fmiXSetDebugLogging (no names: all of them, or none).
// No FMI type, nothing of a model.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace quaystone {

struct LogCategory {
    const char* name;
    std::uint32_t bits;
};

// The bits of the category named, 0 for a null or unknown name.
template <std::size_t N>
std::uint32_t categoryBits(const LogCategory (&table)[N], const char* name) {
    for (const LogCategory& category : table) {
        if (name != nullptr && std::strcmp(name, category.name) == 0) {
            return category.bits;
        }
    }
    return 0;
}

// The name of the first category whose bits are exactly these, or the last
// category's (the one that names them all).
template <std::size_t N>
const char* categoryName(const LogCategory (&table)[N], std::uint32_t bits) {
    for (const LogCategory& category : table) {
        if (category.bits == bits) {
            return category.name;
        }
    }
    return table[N - 1].name;
}

// The categories after a switch of the ones named (all of them when none is
// named); false, with *unknown the first name that is none of the table's,
// when a name is unknown, and then nothing is switched.
template <std::size_t N>
bool switchCategories(const LogCategory (&table)[N], std::uint32_t* on, bool loggingOn,
                      std::size_t count, const char* const names[], const char** unknown) {
    std::uint32_t chosen = 0;
    if (count == 0) {
        for (const LogCategory& category : table) {
            chosen |= category.bits;
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t bits = categoryBits(table, names[i]);
        if (bits == 0) {
            *unknown = names[i] != nullptr ? names[i] : "(null)";
            return false;
        }
        chosen |= bits;
    }
    *on = loggingOn ? (*on | chosen) : (*on & ~chosen);
    return true;
}

}  // namespace quaystone
