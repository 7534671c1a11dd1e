// The trig check: realSinCos, realSin and realCos against committed expected
// bits. Plain C++ (no test framework), so the same program runs natively, as a
// Windows executable under wine and as an aarch64 one under qemu.
//
//   trig_check vectors FILE [STRIDE]
//       every line "x sin cos tag" (hexadecimal bits) must come out bit for bit
//       from all three functions; on every STRIDE-th line (default 1) the
//       precise and last levels must also give it on their own, and the float,
//       the quick and the fast level wherever they decide. Lines tagged
//       "handover" are arguments that the fast level must hand on (and the
//       quick level too, below 2^53), "quick-handover" arguments below 2^53
//       that the quick level must hand on, "float-handover" arguments that the
//       float level must hand on.
//   trig_check environments FILE
//       the vectors of FILE again under each rounding direction, with
//       subnormals flushed to zero (in and out), and (on glibc) with a trap on
//       inexact results: the same bits everywhere, and the float level runs
//       only where the environment allows it.
//   trig_check digests FILE
//       every line "band count seed digest": the FNV-1a digest of the sin and
//       cos bits of `count` arguments drawn from the band (arguments.h).
//   trig_check eval
//       reads argument bits from standard input, prints "x sin cos level".
//   trig_check handovers COUNT SEED
//       prints the arguments among COUNT drawn from every band that the quick
//       level (below 2^53) and the fast level hand over (for
//       tests/trig/make_vectors.py).
//   trig_check quick-handovers COUNT SEED
//       prints the arguments among COUNT, drawn in turn from every band and
//       from within 2^-7 rad of a multiple of pi/2 below 2^12, that the quick
//       level hands on and the fast or the precise level decides (for
//       tests/trig/make_vectors.py).
//   trig_check float-handovers COUNT SEED
//       prints the arguments among COUNT, drawn in turn from every band, from a
//       turning heading and from near the float level's step boundaries, that
//       the float level evaluates and hands on (for tests/trig/make_vectors.py).
#include <algorithm>
#include <cfenv>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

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
    if (tag == "handover" && (trigSinCosAt(trigFast, fromBits(x), &s, &c) ||
                              trigSinCosAt(trigQuick, fromBits(x), &s, &c))) {
        fail("handover decided by the fast or the quick level", x, 0, 0);
    }
    if (tag == "quick-handover" && (trigSinCosAt(trigQuick, fromBits(x), &s, &c) || level == trigLast)) {
        fail("quick-handover not handed on by the quick level", x, 0, 0);
    }
    if (tag == "float-handover" && trigFloatAllowed() && trigSinCosAt(trigFloat, fromBits(x), &s, &c)) {
        fail("float-handover not handed on by the float level", x, 0, 0);
    }
    if (trigSinCosAt(trigFloat, fromBits(x), &s, &c) && (toBits(s) != sinBits || toBits(c) != cosBits)) {
        fail("float level", x, toBits(s), sinBits);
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

struct Vector {
    std::uint64_t x, s, c;
    std::string tag;
};

// The lines of a vectors file, false when it cannot be read.
bool readVectors(const char* path, std::vector<Vector>* out) {
    std::FILE* f = std::fopen(path, "r");
    if (f == nullptr) {
        std::printf("cannot open %s\n", path);
        return false;
    }
    char line[256];
    while (std::fgets(line, sizeof line, f) != nullptr) {
        if (line[0] == '#' || line[0] == '\n') {
            continue;
        }
        Vector v;
        char tag[64];
        if (std::sscanf(line, "%" SCNx64 " %" SCNx64 " %" SCNx64 " %63s", &v.x, &v.s, &v.c, tag) != 4) {
            std::printf("bad line: %s", line);
            std::fclose(f);
            return false;
        }
        v.tag = tag;
        out->push_back(v);
    }
    std::fclose(f);
    return true;
}

int vectors(const char* path, long stride) {
    std::vector<Vector> all;
    if (!readVectors(path, &all)) {
        return 2;
    }
    std::map<std::string, Counts> byTag;
    long n = 0;
    for (const Vector& v : all) {
        Counts& counts = byTag[v.tag];
        ++counts.lines;
        if (!checkVector(v.x, v.s, v.c, v.tag, n % stride == 0)) {
            ++counts.failures;
        }
        ++n;
    }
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

// The floating-point environments of the environments check: each rounding
// direction, and rounding to nearest with subnormals flushed to zero.
struct Environment {
    const char* name;
    int rounding;
    bool flush;
    bool floatLevel;  // the float level may run
};

const Environment kEnvironments[] = {
    {"to nearest", FE_TONEAREST, false, true},
    {"upward", FE_UPWARD, false, false},
    {"downward", FE_DOWNWARD, false, false},
    {"toward zero", FE_TOWARDZERO, false, false},
    {"to nearest, flush to zero", FE_TONEAREST, true, true},
};

// Subnormal inputs and results flushed to zero: MXCSR's DAZ and FTZ, FPCR's FZ.
bool setFlush(bool on) {
#if defined(__x86_64__)
    const unsigned bits = 0x8040u;
    _mm_setcsr(on ? (_mm_getcsr() | bits) : (_mm_getcsr() & ~bits));
    return true;
#elif defined(__aarch64__)
    std::uint64_t fpcr;
    __asm__ __volatile__("mrs %0, fpcr" : "=r"(fpcr));
    const std::uint64_t bit = std::uint64_t{1} << 24;
    fpcr = on ? (fpcr | bit) : (fpcr & ~bit);
    __asm__ __volatile__("msr fpcr, %0" : : "r"(fpcr));
    return true;
#else
    return !on;
#endif
}

// Every vector's bits from realSinCos, realSin and realCos; the count of
// failures.
int checkBits(const std::vector<Vector>& all, const char* where) {
    int bad = 0;
    for (const Vector& v : all) {
        double s, c;
        realSinCos(fromBits(v.x), &s, &c);
        const bool ok = toBits(s) == v.s && toBits(c) == v.c && toBits(realSin(fromBits(v.x))) == v.s &&
                        toBits(realCos(fromBits(v.x))) == v.c;
        if (!ok && ++bad <= 10) {
            std::printf("FAIL %s x %016" PRIx64 ": got %016" PRIx64 " %016" PRIx64 ", want %016" PRIx64
                        " %016" PRIx64 "\n",
                        where, v.x, toBits(s), toBits(c), v.s, v.c);
        }
    }
    return bad;
}

int environments(const char* path) {
    std::vector<Vector> all;
    if (!readVectors(path, &all)) {
        return 2;
    }
    int passed = 0, bad = 0;
    for (const Environment& e : kEnvironments) {
        if (std::fesetround(e.rounding) != 0 || !setFlush(e.flush)) {
            std::printf("%-26s cannot be set here: FAIL\n", e.name);
            ++bad;
            continue;
        }
        const bool allowed = trigFloatAllowed();
        const int failed = checkBits(all, e.name);
        std::fesetround(FE_TONEAREST);
        setFlush(false);
        const bool ok = failed == 0 && allowed == e.floatLevel;
        std::printf("%-26s %zu vectors, %d failed; the float level %s%s\n", e.name, all.size(), failed,
                    allowed ? "runs" : "stands aside", allowed == e.floatLevel ? "" : " (WRONG)");
        (ok ? passed : bad) += 1;
    }
#if defined(__GLIBC__) && defined(__x86_64__)
    // A trap on inexact results: the float level must stand aside (it would
    // trap at once), and the integer levels raise nothing.
    if (feenableexcept(FE_INEXACT) != -1) {
        const bool allowed = trigFloatAllowed();
        const int failed = allowed ? -1 : checkBits(all, "inexact trapping");
        fedisableexcept(FE_INEXACT);
        std::feclearexcept(FE_ALL_EXCEPT);
        const bool ok = failed == 0;
        std::printf("%-26s %zu vectors, %d failed; the float level %s\n", "inexact trapping", all.size(), failed,
                    allowed ? "runs (WRONG)" : "stands aside");
        (ok ? passed : bad) += 1;
    }
#endif
    std::printf("%d passed, %d failed\n", passed, bad);
    return bad == 0 ? 0 : 1;
}

// The level that decides x when the float level stands aside: the quick level
// (below 2^53), the fast, the precise, the last.
int integerLevel(std::uint64_t x) {
    double s, c;
    for (int level : {trigQuick, trigFast, trigPrecise}) {
        if (trigSinCosAt(level, fromBits(x), &s, &c)) {
            return level;
        }
    }
    return trigLast;
}

int handovers(long count, std::uint64_t seed) {
    ArgumentStream stream{seed};
    for (long i = 0; i < count; ++i) {
        const std::uint64_t x = drawArgument(&stream, static_cast<int>(i % bandCount));
        double s, c;
        if (trigSinCosLevel(fromBits(x), &s, &c) != trigSpecial && integerLevel(x) >= trigPrecise) {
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
        if (trigSinCosLevel(fromBits(x), &s, &c) == trigSpecial) {
            continue;
        }
        const int level = integerLevel(x);
        if (level == trigFast || level == trigPrecise) {
            if ((x & 0x7fffffffffffffffu) < 0x4340000000000000u) {  // below 2^53: the quick level's
                std::printf("%016" PRIx64 "\n", x);
            }
        }
    }
    return 0;
}

// A turning heading: 0.5 + 1e-4 k for a random k below 2^16, in IEEE double
// arithmetic; or the double nearest to (n + 1/2) pi/256 for a random n below
// 2^20 (computed in doubles, so within a few units of it), moved by up to 4
// units in the last place: where the float level's table step changes.
std::uint64_t floatArgument(ArgumentStream* s, bool turning) {
    if (turning) {
        return toBits(0.5 + 1e-4 * static_cast<double>(nextRandom(s) % 65536));
    }
    const double n = static_cast<double>(nextRandom(s) % (1u << 20));
    const std::int64_t move = static_cast<std::int64_t>(nextRandom(s) % 9) - 4;
    return toBits((n + 0.5) * 0.01227184630308513) + static_cast<std::uint64_t>(move);
}

int floatHandovers(long count, std::uint64_t seed) {
    ArgumentStream stream{seed};
    for (long i = 0; i < count; ++i) {
        const int band = static_cast<int>(i % (bandCount + 2));
        const std::uint64_t x = band < bandCount ? drawArgument(&stream, band)
                                                 : floatArgument(&stream, band == bandCount);
        double s, c;
        TrigApproximation sp, cp;
        if (trigApproximate(trigFloat, fromBits(x), &sp, &cp) && !trigSinCosAt(trigFloat, fromBits(x), &s, &c)) {
            std::printf("%016" PRIx64 "\n", x);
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
    if (mode == "float-handovers" && argc == 4) {
        return floatHandovers(std::strtol(argv[2], nullptr, 10), std::strtoull(argv[3], nullptr, 10));
    }
    if (mode == "environments" && argc == 3) {
        return environments(argv[2]);
    }
    std::fprintf(stderr,
                 "usage: %s vectors FILE [STRIDE] | environments FILE | digests FILE | eval |"
                 " handovers COUNT SEED | quick-handovers COUNT SEED | float-handovers COUNT SEED\n",
                 argv[0]);
    return 2;
}
