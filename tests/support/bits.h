// Bit-exact helpers for every test, benchmark and test master: a double is
// compared and written through its 64 bits, so signed zeros, NaN payloads and
// the last bit of rounding all count. Plain C++17, for the Windows test master
// and the fuzz target too.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

inline std::uint64_t bitsOf(double x) {
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

inline double fromBits(std::uint64_t bits) {
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

// The 16 upper-case hexadecimal digits of the bits.
inline std::string hex16(std::uint64_t bits) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text(16, '0');
    for (int k = 15; k >= 0; --k) {
        text[static_cast<std::size_t>(k)] = digits[bits & 0xF];
        bits >>= 4;
    }
    return text;
}

// Exactly 16 hexadecimal digits, either case.
inline bool parseHex16(const std::string& text, std::uint64_t* bits) {
    if (text.size() != 16) {
        return false;
    }
    std::uint64_t v = 0;
    for (char ch : text) {
        int d;
        if (ch >= '0' && ch <= '9') {
            d = ch - '0';
        } else if (ch >= 'A' && ch <= 'F') {
            d = ch - 'A' + 10;
        } else if (ch >= 'a' && ch <= 'f') {
            d = ch - 'a' + 10;
        } else {
            return false;
        }
        v = (v << 4) | static_cast<std::uint64_t>(d);
    }
    *bits = v;
    return true;
}
