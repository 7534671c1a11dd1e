// Stand-in observer for the probe library: the three equation stages leave
// the rates alone, so every sub-step integrates with the rates the test wrote,
// and they log each call into the instance's own scratch storage:
//   temporaries[probe::dynamicCount], [outputCount], [initialCount]: calls so far
//   temporaries[probe::sequenceStart + k]: stage code of call k (the first
//     probe::sequenceCapacity calls)
//   workspace[k]: the clock at dynamic evaluation k (the first
//     probe::clockCapacity evaluations)
// A test clears temporaries and workspace through the record before it counts.
//
// Initialisation fills the observer's matrices and intermediates (value
// references 42 to 263) with NaN: they carry no observer structure, so no
// shortcut that relies on that structure ever takes over from the stages.
#include "tests/fmi1/probe.h"

#include <cstdint>
#include <limits>

#include "instance/slave_instance.h"
#include "model_table.h"
#include "observer/observer.h"

// The stand-ins take the observer stages' places in the core.
namespace quaystone {

namespace {

void logCall(SlaveInstance* instance, double code) {
    double& calls = instance->temporaries[probe::callCount];
    const int k = static_cast<int>(calls);
    if (k < probe::sequenceCapacity) {
        instance->temporaries[probe::sequenceStart + k] = code;
    }
    calls = calls + 1.0;
}

}  // namespace

void modelInitialEquations(SlaveInstance* instance) {
    for (std::uint32_t vr = model::vr::waveDrive; vr < model::vr::velocityOutput; ++vr) {
        instance->reals[vr] = std::numeric_limits<double>::quiet_NaN();
    }
    instance->temporaries[probe::initialCount] += 1.0;
    logCall(instance, probe::initialCode);
}

void modelDynamicEquations(SlaveInstance* instance) {
    double& count = instance->temporaries[probe::dynamicCount];
    const int k = static_cast<int>(count);
    if (k < probe::clockCapacity) {
        instance->workspace[k] = instance->time;
    }
    count = count + 1.0;
    logCall(instance, probe::dynamicCode);
}

void modelOutputEquations(SlaveInstance* instance) {
    instance->temporaries[probe::outputCount] += 1.0;
    logCall(instance, probe::outputCode);
}

}  // namespace quaystone
