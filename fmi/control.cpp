// Simulation control: initialise, reset, step and terminate an instance.
#include <cmath>
#include <limits>

#include "fmi/slave_api.h"
#include "fmi/slave_instance.h"
#include "runtime/fast_step.h"
#include "runtime/stages.h"

namespace {

// With an infinite end the sub-step loop could only stop at a finite stop
// time; without one it would never return.
bool endReachable(const SlaveInstance* instance, double end) {
    if (end != std::numeric_limits<double>::infinity()) {
        return true;
    }
    return instance->stopTimeDefined && std::isfinite(instance->stopTime);
}

}  // namespace

// The run starts at tStart, and the stop time is the one given now: a call
// without a stop time clears an earlier one.
bool instanceInitialize(SlaveInstance* instance, double tStart, fmiBoolean stopTimeDefined,
                        double tStop) {
    if (instance == nullptr || !std::isfinite(tStart)) {
        return false;
    }
    instance->time = tStart;
    if (stopTimeDefined == fmiTrue) {
        instance->stopTime = tStop;
        instance->stopTimeDefined = true;
    } else {
        instance->stopTime = 0.0;
        instance->stopTimeDefined = false;
    }
    return slaveInitialize(instance);
}

// Back to the clock of a new instance; parameters, initial values and inputs
// keep what the master wrote.
bool instanceReset(SlaveInstance* instance) {
    if (instance == nullptr) {
        return false;
    }
    instance->time = 0.0;
    instance->stopTimeDefined = false;
    instance->stopTime = 0.0;
    return slaveInitialize(instance);
}

// Integrates from the instance's own clock, not from the communication point,
// in sub-steps until the clock reaches the end or the stop time.
bool instanceDoStep(SlaveInstance* instance, double communicationPoint, double stepSize) {
    if (instance == nullptr) {
        return false;
    }
    if (stepSize == 0.0) {
        return true;
    }
    if (instance->parametersChanged) {
        modelStaticEquations(instance);
        instance->parametersChanged = false;
    }
    const double end = communicationPoint + stepSize;
    if (!endReachable(instance, end)) {
        return false;
    }
    const FastStepOutcome fast = fastDoStep(instance, end);
    if (fast != FastStepOutcome::declined) {
        return fast == FastStepOutcome::completed;
    }
    while (end > instance->time) {
        if (instance->stopTimeDefined && instance->time >= instance->stopTime) {
            return false;
        }
        if (instance->stopRequested) {
            return false;
        }
        if (!slaveStep(instance, instance->time, end)) {
            return false;
        }
    }
    return true;
}

bool instanceTerminate(SlaveInstance* instance) {
    if (instance == nullptr) {
        return false;
    }
    return slaveTerminate(instance, instance->time);
}
