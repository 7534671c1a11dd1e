// The trig check: realSinCos, realSin and realCos against committed expected
// bits. Plain C++ (no test framework), so the same program runs natively, as a
// Windows executable under wine and as an aarch64 one under qemu.
//
//   trig_check vectors FILE [STRIDE]
//       every line "x sin cos tag" (hexadecimal bits) must come out bit for bit
//       from all three functions; on every STRIDE-th line (default 1) the
//       precise and last levels must also give it on their own, and the quick
//       and the fast level wherever they decide. Lines tagged "handover" must
//       be decided by a precise level, not by the fast one; lines tagged
//       "quick-handover" are arguments below 2^53 that the quick level must
//       hand on.
//   trig_check digests FILE
//       every line "band count seed digest": the FNV-1a digest of the sin and
//       cos bits of `count` arguments drawn from the band (arguments.h).
//   trig_check eval
//       reads argument bits from standard input, prints "x sin cos level".
//   trig_check handovers COUNT SEED
//       prints the arguments among COUNT drawn from every band that the fast
//       level hands over (for tests/trig/make_vectors.py).
//   trig_check quick-handovers COUNT SEED
//       prints the arguments among COUNT, drawn in turn from every band and
//       from within 2^-7 rad of a multiple of pi/2 below 2^12, that the quick
//       level hands on (for tests/trig/make_vectors.py).
#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <map>
#include <string>

#include "tests/trig/arguments.h"
#include "trig/trig.h"
#include "trig/trig_levels.h"

namespace {

struct Counts {
    long lines = 0;
    long failures = 0;
};

int failures = 0;

void fail(const char* what, std::uint64_t x, std::uint64_t got, std::uint64_t want) {
    if (++failures <= 40) {
        std::printf("FAIL %s x %016" PRIx64 ": got %016" PRIx64 ", want %016" PRIx64 "\n", what, x, got, want);
    }
}

// Each of the three functions and the levels on their own.
bool checkVector(std::uint64_t x, std::uint64_t sinBits, std::uint64_t cosBits, const std::string& tag,
                 bool allLevels) {
    const int before = failures;
    double s, c;
    const int level = trigSinCosLevel(fromBits(x), &s, &c);
    if (toBits(s) != sinBits) fail("realSinCos sin", x, toBits(s), sinBits);
    if (toBits(c) != cosBits) fail("realSinCos cos", x, toBits(c), cosBits);
    realSinCos(fromBits(x), &s, &c);
    if (toBits(s) != sinBits || toBits(c) != cosBits) fail("realSinCos", x, toBits(s), sinBits);
    if (toBits(realSin(fromBits(x))) != sinBits) fail("realSin", x, toBits(realSin(fromBits(x))), sinBits);
    if (toBits(realCos(fromBits(x))) != cosBits) fail("realCos", x, toBits(realCos(fromBits(x))), cosBits);
    if (tag == "handover" && level < trigPrecise) fail("handover decided by the fast level", x, 0, 0);
    if (tag == "quick-handover" && level != trigFast && level != trigPrecise) {
        fail("quick-handover not handed on by the quick level", x, 0, 0);
    }
    if (trigSinCosAt(trigQuick, fromBits(x), &s, &c) && (toBits(s) != sinBits || toBits(c) != cosBits)) {
        fail("quick level", x, toBits(s), sinBits);
    }
    if (trigSinCosAt(trigFast, fromBits(x), &s, &c) && (toBits(s) != sinBits || toBits(c) != cosBits)) {
        fail("fast level", x, toBits(s), sinBits);
    }
    if (allLevels) {
        for (int l : {trigPrecise, trigLast}) {
            if (!trigSinCosAt(l, fromBits(x), &s, &c)) {
                fail(l == trigPrecise ? "precise level undecided" : "last level undecided", x, 0, 0);
            } else if (toBits(s) != sinBits || toBits(c) != cosBits) {
                fail(l == trigPrecise ? "precise level" : "last level", x, toBits(s), sinBits);
            }
        }
    }
    return failures == before;
}

int vectors(const char* path, long stride) {
    std::FILE* f = std::fopen(path, "r");
    if (f == nullptr) {
        std::printf("cannot open %s\n", path);
        return 2;
    }
    std::map<std::string, Counts> byTag;
    char line[256];
    long n = 0;
    while (std::fgets(line, sizeof line, f) != nullptr) {
        if (line[0] == '#' || line[0] == '\n') {
            continue;
        }
        std::uint64_t x, s, c;
        char tag[64];
        if (std::sscanf(line, "%" SCNx64 " %" SCNx64 " %" SCNx64 " %63s", &x, &s, &c, tag) != 4) {
            std::printf("bad line: %s", line);
            std::fclose(f);
            return 2;
        }
        Counts& counts = byTag[tag];
        ++counts.lines;
        if (!checkVector(x, s, c, tag, n % stride == 0)) {
            ++counts.failures;
        }
        ++n;
    }
    std::fclose(f);
    long total = 0, bad = 0;
    for (const auto& entry : byTag) {
        std::printf("%-12s %6ld vectors, %ld failed\n", entry.first.c_str(), entry.second.lines,
                    entry.second.failures);
        total += entry.second.lines;
        bad += entry.second.failures;
    }
    std::printf("%ld passed, %ld failed\n", total - bad, bad);
    return bad == 0 && total > 0 ? 0 : 1;
}

std::uint64_t digestBand(int band, long count, std::uint64_t seed) {
    ArgumentStream stream{seed};
    std::uint64_t h = 0xcbf29ce484222325u;
    for (long i = 0; i < count; ++i) {
        double s, c;
        realSinCos(fromBits(drawArgument(&stream, band)), &s, &c);
        h = (h ^ toBits(s)) * 0x100000001b3u;
        h = (h ^ toBits(c)) * 0x100000001b3u;
    }
    return h;
}

int digests(const char* path) {
    std::FILE* f = std::fopen(path, "r");
    if (f == nullptr) {
        std::printf("cannot open %s\n", path);
        return 2;
    }
    char line[256];
    int passed = 0, bad = 0;
    long arguments = 0;
    while (std::fgets(line, sizeof line, f) != nullptr) {
        if (line[0] == '#' || line[0] == '\n') {
            continue;
        }
        char name[64];
        long count;
        std::uint64_t seed, want;
        if (std::sscanf(line, "%63s %ld %" SCNu64 " %" SCNx64, name, &count, &seed, &want) != 4) {
            std::printf("bad line: %s", line);
            std::fclose(f);
            return 2;
        }
        int band = 0;
        while (band < bandCount && std::strcmp(bandName(band), name) != 0) {
            ++band;
        }
        if (band == bandCount) {
            std::printf("unknown band %s\n", name);
            std::fclose(f);
            return 2;
        }
        const std::uint64_t got = digestBand(band, count, seed);
        const bool ok = got == want;
        std::printf("%-10s %8ld arguments, seed %" PRIu64 ": digest %016" PRIx64 " %s\n", name, count, seed, got,
                    ok ? "as expected" : "DIFFERS from the expected");
        (ok ? passed : bad) += 1;
        arguments += count;
    }
    std::fclose(f);
    std::printf("%ld arguments in %d bands\n%d passed, %d failed\n", arguments, passed + bad, passed, bad);
    return bad == 0 && passed > 0 ? 0 : 1;
}

int eval() {
    char line[128];
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
        const std::uint64_t x = std::strtoull(line, nullptr, 16);
        double s, c;
        const int level = trigSinCosLevel(fromBits(x), &s, &c);
        std::printf("%016" PRIx64 " %016" PRIx64 " %016" PRIx64 " %d\n", x, toBits(s), toBits(c), level);
    }
    return 0;
}

