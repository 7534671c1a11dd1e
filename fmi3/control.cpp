// The FMI 3.0 co-simulation state machine over the shared simulation
// control: a call its state does not allow is refused and changes nothing; a
// step that fails leaves the instance terminated.
#include <cmath>

#include "fmi3/fmi3_adapter.h"

namespace {

// The initial equations on what is set now, with the experiment of
// fmi3EnterInitializationMode (its start time is finite).
void runInitialEquations(Fmi3Instance* instance) {
    // instanceInitialize also puts the clock back at startTime, so the equations can run several
    // times in initialization mode and each run begins from the same instant.
    instanceInitialize(&instance->slave, instance->startTime, instance->stopTimeDefined,
                       instance->stopTime);
    instance->initialUnknownsStale = false;
}

// Callers come here only with a real fault; the default text answers for each value without a case
// of its own, SlaveFault::none included.
const char* reasonOf(SlaveFault fault) {
    switch (fault) {
        case SlaveFault::endUnreachable:
            return "the step ends at infinity and no finite stop time limits it";
        case SlaveFault::pastStopTime:
            return "the step ends past the stop time; integrated up to the stop time";
        // Example: from 2^47 on, neighbouring doubles are 0.03125 apart. Adding 0.01 is less than
        // half that gap, so the sum rounds back to the old clock and a loop waiting for the end
        // would not finish.
        case SlaveFault::clockStalled:
            return "the clock is so large that a sub-step of 0.01 s no longer moves it";
        case SlaveFault::stopRequested:
            return "a stop was requested";
        default:
            return "a stage of the model failed";
    }
}

}  // namespace

// Runs the equations lazily: several writes followed by one read cost one run. Outside
// initialization mode it does nothing, so computed values of a running simulation are not
// overwritten. The instance must not be null.
void fmi3RefreshInitialUnknowns(Fmi3Instance* instance) {
    if (instance->mode == Fmi3Mode::initializationMode && instance->initialUnknownsStale) {
        runInitialEquations(instance);
    }
}

fmi3Status fmi3EnterInitialization(fmi3Instance handle, fmi3Float64 startTime,
                                   fmi3Boolean stopTimeDefined, fmi3Float64 stopTime) {
    Fmi3Instance* instance = fmi3Record(handle);
    const char* const function = "fmi3EnterInitializationMode";
    if (instance == nullptr || instance->mode != Fmi3Mode::instantiated) {
        return fmi3RefuseInMode(instance, function);
    }
    // Tested before the first field is written, so a refused call leaves the instance in the
    // instantiated mode with its old experiment.
    if (!std::isfinite(startTime)) {
        LogText t;
        logStart(&t, function);
        logAdd(&t, "startTime is ");
        logAddReal(&t, startTime);
        logAdd(&t, ", not a finite time");
        fmi3LogError(instance, t);
        return fmi3Error;
    }
    instance->startTime = startTime;
    instance->stopTimeDefined = stopTimeDefined;
    // An undefined stop time is stored as 0.0, so whatever the caller passed in the ignored
    // argument, a NaN for instance, is not kept.
    instance->stopTime = stopTimeDefined ? stopTime : 0.0;
    instance->mode = Fmi3Mode::initializationMode;
    // Nothing is computed yet; the flag leaves that to the first refresh or, at the latest, to
    // fmi3ExitInitialization.
    instance->initialUnknownsStale = true;
    return fmi3OK;
}

fmi3Status fmi3ExitInitialization(fmi3Instance handle) {
    Fmi3Instance* instance = fmi3Record(handle);
    if (instance == nullptr || instance->mode != Fmi3Mode::initializationMode) {
        return fmi3RefuseInMode(instance, "fmi3ExitInitializationMode");
    }
    // Always on the final values, as fmiInitializeSlave runs them once.
    runInitialEquations(instance);
    instance->mode = Fmi3Mode::stepMode;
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
    // Checked before the mode and before integrating: otherwise a step could move the clock and
    // then have nowhere to report it. These two early returns write no output; each later path
    // fills all four.
    if (eventHandlingNeeded == nullptr || terminateSimulation == nullptr ||
        earlyReturn == nullptr || lastSuccessfulTime == nullptr) {
        return fmi3Refuse(instance, function, "a null pointer for an output argument");
    }
    fmi3Status status = fmi3OK;
    if (instance->mode != Fmi3Mode::stepMode) {
        status = fmi3RefuseInMode(instance, function);
    } else {
        const SlaveFault fault =
            instanceDoStep(&instance->slave, currentCommunicationPoint, communicationStepSize);
        if (fault != SlaveFault::none) {
            status = fmi3Refuse(instance, function, reasonOf(fault));
            // An infinite end integrates nothing: the run can go on.
            if (fault != SlaveFault::endUnreachable) {
                // The clock may already have moved part of the way, so the step cannot simply be
                // repeated; the mode test above refuses each later step.
                instance->mode = Fmi3Mode::terminated;
            }
        }
    }
    // No event mode, and every step runs to its end or fails.
    *eventHandlingNeeded = false;
    *terminateSimulation = false;
    *earlyReturn = false;
    *lastSuccessfulTime = instance->slave.time;
    return status;
}

// Works from step mode only, so a run that a failed step has already terminated is refused here.
fmi3Status fmi3EndRun(fmi3Instance handle) {
    Fmi3Instance* instance = fmi3Record(handle);
    if (instance == nullptr || instance->mode != Fmi3Mode::stepMode) {
        return fmi3RefuseInMode(instance, "fmi3Terminate");
    }
    instanceTerminate(&instance->slave);
    instance->mode = Fmi3Mode::terminated;
    return fmi3OK;
}
