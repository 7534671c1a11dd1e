// A fixed, deterministic run for callgrind: the difference of the instruction
// counts of two run lengths, divided by the extra sub-steps or communication
// steps, is the cost of one without start-up, loading and instantiation.
//
//   callgrind_driver FORM MODE COUNT
//
// FORM: fmi1, fmi2 or fmi3, each followed by the sub-step loop (fmi1-wide,
// fmi1-baseline, ...: the 256-bit loop, which exits 3 where the instance did
// not choose it, or the SSE2 baseline loop, forced), or straight (the
// straight-line C form of straight_line.h at -O2) or straight-avx2 (its
// step at -O3 -mavx2; exit 3 on a CPU without AVX2).
// MODE: long (one step over COUNT seconds, inputs set once), comm (COUNT
// communication steps of 0.1 s, six inputs set and six outputs read at each)
// or held (the same with the measured heading held).
//
// Prints the number of sub-steps taken on standard output.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/bench/slave_library.h"
#include "tools/bench/straight_line.h"

namespace {

enum class Mode { longStep, communication, held };

struct Run {
    Mode mode;
    long long count;
    double values[6];
    double point = 0.0;
    double clock = 0.0;
    long long subSteps = 0;

    // The inputs of communication step k.
    const double* inputs(long long k) {
        bench::inputsForStep(k, values);
        if (mode == Mode::held) values[5] = bench::heldHeading;
        return values;
    }
    double seconds() const { return mode == Mode::longStep ? static_cast<double>(count) : 0.1; }
    long long steps() const { return mode == Mode::longStep ? 1 : count; }
    // After a step of seconds() from point.
    void stepped() {
        subSteps += bench::countSubSteps(clock, point + seconds());
        point = point + seconds();
    }
};

// The instance's loop as the form asks: true when it runs.
bool chooseLoop(quaystone::SlaveInstance* instance, const std::string& loop) {
    if (loop == "baseline") {
        instance->fast.wideLoop = false;
        return true;
    }
    return instance->fast.wideLoop;
}

int runFmi1(Run& run, const std::string& loop) {
    const bench::SlaveFunctions& f = bench::slaveLibrary();
    fmiComponent c = bench::newInitializedSlave("callgrind");
    if (c == nullptr) return 1;
    if (!chooseLoop(testmaster::instanceRecord(c), loop)) return 3;
    for (long long k = 0; k < run.steps(); ++k) {
        f.setReal(c, bench::inputRefs, 6, run.inputs(k));
        if (f.doStep(c, run.point, run.seconds(), fmiTrue) != fmiOK) return 1;
        f.getReal(c, bench::outputRefs, 6, run.values);
        run.stepped();
    }
    f.freeSlaveInstance(c);
    return 0;
}

int runFmi2(Run& run, const std::string& loop) {
    const testmaster::Fmi2Functions& f = bench::fmi2Library();
    fmi2Component c = bench::newInitializedFmi2Slave("callgrind");
    if (c == nullptr) return 1;
    if (!chooseLoop(static_cast<quaystone::SlaveInstance*>(c), loop)) return 3;
    for (long long k = 0; k < run.steps(); ++k) {
        f.setReal(c, bench::inputRefs, 6, run.inputs(k));
        if (f.doStep(c, run.point, run.seconds(), fmi2True) != fmi2OK) return 1;
        f.getReal(c, bench::outputRefs, 6, run.values);
        run.stepped();
    }
    f.freeInstance(c);
    return 0;
}

int runFmi3(Run& run, const std::string& loop) {
    const testmaster::Fmi3Functions& f = bench::fmi3Library();
    fmi3Instance i = bench::newInitializedFmi3Slave("callgrind");
    if (i == nullptr) return 1;
    if (!chooseLoop(testmaster::fmi3SlaveRecord(i), loop)) return 3;
    for (long long k = 0; k < run.steps(); ++k) {
        f.setFloat64(i, bench::fmi3InputRefs, 2, run.inputs(k), 6);
        bool event = false, stop = false, early = false;
        double last = 0.0;
        if (f.doStep(i, run.point, run.seconds(), true, &event, &stop, &early, &last) != fmi3OK) {
            return 1;
        }
        f.getFloat64(i, bench::fmi3OutputRefs, 2, run.values, 6);
        run.stepped();
    }
    f.freeInstance(i);
    return 0;
}

// The straight-line form (avx2: its -O3 -mavx2 build), started from
// an initialised FMI 1.0 instance's matrices, states and rates.
int runStraightLine(Run& run, bool avx2) {
    if (avx2 && !__builtin_cpu_supports("avx2")) return 3;
    const bench::SlaveFunctions& f = bench::slaveLibrary();
    fmiComponent c = bench::newInitializedSlave("straight");
    if (c == nullptr) return 1;
    const double* reals = testmaster::instanceRecord(c)->reals;
    namespace vr = model::vr;
    StraightLine m{};
    for (int k = 0; k < 3; ++k) {
        const double* system = reals + vr::waveSystem + 6 * k;
        m.waveUpper[k] = system[3 + k];
        m.waveLowerLeft[k] = system[18 + k];
        m.waveLowerRight[k] = system[21 + k];
        m.waveOut[k] = reals[vr::waveOutput + 6 * k + 3 + k];
        m.damping[k] = reals[vr::dampingMatrix + 4 * k];
        m.massInverse[k] = reals[vr::massInverse + 4 * k];
        m.biasTimeInverse[k] = reals[vr::biasTimeInverse + 4 * k];
        m.k1Upper[k] = reals[vr::gainK1 + 4 * k];
        m.k1Lower[k] = reals[vr::gainK1 + 9 + 4 * k];
        m.k3[k] = reals[vr::gainK3 + 4 * k];
        m.k4[k] = reals[vr::gainK4 + 4 * k];
    }
    for (int k = 0; k < 15; ++k) {
        m.x[k] = reals[vr::waveState + k];
        m.r[k] = reals[vr::waveStateRate + k];
    }
    f.freeSlaveInstance(c);
    for (long long k = 0; k < run.steps(); ++k) {
        straightLineSetInputs(&m, run.inputs(k));
        if (avx2) {
            straightAvx2DoStep(&m, run.point, run.seconds());
        } else {
            straightLineDoStep(&m, run.point, run.seconds());
        }
        straightLineGetOutputs(&m, run.values);
        run.stepped();
    }
    return 0;
}

int usage(const char* program) {
    std::fprintf(stderr,
                 "usage: %s fmi1-wide|fmi1-baseline|fmi2-...|fmi3-...|straight|straight-avx2 "
                 "long SECONDS|comm STEPS|held STEPS\n",
                 program);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return usage(argv[0]);
    const std::string form = argv[1];
    const std::string mode = argv[2];
    Run run{mode == "long" ? Mode::longStep : mode == "held" ? Mode::held : Mode::communication,
            std::atoll(argv[3]), {}};
    if ((mode != "long" && mode != "comm" && mode != "held") || run.count <= 0) {
        return usage(argv[0]);
    }
    const std::size_t dash = form.find('-');
    const std::string version = form.substr(0, dash);
    const std::string loop = dash == std::string::npos ? "" : form.substr(dash + 1);
    int result = 2;
    if (form == "straight" || form == "straight-avx2") {
        result = runStraightLine(run, form == "straight-avx2");
    } else if (loop != "wide" && loop != "baseline") {
        return usage(argv[0]);
    } else if (version == "fmi1") {
        result = runFmi1(run, loop);
    } else if (version == "fmi2") {
        result = runFmi2(run, loop);
    } else if (version == "fmi3") {
        result = runFmi3(run, loop);
    } else {
        return usage(argv[0]);
    }
    if (result != 0) return result;
    std::printf("%lld\n", run.subSteps);
    return 0;
}
