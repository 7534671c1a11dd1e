// The C library's sine and cosine of each argument: reads hexadecimal argument
// bits from standard input, prints "x sin cos" bits. Built natively (glibc)
// and with mingw-w64 (its own libm, run under wine), so that
// tests/trig/make_vectors.py can collect the arguments they round wrongly.
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main() {
    char line[128];
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
        const std::uint64_t b = std::strtoull(line, nullptr, 16);
        double x;
        std::memcpy(&x, &b, sizeof x);
        volatile double in = x;  // one call each, not a merged pair
        const double s = std::sin(in);
        const double c = std::cos(in);
        std::uint64_t sb, cb;
        std::memcpy(&sb, &s, sizeof sb);
        std::memcpy(&cb, &c, sizeof cb);
        std::printf("%016" PRIx64 " %016" PRIx64 " %016" PRIx64 "\n", b, sb, cb);
    }
    return 0;
}
