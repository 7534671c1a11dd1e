// The vessel core's cost: a whole 400 s run (initialisation and 4000
// communication steps of 0.1 s, the default scenario), a step in the middle
// of the manoeuvre, and the two pieces a step spends most of its time in, the
// normal numbers and the sine and cosine of the heading. Pin the program to
// one core and read the medians (tools/bench/RESULTS.md).
#include <benchmark/benchmark.h>

#include <cstdint>

#include "vessel/random.h"
#include "vessel/vessel.h"
#include "vessel/vessel_trig.h"

namespace {

constexpr int kRunSteps = 4000;

void initialised(VesselRecord* vessel) {
    vesselSetDefaults(vessel);
    vesselInitialise(vessel);
}

// Initialisation and 4000 steps; the rate counts steps.
void VesselRun400s(benchmark::State& state) {
    VesselRecord vessel;
    for (auto _ : state) {
        initialised(&vessel);
        for (int k = 0; k < kRunSteps; ++k) {
            vesselStep(&vessel);
        }
        benchmark::DoNotOptimize(vessel.reals);
    }
    state.SetItemsProcessed(state.iterations() * kRunSteps);
}
BENCHMARK(VesselRun400s)->Unit(benchmark::kMillisecond);

// One step at a time over the first 400 s, started again at its end.
void VesselStep(benchmark::State& state) {
    VesselRecord vessel;
    initialised(&vessel);
    for (auto _ : state) {
        if (vessel.state.steps == kRunSteps) {
            state.PauseTiming();
            initialised(&vessel);
            state.ResumeTiming();
        }
        vesselStep(&vessel);
        benchmark::DoNotOptimize(vessel.reals);
    }
}
BENCHMARK(VesselStep)->Unit(benchmark::kNanosecond);

void VesselNormal(benchmark::State& state) {
    VesselRandom random;
    randomSeed(&random, 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(randomNormal(&random));
    }
}
BENCHMARK(VesselNormal)->Unit(benchmark::kNanosecond);

// Each heading waits for the last pair, as the Runge-Kutta stages do.
void VesselSinCosChained(benchmark::State& state) {
    double heading = 0.3;
    for (auto _ : state) {
        double s;
        double c;
        vesselSinCos(heading, &s, &c);
        heading += 1e-3 * s + 1e-3;
        benchmark::DoNotOptimize(c);
    }
}
BENCHMARK(VesselSinCosChained)->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
