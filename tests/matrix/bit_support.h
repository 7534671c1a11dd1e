// Bit-exact comparison helpers for the matrix tests: every double is compared
// through its 64 bits, so signed zeros, NaN payloads and the last bit of
// rounding all count.
#pragma once

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "matrix/matrix_view.h"
#include "tests/support/bits.h"

// A quiet NaN with a payload no operation produces: marks storage that must
// stay untouched.
inline double sentinel() {
    return fromBits(0x7ff8deadbeef0001u);
}

// "0x... 0x..." of the doubles, so a failing comparison shows every bit.
inline std::string hex(const std::vector<double>& values) {
    std::string text;
    for (double v : values) {
        char word[24];
        std::snprintf(word, sizeof word, "0x%016" PRIx64 " ", bitsOf(v));
        text += word;
    }
    return text;
}

inline std::string hexOf(std::vector<std::uint64_t> bits) {
    std::vector<double> values;
    for (std::uint64_t b : bits) {
        values.push_back(fromBits(b));
    }
    return hex(values);
}

// Storage owned by the test with views laid over it.
struct Block {
    std::vector<double> data;

    explicit Block(std::vector<double> values) : data(std::move(values)) {}
    MatrixView view(std::int32_t rows, std::int32_t columns) {
        return MatrixView{data.data(), rows, columns};
    }
};

inline std::vector<double> sentinels(std::size_t n) {
    return std::vector<double>(n, sentinel());
}
