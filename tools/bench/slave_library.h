// The built Quaystone library as a master sees it: loaded by path with the
// system loader (the test master's loader), reached only through its exported
// functions, and given callbacks that count every byte it allocates.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

#include "model_table.h"
#include "tests/master/fmi2_master.h"
#include "tests/master/fmi3_master.h"
#include "tests/master/test_master.h"

namespace bench {

using testmaster::SlaveFunctions;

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

// The FMI 2.0 and 3.0 libraries named by QUAYSTONE_FMI2_LIBRARY and
// QUAYSTONE_FMI3_LIBRARY, else the built ones; exit with a message as above.
const testmaster::Fmi2Functions& fmi2Library();
const testmaster::Fmi3Functions& fmi3Library();

// Fresh, initialised instances with default parameters (no stop time, start
// 0, logging off; FMI 2.0 with the counting callbacks, FMI 3.0 with the C
// library's memory, as it has no callbacks); null on failure.
fmi2Component newInitializedFmi2Slave(const char* name);
fmi3Instance newInitializedFmi3Slave(const char* name);

// How many Euler sub-steps a communication step from clock to end takes,
// with the clock advanced by the slave's own sub-step rule (no stop time).
long long countSubSteps(double& clock, double end);

// Inputs that move at every communication step: thrust (surge, sway, yaw) and
// measured north, east, heading, for step number k.
void inputsForStep(long long k, double values[6]);

// The heading of the runs that hold it (the middle of inputsForStep's range):
// the slave then computes its sine and cosine once.
inline constexpr double heldHeading = 0.3;

namespace vr = model::vr;
inline constexpr fmiValueReference inputRefs[6] = {
    vr::controlForce,     vr::controlForce + 1,     vr::controlForce + 2,
    vr::measuredPosition, vr::measuredPosition + 1, vr::measuredPosition + 2};
inline constexpr fmiValueReference outputRefs[6] = {
    vr::positionOutput, vr::positionOutput + 1, vr::positionOutput + 2,
    vr::velocityOutput, vr::velocityOutput + 1, vr::velocityOutput + 2};
// FMI 3.0 reads and writes whole quantities: the same six values as two
// variables each.
inline constexpr fmi3ValueReference fmi3InputRefs[2] = {vr::controlForce, vr::measuredPosition};
inline constexpr fmi3ValueReference fmi3OutputRefs[2] = {vr::positionOutput, vr::velocityOutput};

}  // namespace bench
