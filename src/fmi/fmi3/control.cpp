// The FMI 3.0 co-simulation state machine over the shared simulation
// control: a call its state does not allow, or a bad argument, is refused and
// changes nothing; a step that fails on the way leaves the instance
// terminated, from where fmi3Reset or fmi3SetFMUState lead out.
#include <cmath>

#include "fmi/fmi3/fmi3_adapter.h"

namespace {

fmi3Status refuseTime(const Fmi3Instance* instance, const char* function, const char* what,
                      double x, const char* rule) {
    LogText t;
    logStart(&t, function);
    logAdd(&t, what);
    logAdd(&t, " is ");
    logAddReal(&t, x);
    logAdd(&t, rule);
    fmi3LogError(instance, t);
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
        logAddReal(&t, instance->slave.time);
        logAdd(&t, "; steps follow one another from the clock");
    } else {
        logAdd(&t, "the step from ");
        logAddReal(&t, point);
        logAdd(&t, " by ");
        logAddReal(&t, h);
        logAdd(&t, " ends at ");
        logAddReal(&t, point + h);
        logAdd(&t, ", the clock being ");
        logAddReal(&t, instance->slave.time);
        logAdd(&t, ": it makes no progress");
    }
    fmi3LogError(instance, t);
    return fmi3Error;
}

// A failed step: the clock where the sub-steps stopped, the state terminated.
fmi3Status stepFailed(Fmi3Instance* instance, SlaveFault fault) {
    fmi3Enter(instance, Fmi3Mode::terminated);
    LogText t;
    logStart(&t, "fmi3DoStep");
    logAdd(&t, slaveFaultText(fault));
    logAdd(&t, " (the clock at ");
    logAddReal(&t, instance->slave.time);
    logAdd(&t, "); now terminated");
    fmi3LogError(instance, t);
    return fmi3Error;
}

// A step of finite arguments: refused when the clock does not allow it,
// otherwise integrated.
fmi3Status runStep(Fmi3Instance* instance, double point, double h) {
    const SlaveFault rule = instanceStepFault(&instance->slave, point, h);
    if (rule != SlaveFault::none) {
        return refuseStep(instance, rule, point, h);
    }
    const SlaveFault fault = instanceDoStep(&instance->slave, point, h);
    // An end that overflows to infinity integrates nothing: refused.
    if (fault == SlaveFault::endUnreachable) {
        return fmi3Refuse(instance, "fmi3DoStep", slaveFaultText(fault));
    }
    return fault == SlaveFault::none ? fmi3OK : stepFailed(instance, fault);
}

}  // namespace

SlaveInstance* fmi3ReadSource(Fmi3Instance* instance) {
    if (fmi3ModeOf(instance) != Fmi3Mode::initializationMode) {
        return &instance->slave;
    }
    if (!instance->previewCurrent) {
        instancePreviewInitialize(&instance->preview, &instance->slave, instance->mode.startTime,
                                  instance->mode.stopTimeDefined, instance->mode.stopTime);
        instance->previewCurrent = true;
    }
    return &instance->preview;
}

fmi3Status fmi3EnterInitialization(fmi3Instance handle, fmi3Float64 startTime,
                                   fmi3Boolean stopTimeDefined, fmi3Float64 stopTime) {
    Fmi3Instance* instance = fmi3Record(handle);
    const char* const function = "fmi3EnterInitializationMode";
    if (instance == nullptr || fmi3ModeOf(instance) != Fmi3Mode::instantiated) {
        return fmi3RefuseInMode(instance, function);
    }
    if (!std::isfinite(startTime)) {
        return refuseTime(instance, function, "startTime", startTime, ", not a finite time");
    }
    if (stopTimeDefined && !std::isfinite(stopTime)) {
        return refuseTime(instance, function, "stopTime", stopTime, ", not a finite time");
    }
    instance->mode.startTime = startTime;
    instance->mode.stopTimeDefined = stopTimeDefined;
    instance->mode.stopTime = stopTimeDefined ? stopTime : 0.0;
    instance->previewCurrent = false;
    fmi3Enter(instance, Fmi3Mode::initializationMode);
    return fmi3OK;
}

// The initialisation FMI 1.0 runs in fmiInitializeSlave, on whatever was set
// before and during initialization mode.
fmi3Status fmi3ExitInitialization(fmi3Instance handle) {
    Fmi3Instance* instance = fmi3Record(handle);
    const char* const function = "fmi3ExitInitializationMode";
    if (instance == nullptr || fmi3ModeOf(instance) != Fmi3Mode::initializationMode) {
        return fmi3RefuseInMode(instance, function);
    }
    const SlaveFault fault = instanceInitialize(&instance->slave, instance->mode.startTime,
                                                instance->mode.stopTimeDefined,
                                                instance->mode.stopTime);
    if (fault != SlaveFault::none) {
        fmi3Enter(instance, Fmi3Mode::terminated);
        return fmi3Refuse(instance, function, slaveFaultText(fault));
    }
    fmi3Enter(instance, Fmi3Mode::stepMode);
    return fmi3OK;
}

fmi3Status fmi3Step(fmi3Instance handle, fmi3Float64 currentCommunicationPoint,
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
        return fmi3Refuse(instance, function, "a null pointer for an output argument");
    }
    // No event mode, and every step runs to its end or fails.
    *eventHandlingNeeded = false;
    *terminateSimulation = false;
    *earlyReturn = false;
    fmi3Status status = fmi3OK;
    if (fmi3ModeOf(instance) != Fmi3Mode::stepMode) {
        status = fmi3RefuseInMode(instance, function);
    } else if (!std::isfinite(currentCommunicationPoint)) {
        status = refuseTime(instance, function, "currentCommunicationPoint",
                            currentCommunicationPoint, ", not a finite time");
    } else if (!std::isfinite(communicationStepSize) || !(communicationStepSize > 0.0)) {
        status = refuseTime(instance, function, "communicationStepSize", communicationStepSize,
                            ", not a finite step above 0");
    } else {
        status = runStep(instance, currentCommunicationPoint, communicationStepSize);
    }
    *lastSuccessfulTime = instance->slave.time;
    return status;
}

fmi3Status fmi3EndRun(fmi3Instance handle) {
    Fmi3Instance* instance = fmi3Record(handle);
    if (instance == nullptr || fmi3ModeOf(instance) != Fmi3Mode::stepMode) {
        return fmi3RefuseInMode(instance, "fmi3Terminate");
    }
    instanceTerminate(&instance->slave);
    fmi3Enter(instance, Fmi3Mode::terminated);
    return fmi3OK;
}

// FMI 3.0's reset forgets everything set since instantiation; FMU states the
// importer still holds stay valid.
fmi3Status fmi3ResetInstance(fmi3Instance handle) {
    Fmi3Instance* instance = fmi3Record(handle);
    if (instance == nullptr) {
        return fmi3Error;
    }
    instanceResetToInstantiated(&instance->slave);
    instance->mode = SlaveMode{static_cast<std::uint32_t>(Fmi3Mode::instantiated), false, 0.0, 0.0};
    instance->previewCurrent = false;
    return fmi3OK;
}

void fmi3Release(fmi3Instance handle) {
    Fmi3Instance* instance = fmi3Record(handle);
    if (instance == nullptr) {
        return;
    }
    snapshotFreeAll(&instance->slave, &instance->snapshots);
    instanceFree(&instance->slave);
}
