// realSinCos against the C library's sin and cos in the same build (which the
// compiler turns into one sincos call): one sine-cosine pair per item, over
// headings (|x| < 2 pi), a slowly turning ship, a ship holding north and
// larger arguments. Each benchmark walks a fixed table of 4096 arguments, so the
// branch predictor cannot learn one argument's path. The plain benchmarks let
// successive pairs overlap (throughput); the Chained ones make each argument
// wait for the previous pair's results (latency), as a step that needs the
// rotation before it can go on.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "trig/trig.h"

namespace {

constexpr int kArguments = 4096;

// A splitmix64 stream: the same arguments in every run.
std::uint64_t nextRandom(std::uint64_t* state) {
    std::uint64_t z = (*state += 0x9e3779b97f4a7c15u);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
}

// Uniform in [-limit, limit).
std::vector<double> arguments(double limit) {
    std::vector<double> xs(kArguments);
    std::uint64_t state = 42;
    for (double& x : xs) {
        x = (static_cast<double>(nextRandom(&state) >> 11) * 0x1p-53 - 0.5) * 2 * limit;
    }
    return xs;
}

// Headings as the observer sees them: a slowly turning ship.
std::vector<double> turningHeadings() {
    std::vector<double> xs(kArguments);
    for (int k = 0; k < kArguments; ++k) {
        xs[k] = 0.5 + 1e-4 * k;
    }
    return xs;
}

// A ship holding north within 0.2 degrees, its heading just below 2 pi: the
// branch near a multiple of pi/2 every time.
std::vector<double> northHeadings() {
    std::vector<double> xs(kArguments);
    for (int k = 0; k < kArguments; ++k) {
        xs[k] = 2 * M_PI - 0.0035 + 1.7e-6 * k;
    }
    return xs;
}

const std::vector<double>& table(int which) {
    static const std::vector<double> tables[] = {arguments(2 * M_PI), turningHeadings(), arguments(1e5),
                                                 arguments(1e22),     arguments(1e300),  northHeadings()};
    return tables[which];
}

const char* tableName(int which) {
    static const char* const names[] = {"heading", "turning", "to1e5", "to1e22", "to1e300", "north"};
    return names[which];
}

void BM_RealSinCos(benchmark::State& state) {
    const std::vector<double>& xs = table(static_cast<int>(state.range(0)));
    state.SetLabel(tableName(static_cast<int>(state.range(0))));
    std::size_t k = 0;
    for (auto _ : state) {
        double s, c;
        realSinCos(xs[k], &s, &c);
        benchmark::DoNotOptimize(s);
        benchmark::DoNotOptimize(c);
        k = (k + 1) & (kArguments - 1);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_LibmSinCos(benchmark::State& state) {
    const std::vector<double>& xs = table(static_cast<int>(state.range(0)));
    state.SetLabel(tableName(static_cast<int>(state.range(0))));
    std::size_t k = 0;
    for (auto _ : state) {
        double s = std::sin(xs[k]);
        double c = std::cos(xs[k]);
        benchmark::DoNotOptimize(s);
        benchmark::DoNotOptimize(c);
        k = (k + 1) & (kArguments - 1);
    }
    state.SetItemsProcessed(state.iterations());
}

// x + 0 (s + c) is x for every argument of the tables, but cannot be formed
// before s and c are known.
void BM_RealSinCosChained(benchmark::State& state) {
    const std::vector<double>& xs = table(static_cast<int>(state.range(0)));
    state.SetLabel(tableName(static_cast<int>(state.range(0))));
    std::size_t k = 0;
    double s = 0, c = 0;
    for (auto _ : state) {
        realSinCos(xs[k] + 0.0 * (s + c), &s, &c);
        k = (k + 1) & (kArguments - 1);
    }
    benchmark::DoNotOptimize(s);
    benchmark::DoNotOptimize(c);
    state.SetItemsProcessed(state.iterations());
}

void BM_LibmSinCosChained(benchmark::State& state) {
    const std::vector<double>& xs = table(static_cast<int>(state.range(0)));
    state.SetLabel(tableName(static_cast<int>(state.range(0))));
    std::size_t k = 0;
    double s = 0, c = 0;
    for (auto _ : state) {
        const double x = xs[k] + 0.0 * (s + c);
        s = std::sin(x);
        c = std::cos(x);
        k = (k + 1) & (kArguments - 1);
    }
    benchmark::DoNotOptimize(s);
    benchmark::DoNotOptimize(c);
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_RealSinCos)->DenseRange(0, 5);
BENCHMARK(BM_LibmSinCos)->DenseRange(0, 5);
BENCHMARK(BM_RealSinCosChained)->DenseRange(0, 5);
BENCHMARK(BM_LibmSinCosChained)->DenseRange(0, 5);

}  // namespace

BENCHMARK_MAIN();