int handovers(long count, std::uint64_t seed) {
    ArgumentStream stream{seed};
    for (long i = 0; i < count; ++i) {
        const std::uint64_t x = drawArgument(&stream, static_cast<int>(i % bandCount));
        double s, c;
        if (trigSinCosLevel(fromBits(x), &s, &c) >= trigPrecise) {
            std::printf("%016" PRIx64 "\n", x);
        }
    }
    return 0;
}

// Near a multiple of pi/2: q pi/2 + t for q below 2^12 and |t| < 2^-7, both
// steps in IEEE double arithmetic (the same doubles everywhere).
std::uint64_t nearQuarterTurnArgument(ArgumentStream* s) {
    const double q = static_cast<double>(nextRandom(s) % 4096);
    const double t = (static_cast<double>(nextRandom(s) >> 11) * 0x1p-53 - 0.5) * 0x1p-6;
    return toBits(q * 1.5707963267948966 + t);
}

int quickHandovers(long count, std::uint64_t seed) {
    ArgumentStream stream{seed};
    for (long i = 0; i < count; ++i) {
        const int band = static_cast<int>(i % (bandCount + 1));
        const std::uint64_t x = band == bandCount ? nearQuarterTurnArgument(&stream) : drawArgument(&stream, band);
        double s, c;
        const int level = trigSinCosLevel(fromBits(x), &s, &c);
        if (level == trigFast || level == trigPrecise) {
            if ((x & 0x7fffffffffffffffu) < 0x4340000000000000u) {  // below 2^53: the quick level's
                std::printf("%016" PRIx64 "\n", x);
            }
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "vectors" && (argc == 3 || argc == 4)) {
        return vectors(argv[2], argc == 4 ? std::max(1L, std::strtol(argv[3], nullptr, 10)) : 1);
    }
    if (mode == "digests" && argc == 3) {
        return digests(argv[2]);
    }
    if (mode == "eval" && argc == 2) {
        return eval();
    }
    if (mode == "handovers" && argc == 4) {
        return handovers(std::strtol(argv[2], nullptr, 10), std::strtoull(argv[3], nullptr, 10));
    }
    if (mode == "quick-handovers" && argc == 4) {
        return quickHandovers(std::strtol(argv[2], nullptr, 10), std::strtoull(argv[3], nullptr, 10));
    }
    std::fprintf(stderr,
                 "usage: %s vectors FILE [STRIDE] | digests FILE | eval | handovers COUNT SEED |"
                 " quick-handovers COUNT SEED\n",
                 argv[0]);
    return 2;
}
