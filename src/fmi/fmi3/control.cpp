// The FMI 3.0 co-simulation state machine over the shared simulation
// control: a call its state does not allow, or a bad argument, is refused and
// changes nothing; a step that fails on the way leaves the instance
// terminated, from where fmi3Reset or fmi3SetFMUState lead out.
#include <cmath>

#include "fmi/fmi3/fmi3_adapter.h"

namespace quaystone::fmi3 {

namespace {

fmi3Status refuseTime(const Fmi3Instance* instance, const char* function, const char* what,
                      double x, const char* rule) {
    LogText t;
    logStart(&t, function);
    logAdd(&t, what);
    logAdd(&t, " is ");
    logAddReal(&t, x);
    logAdd(&t, rule);
    logError(instance, t);
    return fmi3Error;
}

// A step the clock does not allow: its point off the clock, or no progress.
fmi3Status refuseStep(const Fmi3Instance* instance, SlaveFault fault, double point, double h) {
    LogText t;
    logStart(&t, "fmi3DoStep");
    if (fault == SlaveFault::pointOffClock) {
        logAdd(&t, "currentCommunicationPoint is ");
        logAddReal(&t, point);
        logAdd(&t, ", but the clock is ");
        logAddReal(&t, instance->fmu.core.time);
        logAdd(&t, "; steps follow one another from the clock");
    } else {
        logAdd(&t, "the step from ");
        logAddReal(&t, point);
        logAdd(&t, " by ");
        logAddReal(&t, h);
        logAdd(&t, " ends at ");
        logAddReal(&t, point + h);
        logAdd(&t, ", the clock being ");
        logAddReal(&t, instance->fmu.core.time);
        logAdd(&t, ": it makes no progress");
    }
    logError(instance, t);
    return fmi3Error;
}

// A failed step: the clock where the sub-steps stopped, the state terminated.
fmi3Status stepFailed(Fmi3Instance* instance, SlaveFault fault) {
    fmi3Enter(instance, Fmi3Mode::terminated);
    LogText t;
    logStart(&t, "fmi3DoStep");
    logAdd(&t, slaveFaultText(fault));
    logAdd(&t, " (the clock at ");
    logAddReal(&t, instance->fmu.core.time);
    logAdd(&t, "); now terminated");
    logError(instance, t);
    return fmi3Error;
}

// A step whose arguments FMI 3.0 allows and the clock accepts is integrated;
// any other is refused.
fmi3Status runStep(Fmi3Instance* instance, double point, double h) {
    const char* const function = "fmi3DoStep";
    switch (fmuStepArguments(&instance->fmu, point, h)) {
        case StepArguments::pointNotFinite:
            return refuseTime(instance, function, "currentCommunicationPoint", point,
                              ", not a finite time");
        case StepArguments::sizeNotPositive:
            return refuseTime(instance, function, "communicationStepSize", h,
                              ", not a finite step above 0");
        case StepArguments::offClock:
            return refuseStep(instance, SlaveFault::pointOffClock, point, h);
        case StepArguments::noProgress:
            return refuseStep(instance, SlaveFault::noProgress, point, h);
        case StepArguments::accepted:
            break;
    }
    const SlaveFault fault = instanceDoStep(&instance->fmu.core, point, h);
    if (fault == SlaveFault::none) {
        return fmi3OK;
    }
    if (faultEndsRun(fault)) {
        return stepFailed(instance, fault);
    }
    // An end that overflows to infinity integrates nothing: refused.
    return failed(instance, function, fault);
}

}  // namespace

fmi3Status enterInitializationMode(fmi3Instance handle, fmi3Float64 startTime,
                                   fmi3Boolean stopTimeDefined, fmi3Float64 stopTime) {
    Fmi3Instance* instance = fmi3Record(handle);
    const char* const function = "fmi3EnterInitializationMode";
    if (!allowed(instance, Fmi3Call::enterInitializationMode)) {
        return fmi3Error;
    }
    if (!std::isfinite(startTime)) {
        return refuseTime(instance, function, "startTime", startTime, ", not a finite time");
    }
    if (stopTimeDefined && !std::isfinite(stopTime)) {
        return refuseTime(instance, function, "stopTime", stopTime, ", not a finite time");
    }
    fmuSetExperiment(&instance->fmu, startTime, stopTimeDefined, stopTime);
    fmi3Enter(instance, Fmi3Mode::initializationMode);
    return fmi3OK;
}

// The initialisation FMI 1.0 runs in fmiInitializeSlave, on whatever was set
// before and during initialization mode.
fmi3Status exitInitializationMode(fmi3Instance handle) {
    Fmi3Instance* instance = fmi3Record(handle);
    if (!allowed(instance, Fmi3Call::exitInitializationMode)) {
        return fmi3Error;
    }
    const SlaveFault fault = fmuInitialize(&instance->fmu);
    if (fault != SlaveFault::none) {
        return failed(instance, "fmi3ExitInitializationMode", fault);
    }
    fmi3Enter(instance, Fmi3Mode::stepMode);
    return fmi3OK;
}

fmi3Status doStep(fmi3Instance handle, fmi3Float64 currentCommunicationPoint,
                    fmi3Float64 communicationStepSize, fmi3Boolean* eventHandlingNeeded,
                    fmi3Boolean* terminateSimulation, fmi3Boolean* earlyReturn,
                    fmi3Float64* lastSuccessfulTime) {
    Fmi3Instance* instance = fmi3Record(handle);
    const char* const function = "fmi3DoStep";
    if (instance == nullptr) {
        return fmi3Error;
    }
    if (eventHandlingNeeded == nullptr || terminateSimulation == nullptr ||
        earlyReturn == nullptr || lastSuccessfulTime == nullptr) {
        return refuse(instance, function, "a null pointer for an output argument");
    }
    // No event mode, and every step runs to its end or fails.
    *eventHandlingNeeded = false;
    *terminateSimulation = false;
    *earlyReturn = false;
    fmi3Status status = fmi3OK;
    if (!allowed(instance, Fmi3Call::doStep)) {
        status = fmi3Error;
    } else {
        status = runStep(instance, currentCommunicationPoint, communicationStepSize);
    }
    *lastSuccessfulTime = instance->fmu.core.time;
    return status;
}

fmi3Status terminate(fmi3Instance handle) {
    Fmi3Instance* instance = fmi3Record(handle);
    if (!allowed(instance, Fmi3Call::terminate)) {
        return fmi3Error;
    }
    instanceTerminate(&instance->fmu.core);
    fmi3Enter(instance, Fmi3Mode::terminated);
    return fmi3OK;
}

// FMI 3.0's reset forgets everything set since instantiation; FMU states the
// importer still holds stay valid.
fmi3Status reset(fmi3Instance handle) {
    Fmi3Instance* instance = fmi3Record(handle);
    if (!allowed(instance, Fmi3Call::reset)) {
        return fmi3Error;
    }
    fmuReset(&instance->fmu);
    return fmi3OK;
}

void freeInstance(fmi3Instance handle) {
    Fmi3Instance* instance = fmi3Record(handle);
    if (instance != nullptr) {
        fmuFree(&instance->fmu);
    }
}

}  // namespace quaystone::fmi3
