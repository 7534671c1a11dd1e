// Unsigned integers of a fixed number of 64-bit words, least significant word
// first: the fixed-point numbers of the sine and cosine. Every operation is
// exact or truncates (floor) where it says so; sums and differences wrap
// modulo 2^(64 N), as unsigned arithmetic does.
#pragma once

#include <cstdint>

__extension__ typedef unsigned __int128 TrigU128;

template <int N>
struct Words {
    std::uint64_t w[N];
};

// The word i of a, 0 outside the number.
template <int N>
inline std::uint64_t wordAt(const Words<N>& a, int i) {
    return i >= 0 && i < N ? a.w[i] : 0;
}

// Bits lo to lo + 63 of a: floor(a / 2^lo) mod 2^64, with zeros below bit 0
// when lo is negative.
template <int N>
inline std::uint64_t wordsBits(const Words<N>& a, int lo) {
    const int q = lo >= 0 ? lo / 64 : -((63 - lo) / 64);
    const int r = lo - 64 * q;
    if (r == 0) {
        return wordAt(a, q);
    }
    return (wordAt(a, q) >> r) | (wordAt(a, q + 1) << (64 - r));
}

// floor(a / 2^lo) mod 2^(64 M); a * 2^-lo for negative lo.
template <int M, int N>
inline Words<M> wordsSlice(const Words<N>& a, int lo) {
    Words<M> r;
    for (int i = 0; i < M; ++i) {
        r.w[i] = wordsBits(a, lo + 64 * i);
    }
    return r;
}

// a mod 2^bits.
template <int N>
inline Words<N> wordsLow(const Words<N>& a, int bits) {
    Words<N> r;
    for (int i = 0; i < N; ++i) {
        const int below = bits - 64 * i;
        if (below >= 64) {
            r.w[i] = a.w[i];
        } else if (below <= 0) {
            r.w[i] = 0;
        } else {
            r.w[i] = a.w[i] & ((std::uint64_t{1} << below) - 1);
        }
    }
    return r;
}

// The position of the highest set bit, -1 for zero.
template <int N>
inline int wordsTopBit(const Words<N>& a) {
    for (int i = N - 1; i >= 0; --i) {
        if (a.w[i] != 0) {
            return 64 * i + 63 - __builtin_clzll(a.w[i]);
        }
    }
    return -1;
}

template <int N>
inline bool wordsZero(const Words<N>& a) {
    std::uint64_t any = 0;
    for (int i = 0; i < N; ++i) {
        any |= a.w[i];
    }
    return any == 0;
}

template <int N>
inline bool wordsEqual(const Words<N>& a, const Words<N>& b) {
    std::uint64_t differ = 0;
    for (int i = 0; i < N; ++i) {
        differ |= a.w[i] ^ b.w[i];
    }
    return differ == 0;
}

template <int N>
inline Words<N> wordsAdd(const Words<N>& a, const Words<N>& b) {
    Words<N> r;
    std::uint64_t carry = 0;
    for (int i = 0; i < N; ++i) {
        const TrigU128 t = static_cast<TrigU128>(a.w[i]) + b.w[i] + carry;
        r.w[i] = static_cast<std::uint64_t>(t);
        carry = static_cast<std::uint64_t>(t >> 64);
    }
    return r;
}

template <int N>
inline Words<N> wordsSubtract(const Words<N>& a, const Words<N>& b) {
    Words<N> r;
    std::uint64_t borrow = 0;
    for (int i = 0; i < N; ++i) {
        const std::uint64_t d = a.w[i] - b.w[i];
        const std::uint64_t nextBorrow = (a.w[i] < b.w[i]) | (d < borrow);
        r.w[i] = d - borrow;
        borrow = nextBorrow;
    }
    return r;
}

template <int N>
inline Words<N> wordsFromSmall(std::uint64_t v) {
    Words<N> r{};
    r.w[0] = v;
    return r;
}

// a * b exactly.
template <int N, int M>
inline Words<N + M> wordsMultiply(const Words<N>& a, const Words<M>& b) {
    Words<N + M> r{};
    for (int i = 0; i < N; ++i) {
        std::uint64_t carry = 0;
        for (int j = 0; j < M; ++j) {
            // At most (2^64 - 1)^2 + 2 (2^64 - 1) = 2^128 - 1: no overflow.
            const TrigU128 t = static_cast<TrigU128>(a.w[i]) * b.w[j] + r.w[i + j] + carry;
            r.w[i + j] = static_cast<std::uint64_t>(t);
            carry = static_cast<std::uint64_t>(t >> 64);
        }
        r.w[i + M] = carry;
    }
    return r;
}

// floor(a * b / 2^(64 N)): the product of two N-word fractions.
template <int N>
inline Words<N> wordsMultiplyHigh(const Words<N>& a, const Words<N>& b) {
    return wordsSlice<N>(wordsMultiply(a, b), 64 * N);
}

// floor(a / d) for 0 < d < 2^32, in 32-bit halves so that every division is
// of 64 bits by 32 (no 128-bit division routine).
template <int N>
inline Words<N> wordsDivideSmall(const Words<N>& a, std::uint64_t d) {
    Words<N> q;
    std::uint64_t rem = 0;
    for (int i = N - 1; i >= 0; --i) {
        const std::uint64_t high = (rem << 32) | (a.w[i] >> 32);
        const std::uint64_t qHigh = high / d;
        rem = high - qHigh * d;
        const std::uint64_t low = (rem << 32) | (a.w[i] & 0xffffffffu);
        const std::uint64_t qLow = low / d;
        rem = low - qLow * d;
        q.w[i] = (qHigh << 32) | qLow;
    }
    return q;
}
