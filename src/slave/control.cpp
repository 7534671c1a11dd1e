// Simulation control: initialise, reset, step and terminate an instance.
#include <cmath>
#include <limits>

#include "fast/fast_step.h"
#include "runtime/model_setup.h"
#include "runtime/stages.h"
#include "slave/slave.h"

namespace quaystone {

namespace {

// With an infinite end the sub-step loop could only stop at a finite stop
// time; without one it would never return.
bool endReachable(const SlaveInstance* instance, double end) {
    if (end != std::numeric_limits<double>::infinity()) {
        return true;
    }
    return instance->stopTimeDefined && std::isfinite(instance->stopTime);
}

SlaveFault faultOf(StepEnd ending) {
    switch (ending) {
        case StepEnd::reached:
            return SlaveFault::none;
        case StepEnd::pastStopTime:
            return SlaveFault::pastStopTime;
        case StepEnd::clockStalled:
            return SlaveFault::clockStalled;
        case StepEnd::stopRequested:
            return SlaveFault::stopRequested;
        case StepEnd::declined:  // the fast loop's alone, never the outcome of a step
            break;
    }
    return SlaveFault::stageFailed;
}

}  // namespace

SlaveFault instanceInitialize(SlaveInstance* instance, double tStart, bool stopTimeDefined,
                              double tStop) {
    if (instance == nullptr) {
        return SlaveFault::noInstance;
    }
    if (!std::isfinite(tStart)) {
        return SlaveFault::badStartTime;
    }
    instance->time = tStart;
    instance->stopTimeDefined = stopTimeDefined;
    instance->stopTime = stopTimeDefined ? tStop : 0.0;
    return slaveInitialize(instance) ? SlaveFault::none : SlaveFault::stageFailed;
}

SlaveFault instanceReset(SlaveInstance* instance) {
    if (instance == nullptr) {
        return SlaveFault::noInstance;
    }
    instance->time = 0.0;
    instance->stopTimeDefined = false;
    instance->stopTime = 0.0;
    return slaveInitialize(instance) ? SlaveFault::none : SlaveFault::stageFailed;
}

double timeTolerance(double t) {
    const double magnitude = std::fabs(t);
    return 1e-9 * (magnitude > 1.0 ? magnitude : 1.0);
}

SlaveFault instanceDoStep(SlaveInstance* instance, double communicationPoint, double stepSize) {
    if (instance == nullptr) {
        return SlaveFault::noInstance;
    }
    if (stepSize == 0.0) {
        return SlaveFault::none;
    }
    if (instance->parametersChanged) {
        modelStaticEquations(instance);
        instance->parametersChanged = false;
    }
    double end = communicationPoint + stepSize;
    if (instance->stopTimeDefined && end > instance->stopTime &&
        end - instance->stopTime <= timeTolerance(instance->stopTime)) {
        end = instance->stopTime;
    }
    if (!endReachable(instance, end)) {
        return SlaveFault::endUnreachable;
    }
    const StepEnd fast = fastDoStep(instance, end);
    if (fast != StepEnd::declined) {
        return faultOf(fast);
    }
    return faultOf(slaveStepTo(instance, end));
}

SlaveFault instanceStepFault(const SlaveInstance* instance, double communicationPoint,
                             double stepSize) {
    if (instance == nullptr) {
        return SlaveFault::noInstance;
    }
    const double clock = instance->time;
    if (!(std::fabs(communicationPoint - clock) <= timeTolerance(clock))) {
        return SlaveFault::pointOffClock;
    }
    const double end = communicationPoint + stepSize;
    if (end == communicationPoint || !(end > clock)) {
        return SlaveFault::noProgress;
    }
    return SlaveFault::none;
}

void instancePreviewSetup(SlaveInstance* preview) {
    preview->stepSize = eulerStepSize;
    modelSetup(preview);
}

// The preview starts from everything the instance carries, temporaries and
// workspace included, so that what the initial equations leave as it was
// (the inverse of a singular mass matrix) is the instance's.
SlaveFault instancePreviewInitialize(SlaveInstance* preview, const SlaveInstance* instance) {
    if (instance == nullptr || preview == nullptr) {
        return SlaveFault::noInstance;
    }
    carriedCopy(preview, instance);
    return instanceInitialize(preview, instance->experimentStartTime,
                              instance->experimentStopTimeDefined, instance->experimentStopTime);
}

SlaveFault instanceTerminate(SlaveInstance* instance) {
    if (instance == nullptr) {
        return SlaveFault::noInstance;
    }
    return slaveTerminate(instance, instance->time) ? SlaveFault::none : SlaveFault::stageFailed;
}

}  // namespace quaystone
