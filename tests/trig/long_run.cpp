// The long run: realSinCos against MPFR's correctly rounded sine and cosine
// over many arguments of every magnitude, and each level's approximation
// against its stated error bound.
//
//   trig_long_run [--count N] [--seed S] [--threads T]
//       N arguments (default 30 million) in turn from every band of
//       arguments.h and from the neighbourhood of multiples of pi/4; prints the
//       mismatches, how many each level decided, how often the float and the
//       quick level handed on, and for the float, the quick, the fast and the
//       precise level the largest ratio of actual error to bound (below 1 when
//       the bounds hold), measured on every argument the float, the quick and
//       the fast level evaluate and on every 16th for the precise one; the
//       last level alone runs on every 1024th. Exit status 1 on any mismatch
//       or ratio of 1 or more.
//   trig_long_run --print
//       reads hexadecimal argument bits from standard input and prints MPFR's
//       rounded sine and cosine bits of each (for the spot check against mpmath).
#include <mpfr.h>

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/trig/arguments.h"
#include "trig/trig.h"
#include "trig/trig_levels.h"

namespace {

constexpr int kBands = bandCount + 1;  // the last: neighbours of multiples of pi/4

// MPFR's state for one thread.
struct Oracle {
    mpfr_t x, exact, rounded, approx, pi, work, product;
    Oracle() {
        mpfr_inits2(600, exact, approx, static_cast<mpfr_ptr>(nullptr));
        mpfr_inits2(1300, pi, work, product, static_cast<mpfr_ptr>(nullptr));
        mpfr_init2(x, 53);
        mpfr_init2(rounded, 53);
        mpfr_const_pi(pi, MPFR_RNDN);
    }
    ~Oracle() {
        mpfr_clears(x, exact, rounded, approx, pi, work, product, static_cast<mpfr_ptr>(nullptr));
        mpfr_free_cache();
    }
};

// Correctly rounded sin or cos of a finite double, subnormal results included.
std::uint64_t mpfrRounded(Oracle* o, double x, bool cosine) {
    mpfr_set_d(o->x, x, MPFR_RNDN);
    const mpfr_exp_t emin = mpfr_get_emin(), emax = mpfr_get_emax();
    mpfr_set_emin(-1073);
    mpfr_set_emax(1024);
    const int t = cosine ? mpfr_cos(o->rounded, o->x, MPFR_RNDN) : mpfr_sin(o->rounded, o->x, MPFR_RNDN);
    mpfr_subnormalize(o->rounded, t, MPFR_RNDN);
    const double r = mpfr_get_d(o->rounded, MPFR_RNDN);
    mpfr_set_emin(emin);
    mpfr_set_emax(emax);
    return toBits(r);
}

std::uint64_t expectedBits(Oracle* o, std::uint64_t xBits, bool cosine) {
    const double x = fromBits(xBits);
    const std::uint64_t magnitude = xBits & 0x7fffffffffffffffu;
    if (magnitude > 0x7ff0000000000000u) {
        return xBits;
    }
    if (magnitude == 0x7ff0000000000000u) {
        return kTrigNaN;
    }
    return mpfrRounded(o, x, cosine);
}

// |approximation - exact| / bound, for |sin x| or |cos x| at 600 bits.
double errorRatio(Oracle* o, double x, bool cosine, const TrigApproximation& a) {
    mpfr_set_d(o->x, x, MPFR_RNDN);
    if (cosine) {
        mpfr_cos(o->exact, o->x, MPFR_RNDN);
    } else {
        mpfr_sin(o->exact, o->x, MPFR_RNDN);
    }
    mpfr_abs(o->exact, o->exact, MPFR_RNDN);
    mpfr_set_ui(o->approx, 0, MPFR_RNDN);
    for (int i = a.words - 1; i >= 0; --i) {
        mpfr_mul_2ui(o->approx, o->approx, 64, MPFR_RNDN);
        mpfr_add_ui(o->approx, o->approx, a.value[i], MPFR_RNDN);
    }
    mpfr_div_2si(o->approx, o->approx, a.scale, MPFR_RNDN);
    mpfr_sub(o->approx, o->approx, o->exact, MPFR_RNDN);
    mpfr_abs(o->approx, o->approx, MPFR_RNDN);
    mpfr_mul_2si(o->approx, o->approx, a.scale, MPFR_RNDN);
    mpfr_div_ui(o->approx, o->approx, static_cast<unsigned long>(a.bound), MPFR_RNDN);
    return mpfr_get_d(o->approx, MPFR_RNDU);
}

// The double nearest to k pi/4 for a random k of 1 to 1020 bits, moved by up to
// 3 units in the last place.
std::uint64_t nearQuarterPi(Oracle* o, ArgumentStream* s) {
    const int bits = 1 + static_cast<int>(nextRandom(s) % 1020);
    mpfr_set_ui(o->work, 0, MPFR_RNDN);
    for (int done = 0; done < bits; done += 32) {
        mpfr_mul_2ui(o->work, o->work, 32, MPFR_RNDN);
        mpfr_add_ui(o->work, o->work, static_cast<unsigned long>(nextRandom(s) & 0xffffffffu), MPFR_RNDN);
    }
    mpfr_div_2ui(o->work, o->work, static_cast<unsigned long>((32 - bits % 32) % 32), MPFR_RNDZ);
    mpfr_floor(o->work, o->work);
    mpfr_mul(o->product, o->work, o->pi, MPFR_RNDN);
    mpfr_div_2ui(o->product, o->product, 2, MPFR_RNDN);
    const std::uint64_t b = toBits(mpfr_get_d(o->product, MPFR_RNDN));
    if ((b & 0x7ff0000000000000u) == 0x7ff0000000000000u || b == 0) {
        return 0x3fe921fb54442d18u;  // the double nearest pi/4
    }
    const int move = static_cast<int>(nextRandom(s) % 7) - 3;
    return b + static_cast<std::uint64_t>(static_cast<std::int64_t>(move));
}

constexpr int kLevels = trigLast + 1;

// How often a level evaluated and handed on, in all and by band.
struct Handing {
    std::uint64_t taken = 0;     // arguments the level evaluated
    std::uint64_t handedOn = 0;  // of those, the ones it could not decide
    std::uint64_t takenIn[kBands] = {};
    std::uint64_t handedOnIn[kBands] = {};

