// A fixed, deterministic run for callgrind: the difference of the instruction
// counts of two run lengths, divided by the extra sub-steps, is the cost of one
// sub-step without start-up, loading and instantiation.
//
//   callgrind_driver long SECONDS   one fmiDoStep over SECONDS (inputs set once)
//   callgrind_driver comm STEPS     STEPS communication steps of 0.1 s, six
//                                   inputs set and six outputs read at each
//   callgrind_driver held STEPS     the same with the measured heading held
//
// Prints the number of sub-steps taken on standard output.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/bench/slave_library.h"

int main(int argc, char** argv) {
    const bool held = argc == 3 && std::strcmp(argv[1], "held") == 0;
    if (argc != 3 ||
        (std::strcmp(argv[1], "long") != 0 && std::strcmp(argv[1], "comm") != 0 && !held)) {
        std::fprintf(stderr, "usage: %s long SECONDS | comm STEPS | held STEPS\n", argv[0]);
        return 2;
    }
    const bench::SlaveFunctions& f = bench::slaveLibrary();
    fmiComponent c = bench::newInitializedSlave("callgrind");
    if (c == nullptr) return 1;
    double clock = 0.0;
    long long subSteps = 0;
    double values[6];
    if (std::strcmp(argv[1], "long") == 0) {
        double seconds = std::atof(argv[2]);
        bench::inputsForStep(1, values);
        f.setReal(c, bench::inputRefs, 6, values);
        if (f.doStep(c, 0.0, seconds, fmiTrue) != fmiOK) return 1;
        subSteps = bench::countSubSteps(clock, 0.0 + seconds);
    } else {
        long long steps = std::atoll(argv[2]);
        double point = 0.0;
        for (long long k = 0; k < steps; ++k) {
            bench::inputsForStep(k, values);
            if (held) values[5] = bench::heldHeading;
            f.setReal(c, bench::inputRefs, 6, values);
            if (f.doStep(c, point, 0.1, fmiTrue) != fmiOK) return 1;
            f.getReal(c, bench::outputRefs, 6, values);
            subSteps += bench::countSubSteps(clock, point + 0.1);
            point = point + 0.1;
        }
    }
    f.freeSlaveInstance(c);
    std::printf("%lld\n", subSteps);
    return 0;
}
