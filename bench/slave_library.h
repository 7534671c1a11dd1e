// The built Quaystone library as a master sees it: loaded by path with the
// system loader, reached only through its exported functions, and given
// callbacks that count every byte it allocates.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

#include "fmi1/fmi1_types.h"

namespace bench {

struct SlaveFunctions {
    fmiComponent (*instantiateSlave)(fmiString, fmiString, fmiString, fmiString, fmiReal,
                                     fmiBoolean, fmiBoolean, fmiCallbackFunctions, fmiBoolean);
    void (*freeSlaveInstance)(fmiComponent);
    fmiStatus (*initializeSlave)(fmiComponent, fmiReal, fmiBoolean, fmiReal);
    fmiStatus (*resetSlave)(fmiComponent);
    fmiStatus (*doStep)(fmiComponent, fmiReal, fmiReal, fmiBoolean);
    fmiStatus (*terminateSlave)(fmiComponent);
    fmiStatus (*setReal)(fmiComponent, const fmiValueReference*, std::size_t, const fmiReal*);
    fmiStatus (*getReal)(fmiComponent, const fmiValueReference*, std::size_t, fmiReal*);
};

// Bytes handed out through the counting callbacks. Shared by all threads of a
// benchmark program, so the counters are atomic; they are touched only at
// instantiation and release, never inside a timed step.
struct AllocationCounters {
    std::atomic<long long> liveBytes{0};
    std::atomic<long long> peakBytes{0};
    std::atomic<long long> totalBytes{0};
    std::atomic<long long> allocations{0};
};
AllocationCounters& allocationCounters();
void resetPeak();

// The library named by QUAYSTONE_LIBRARY, else the one this program was built
// against. Exits with a message when the library or a symbol is missing.
const SlaveFunctions& slaveLibrary();
const std::string& slaveLibraryPath();

fmiCallbackFunctions countingCallbacks();

// A fresh instance with default parameters, not initialised; null on failure.
fmiComponent newSlave(const char* name);

// A fresh, initialised instance with default parameters; null on failure.
fmiComponent newInitializedSlave(const char* name);

// The mirror of the slave's clock arithmetic: how many Euler sub-steps a
// communication step from clock to end takes, with the clock advanced as the
// slave advances it (no stop time).
long long countSubSteps(double& clock, double end);

// Inputs that move at every communication step: thrust (surge, sway, yaw) and
// measured north, east, heading, for step number k.
void inputsForStep(long long k, double values[6]);

inline constexpr fmiValueReference inputRefs[6] = {267, 268, 269, 270, 271, 272};
inline constexpr fmiValueReference outputRefs[6] = {273, 274, 275, 264, 265, 266};

}  // namespace bench
