// Google Benchmark programs that drive the built library through its exported
// functions, as a master does: default parameters, inputs that change at every
// communication step.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "tools/bench/slave_library.h"
#include "tests/master/fmi2_master.h"
#include "tests/master/fmi3_master.h"

namespace {

using bench::slaveLibrary;

fmiComponent requireSlave(benchmark::State& state, const char* name) {
    fmiComponent c = bench::newInitializedSlave(name);
    if (c == nullptr) state.SkipWithError("instantiation or initialisation failed");
    return c;
}

void setInputs(fmiComponent c, long long k) {
    double values[6];
    bench::inputsForStep(k, values);
    slaveLibrary().setReal(c, bench::inputRefs, 6, values);
}

// With baseline_loop:1 the instance runs the baseline fast loop where it
// chose the wide one; the label says which steps ran.
void chooseLoop(fmiComponent c, benchmark::State& state) {
    quaystone::FastCache& fast = testmaster::instanceRecord(c)->fast;
    if (state.range(1) != 0) fast.wideLoop = false;
    state.SetLabel(fast.referenceStepsOnly ? "stage sequence"
                   : fast.wideLoop         ? "wide loop"
                                           : "baseline loop");
}

// One long fmiDoStep of 10 s (1000 Euler sub-steps): the cost per sub-step.
// With stage_sequence:1 every step goes through the stage sequence, as in the
// plain view-loop build.
void BM_SubStep(benchmark::State& state) {
    const bench::SlaveFunctions& f = slaveLibrary();
    fmiComponent c = requireSlave(state, "substep");
    if (c == nullptr) return;
    testmaster::instanceRecord(c)->fast.referenceStepsOnly = state.range(0) != 0;
    chooseLoop(c, state);
    double clock = 0.0;
    double point = 0.0;
    long long subSteps = 0;
    long long k = 0;
    for (auto _ : state) {
        setInputs(c, k++);
        double end = point + 10.0;
        if (f.doStep(c, point, 10.0, fmiTrue) != fmiOK) state.SkipWithError("fmiDoStep failed");
        subSteps += bench::countSubSteps(clock, end);
        point = end;
    }
    // items_per_second is sub-steps per second; ns per sub-step is its inverse.
    state.SetItemsProcessed(subSteps);
    f.freeSlaveInstance(c);
}
BENCHMARK(BM_SubStep)
    ->ArgNames({"stage_sequence", "baseline_loop"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Unit(benchmark::kMicrosecond);

// A 0.1 s communication step as a master makes it: 6 inputs in, fmiDoStep,
// 6 outputs out. With heading_held:1 the measured heading is held, so its
// sine and cosine are computed once for the whole run.
void BM_CommunicationStep(benchmark::State& state) {
    const bench::SlaveFunctions& f = slaveLibrary();
    fmiComponent c = requireSlave(state, "communication");
    if (c == nullptr) return;
    chooseLoop(c, state);
    const bool held = state.range(0) != 0;
    double clock = 0.0;
    double point = 0.0;
    double inputs[6];
    double outputs[6];
    long long subSteps = 0;
    long long k = 0;
    for (auto _ : state) {
        bench::inputsForStep(k++, inputs);
        if (held) inputs[5] = bench::heldHeading;
        f.setReal(c, bench::inputRefs, 6, inputs);
        if (f.doStep(c, point, 0.1, fmiTrue) != fmiOK) state.SkipWithError("fmiDoStep failed");
        f.getReal(c, bench::outputRefs, 6, outputs);
        benchmark::DoNotOptimize(outputs);
        subSteps += bench::countSubSteps(clock, point + 0.1);
        point = point + 0.1;
    }
    state.counters["substeps_per_call"] = benchmark::Counter(
        static_cast<double>(subSteps), benchmark::Counter::kAvgIterations);
    f.freeSlaveInstance(c);
}
BENCHMARK(BM_CommunicationStep)
    ->ArgNames({"heading_held", "baseline_loop"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Unit(benchmark::kNanosecond);

// The FMI 2.0 slave: the same 0.1 s communication step, and its FMU state
// taken and restored, or serialised and read back.
fmi2Component requireFmi2Slave(benchmark::State& state) {
    fmi2Component c = bench::newInitializedFmi2Slave("fmi2");
    if (c == nullptr) state.SkipWithError("FMI 2.0 instantiation or initialisation failed");
    return c;
}

void BM_Fmi2CommunicationStep(benchmark::State& state) {
    const testmaster::Fmi2Functions& f = bench::fmi2Library();
    fmi2Component c = requireFmi2Slave(state);
    double point = 0.0;
    double values[6];
    double outputs[6];
    long long k = 0;
    for (auto _ : state) {
        bench::inputsForStep(k++, values);
        f.setReal(c, bench::inputRefs, 6, values);
        if (f.doStep(c, point, 0.1, fmi2True) != fmi2OK) state.SkipWithError("fmi2DoStep failed");
        f.getReal(c, bench::outputRefs, 6, outputs);
        benchmark::DoNotOptimize(outputs);
        point = point + 0.1;
    }
    f.freeInstance(c);
}
BENCHMARK(BM_Fmi2CommunicationStep)->Unit(benchmark::kNanosecond);

// Argument 0: fmi2GetFMUstate into the same state and fmi2SetFMUstate; 1:
// fmi2SerializeFMUstate, fmi2DeSerializeFMUstate, fmi2SetFMUstate and
// fmi2FreeFMUstate (one allocation per round).
void BM_Fmi2FmuState(benchmark::State& state) {
    const testmaster::Fmi2Functions& f = bench::fmi2Library();
    fmi2Component c = requireFmi2Slave(state);
    fmi2FMUstate s = nullptr;
    f.getFMUstate(c, &s);
    std::size_t n = 0;
    f.serializedFMUstateSize(c, s, &n);
    std::vector<fmi2Byte> bytes(n);
    for (auto _ : state) {
        if (state.range(0) == 0) {
            f.getFMUstate(c, &s);
            f.setFMUstate(c, s);
        } else {
            fmi2FMUstate back = nullptr;
            f.serializeFMUstate(c, s, bytes.data(), n);
            f.deSerializeFMUstate(c, bytes.data(), n, &back);
            f.setFMUstate(c, back);
            f.freeFMUstate(c, &back);
        }
    }
    f.freeFMUstate(c, &s);
    f.freeInstance(c);
}
BENCHMARK(BM_Fmi2FmuState)->ArgName("serialized")->Arg(0)->Arg(1)->Unit(benchmark::kNanosecond);

// The FMI 3.0 FMU (the shipped library, the C library's memory): the same
// 0.1 s communication step with the inputs and outputs as two arrays each.
void BM_Fmi3CommunicationStep(benchmark::State& state) {
    const testmaster::Fmi3Functions& f = bench::fmi3Library();
    fmi3Instance i = bench::newInitializedFmi3Slave("fmi3");
    if (i == nullptr) {
        state.SkipWithError("FMI 3.0 instantiation or initialisation failed");
        return;
    }
    double point = 0.0;
    double values[6];
    double read[6];
    long long k = 0;
    for (auto _ : state) {
        bench::inputsForStep(k++, values);
        f.setFloat64(i, bench::fmi3InputRefs, 2, values, 6);
        bool event = false, stop = false, early = false;
        double last = 0.0;
        if (f.doStep(i, point, 0.1, true, &event, &stop, &early, &last) != fmi3OK) {
            state.SkipWithError("fmi3DoStep failed");
        }
        f.getFloat64(i, bench::fmi3OutputRefs, 2, read, 6);
        benchmark::DoNotOptimize(read);
        point = point + 0.1;
    }
    f.freeInstance(i);
}
BENCHMARK(BM_Fmi3CommunicationStep)->Unit(benchmark::kNanosecond);

void BM_SetReal6(benchmark::State& state) {
    const bench::SlaveFunctions& f = slaveLibrary();
    fmiComponent c = requireSlave(state, "set");
    if (c == nullptr) return;
    double values[6];
    bench::inputsForStep(7, values);
    for (auto _ : state) {
        f.setReal(c, bench::inputRefs, 6, values);
        benchmark::ClobberMemory();
    }
    f.freeSlaveInstance(c);
}
BENCHMARK(BM_SetReal6);

void BM_GetReal6(benchmark::State& state) {
    const bench::SlaveFunctions& f = slaveLibrary();
    fmiComponent c = requireSlave(state, "get");
    if (c == nullptr) return;
    double values[6];
    for (auto _ : state) {
        f.getReal(c, bench::outputRefs, 6, values);
        benchmark::DoNotOptimize(values);
    }
    f.freeSlaveInstance(c);
}
BENCHMARK(BM_GetReal6);

void BM_InitializeSlave(benchmark::State& state) {
    const bench::SlaveFunctions& f = slaveLibrary();
    fmiComponent c = requireSlave(state, "initialize");
    if (c == nullptr) return;
    for (auto _ : state) {
        if (f.initializeSlave(c, 0.0, fmiFalse, 0.0) != fmiOK) state.SkipWithError("fmiInitializeSlave failed");
    }
    f.freeSlaveInstance(c);
}
BENCHMARK(BM_InitializeSlave);

// Instantiation and release, with the bytes one instance takes from the
// master's allocator.
void BM_InstantiateFree(benchmark::State& state) {
    const bench::SlaveFunctions& f = slaveLibrary();
    bench::AllocationCounters& counters = bench::allocationCounters();
    long long bytesBefore = counters.totalBytes.load();
    long long allocationsBefore = counters.allocations.load();
    for (auto _ : state) {
        fmiComponent c = bench::newSlave("instantiate");
        if (c == nullptr) {
            state.SkipWithError("fmiInstantiateSlave failed");
            break;
        }
        f.freeSlaveInstance(c);
    }
    double n = static_cast<double>(state.iterations());
    if (n > 0) {
        state.counters["bytes_per_instance"] =
            static_cast<double>(counters.totalBytes.load() - bytesBefore) / n;
        state.counters["allocations_per_instance"] =
            static_cast<double>(counters.allocations.load() - allocationsBefore) / n;
    }
}
BENCHMARK(BM_InstantiateFree);

// Resident set size of this process in bytes, from /proc.
double residentBytes() {
    long pages = 0;
    long resident = 0;
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) return 0.0;
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
    return static_cast<double>(resident) * 4096.0;
}

// 10,000 live, initialised instances: the bytes they hold through the
// callbacks at the peak and the growth of the resident set.
void BM_TenThousandInstances(benchmark::State& state) {
    const bench::SlaveFunctions& f = slaveLibrary();
    bench::AllocationCounters& counters = bench::allocationCounters();
    constexpr int count = 10000;
    std::vector<fmiComponent> slaves(count, nullptr);
    double peak = 0.0;
    double residentGrowth = 0.0;
    for (auto _ : state) {
        long long liveBefore = counters.liveBytes.load();
        bench::resetPeak();
        double residentBefore = residentBytes();
        for (fmiComponent& c : slaves) {
            c = bench::newInitializedSlave("many");
            if (c == nullptr) state.SkipWithError("instantiation failed");
        }
        residentGrowth = residentBytes() - residentBefore;
        peak = static_cast<double>(counters.peakBytes.load() - liveBefore);
        for (fmiComponent& c : slaves) {
            if (c != nullptr) f.freeSlaveInstance(c);
            c = nullptr;
        }
    }
    state.counters["peak_bytes"] = peak;
    state.counters["resident_growth_bytes"] = residentGrowth;
}
BENCHMARK(BM_TenThousandInstances)->Iterations(1)->Unit(benchmark::kMillisecond);

// Throughput with one instance per thread, 1 s communication steps: nothing is
// shared, so sub-steps per second should grow with the thread count.
void BM_ThreadScaling(benchmark::State& state) {
    const bench::SlaveFunctions& f = slaveLibrary();
    fmiComponent c = requireSlave(state, "thread");
    if (c == nullptr) return;
    double clock = 0.0;
    double point = 0.0;
    long long subSteps = 0;
    long long k = 0;
    for (auto _ : state) {
        setInputs(c, k++);
        if (f.doStep(c, point, 1.0, fmiTrue) != fmiOK) state.SkipWithError("fmiDoStep failed");
        subSteps += bench::countSubSteps(clock, point + 1.0);
        point = point + 1.0;
    }
    state.SetItemsProcessed(subSteps);
    f.freeSlaveInstance(c);
}

void registerThreadScaling() {
    int cores = static_cast<int>(std::thread::hardware_concurrency());
    if (cores < 1) cores = 1;
    std::vector<int> counts;
    for (int n = 1; n < cores; n *= 2) counts.push_back(n);
    counts.push_back(cores);
    for (int n : counts) {
        benchmark::RegisterBenchmark("BM_ThreadScaling", BM_ThreadScaling)
            ->Threads(n)
            ->UseRealTime()
            ->Unit(benchmark::kMicrosecond);
    }
}

}  // namespace

int main(int argc, char** argv) {
    registerThreadScaling();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::AddCustomContext("library", bench::slaveLibraryPath());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