    void count(int band, bool decided) {
        ++taken;
        ++takenIn[band];
        handedOn += decided ? 0 : 1;
        handedOnIn[band] += decided ? 0 : 1;
    }

    void add(const Handing& o) {
        taken += o.taken;
        handedOn += o.handedOn;
        for (int b = 0; b < kBands; ++b) {
            takenIn[b] += o.takenIn[b];
            handedOnIn[b] += o.handedOnIn[b];
        }
    }

    void print(const char* name) const {
        std::printf("the %s level evaluated %" PRIu64 " arguments and handed on %" PRIu64 " (one in %.0f)\n", name,
                    taken, handedOn, handedOn > 0 ? static_cast<double>(taken) / handedOn : 0.0);
        std::printf("  handed on / evaluated by band:");
        for (int b = 0; b < kBands; ++b) {
            if (takenIn[b] > 0) {
                std::printf(" %s %" PRIu64 "/%" PRIu64, b == bandCount ? "near-quarter-pi" : bandName(b),
                            handedOnIn[b], takenIn[b]);
            }
        }
        std::printf("\n");
    }
};

struct Tally {
    std::uint64_t checked = 0;
    std::uint64_t mismatches = 0;
    std::uint64_t levels[kLevels] = {};
    Handing floating, quick;
    double floatRatio = 0;
    double quickRatio = 0;
    double fastRatio = 0;
    double preciseRatio = 0;
    std::uint64_t preciseMeasured = 0;
    std::uint64_t fastMissing = 0;  // fast level handed over before evaluating
    std::uint64_t lastChecked = 0;
};

void check(Oracle* o, std::uint64_t xBits, int band, Tally* t) {
    const double x = fromBits(xBits);
    double s, c;
    const int level = trigSinCosLevel(x, &s, &c);
    ++t->checked;
    ++t->levels[level];
    const std::uint64_t es = expectedBits(o, xBits, false);
    const std::uint64_t ec = expectedBits(o, xBits, true);
    if (toBits(s) != es || toBits(c) != ec) {
        ++t->mismatches;
        std::printf("MISMATCH x %016" PRIx64 " sin %016" PRIx64 " want %016" PRIx64 " cos %016" PRIx64
                    " want %016" PRIx64 " level %d\n",
                    xBits, toBits(s), es, toBits(c), ec, level);
    }
    if (level == trigSpecial) {
        return;
    }
    // The last level alone on every 1024th argument.
    if ((t->checked & 1023) == 0) {
        ++t->lastChecked;
        if (!trigSinCosAt(trigLast, x, &s, &c) || toBits(s) != es || toBits(c) != ec) {
            ++t->mismatches;
            std::printf("MISMATCH at the last level x %016" PRIx64 "\n", xBits);
        }
    }
    TrigApproximation sp, cp;
    if (trigApproximate(trigFloat, x, &sp, &cp)) {
        t->floating.count(band, level == trigFloat);
        t->floatRatio = std::max({t->floatRatio, errorRatio(o, x, false, sp), errorRatio(o, x, true, cp)});
    }
    if (trigApproximate(trigQuick, x, &sp, &cp)) {
        t->quick.count(band, trigSinCosAt(trigQuick, x, &s, &c) != 0);
        t->quickRatio = std::max({t->quickRatio, errorRatio(o, x, false, sp), errorRatio(o, x, true, cp)});
    }
    if (trigApproximate(trigFast, x, &sp, &cp)) {
        t->fastRatio = std::max({t->fastRatio, errorRatio(o, x, false, sp), errorRatio(o, x, true, cp)});
    } else {
        ++t->fastMissing;
    }
    // The precise level on every 16th argument and wherever it decided.
    if (level >= trigPrecise || (t->checked & 15) == 0) {
        if (trigApproximate(trigPrecise, x, &sp, &cp)) {
            t->preciseRatio = std::max({t->preciseRatio, errorRatio(o, x, false, sp), errorRatio(o, x, true, cp)});
            ++t->preciseMeasured;
        }
    }
}

void runSlice(std::uint64_t seed, std::uint64_t begin, std::uint64_t end, Tally* t) {
    Oracle o;
    ArgumentStream s{seed ^ (begin * 0x9e3779b97f4a7c15u)};
    for (std::uint64_t i = begin; i < end; ++i) {
        const int band = static_cast<int>(i % kBands);
        const std::uint64_t x = band == bandCount ? nearQuarterPi(&o, &s) : drawArgument(&s, band);
        check(&o, x, band, t);
    }
}

int printMode() {
    Oracle o;
    char line[128];
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
        const std::uint64_t x = std::strtoull(line, nullptr, 16);
        std::printf("%016" PRIx64 " %016" PRIx64 " %016" PRIx64 "\n", x, expectedBits(&o, x, false),
                    expectedBits(&o, x, true));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::uint64_t count = 30000000;
    std::uint64_t seed = 1;
    unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--print") {
            return printMode();
        } else if (a == "--count" && i + 1 < argc) {
            count = std::strtoull(argv[++i], nullptr, 10);
        } else if (a == "--seed" && i + 1 < argc) {
            seed = std::strtoull(argv[++i], nullptr, 10);
        } else if (a == "--threads" && i + 1 < argc) {
            threads = static_cast<unsigned>(std::max(1ul, std::strtoul(argv[++i], nullptr, 10)));
        } else {
            std::fprintf(stderr, "usage: %s [--count N] [--seed S] [--threads T] | --print\n", argv[0]);
            return 2;
        }
    }
    // Slices of 2^16 arguments, handed out to the threads in turn.
    const std::uint64_t slice = 65536;
    std::atomic<std::uint64_t> next{0};
    std::vector<Tally> tallies(threads);
    std::vector<std::thread> pool;
    for (unsigned k = 0; k < threads; ++k) {
        pool.emplace_back([&, k] {
            for (;;) {
                const std::uint64_t begin = next.fetch_add(slice);
                if (begin >= count) {
                    break;
                }
                runSlice(seed, begin, std::min(count, begin + slice), &tallies[k]);
            }
        });
    }
    for (std::thread& th : pool) {
        th.join();
    }
    Tally total;
    for (const Tally& t : tallies) {
        total.checked += t.checked;
        total.mismatches += t.mismatches;
        for (int l = 0; l < kLevels; ++l) {
            total.levels[l] += t.levels[l];
        }
        total.floating.add(t.floating);
        total.quick.add(t.quick);
        total.floatRatio = std::max(total.floatRatio, t.floatRatio);
        total.quickRatio = std::max(total.quickRatio, t.quickRatio);
        total.fastRatio = std::max(total.fastRatio, t.fastRatio);
        total.preciseRatio = std::max(total.preciseRatio, t.preciseRatio);
        total.preciseMeasured += t.preciseMeasured;
        total.fastMissing += t.fastMissing;
        total.lastChecked += t.lastChecked;
    }
    std::printf("checked %" PRIu64 " arguments against MPFR: %" PRIu64 " mismatches\n", total.checked,
                total.mismatches);
    std::printf("decided by: special %" PRIu64 ", float %" PRIu64 ", quick %" PRIu64 ", fast %" PRIu64
                ", precise %" PRIu64 ", last %" PRIu64 "; the last level alone on %" PRIu64 " more\n",
                total.levels[trigSpecial], total.levels[trigFloat], total.levels[trigQuick], total.levels[trigFast],
                total.levels[trigPrecise], total.levels[trigLast], total.lastChecked);
    if (!trigFloatAllowed()) {
        std::printf("the floating-point environment keeps the float level from running\n");
    }
    total.floating.print("float");
    total.quick.print("quick");
    std::printf("largest error / bound: float %.4f, quick %.4f, fast %.4f (fast level handed over before evaluating %"
                PRIu64 " times), precise %.4f over %" PRIu64 " arguments\n",
                total.floatRatio, total.quickRatio, total.fastRatio, total.fastMissing, total.preciseRatio,
                total.preciseMeasured);
    const bool ok = total.mismatches == 0 && total.floatRatio < 1 && total.quickRatio < 1 && total.fastRatio < 1 &&
                    total.preciseRatio < 1 && (total.floating.taken > 0 || !trigFloatAllowed());
    std::printf("%s\n", ok ? "long run passed" : "long run FAILED");
    return ok ? 0 : 1;
}
