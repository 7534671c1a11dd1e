// The FMI 2.0 co-simulation state machine over what FMI 2.0 and 3.0 share:
// the experiment, initialisation, termination, reset and steps, and the status
// queries of a slave whose every step completes before fmi2DoStep returns.
#include <cmath>

#include "fmi/fmi2/fmi2_adapter.h"

namespace quaystone::fmi2 {
namespace {

void enter(Fmi2Instance* record, Fmi2Phase phase) {
    record->fmu.phase = static_cast<std::uint32_t>(phase);
}

}  // namespace

// The tolerance is for error control, of which explicit Euler at a fixed
// 0.01 s has none.
fmi2Status setupExperiment(fmi2Component c, fmi2Real startTime, fmi2Boolean stopTimeDefined,
                           fmi2Real stopTime) {
    Fmi2Instance* record = fmi2Record(c);
    if (record == nullptr || !allowed(record, Fmi2Call::setupExperiment)) {
        return fmi2Error;
    }
    if (!std::isfinite(startTime)) {
        return refuse(record, "fmi2SetupExperiment: the start time %g is not finite.", startTime);
    }
    const bool defined = stopTimeDefined != fmi2False;
    if (defined && !std::isfinite(stopTime)) {
        return refuse(record, "fmi2SetupExperiment: the stop time %g is not finite.", stopTime);
    }
    fmuSetExperiment(&record->fmu, startTime, defined, stopTime);
    log(record, fmi2OK, logCalls, "fmi2SetupExperiment: start %.17g, %s %.17g.", startTime,
        defined ? "stop" : "no stop time, not", stopTime);
    return fmi2OK;
}

fmi2Status enterInitializationMode(fmi2Component c) {
    Fmi2Instance* record = fmi2Record(c);
    if (record == nullptr || !allowed(record, Fmi2Call::enterInitializationMode)) {
        return fmi2Error;
    }
    enter(record, Fmi2Phase::initializationMode);
    record->fmu.previewCurrent = false;
    log(record, fmi2OK, logCalls, "fmi2EnterInitializationMode: now in initializationMode.");
    return fmi2OK;
}

// The initialisation FMI 1.0 runs in fmiInitializeSlave, on whatever the
// master wrote before and during initialisation mode.
fmi2Status exitInitializationMode(fmi2Component c) {
    Fmi2Instance* record = fmi2Record(c);
    if (record == nullptr || !allowed(record, Fmi2Call::exitInitializationMode)) {
        return fmi2Error;
    }
    const SlaveFault fault = fmuInitialize(&record->fmu);
    if (fault != SlaveFault::none) {
        return failed(record, Fmi2Call::exitInitializationMode, fault);
    }
    enter(record, Fmi2Phase::stepComplete);
    log(record, fmi2OK, logCalls, "fmi2ExitInitializationMode: the clock at %.17g.", record->fmu.core.time);
    return fmi2OK;
}

fmi2Status terminate(fmi2Component c) {
    Fmi2Instance* record = fmi2Record(c);
    if (record == nullptr || !allowed(record, Fmi2Call::terminate)) {
        return fmi2Error;
    }
    const SlaveFault fault = instanceTerminate(&record->fmu.core);
    if (fault != SlaveFault::none) {
        return failed(record, Fmi2Call::terminate, fault);
    }
    enter(record, Fmi2Phase::terminated);
    log(record, fmi2OK, logCalls, "fmi2Terminate: now terminated at %.17g.", record->fmu.core.time);
    return fmi2OK;
}

// FMI 2.0's reset forgets everything the master wrote; FMU states it still
// holds stay valid.
fmi2Status reset(fmi2Component c) {
    Fmi2Instance* record = fmi2Record(c);
    if (record == nullptr || !allowed(record, Fmi2Call::reset)) {
        return fmi2Error;
    }
    fmuReset(&record->fmu);
    log(record, fmi2OK, logCalls, "fmi2Reset: back to instantiated.");
    return fmi2OK;
}

// The communication point and step must be finite and the step positive,
// the point on the clock (within timeTolerance) and the end ahead of it; a
// refused step changes nothing. A step that fails on the way (the stop time,
// the clock) leaves the instance in the error state.
fmi2Status doStep(fmi2Component c, fmi2Real currentCommunicationPoint,
                  fmi2Real communicationStepSize) {
    Fmi2Instance* record = fmi2Record(c);
    if (record == nullptr || !allowed(record, Fmi2Call::doStep)) {
        return fmi2Error;
    }
    const double point = currentCommunicationPoint;
    const double h = communicationStepSize;
    switch (fmuStepArguments(&record->fmu, point, h)) {
        case StepArguments::pointNotFinite:
        case StepArguments::sizeNotPositive:
            return refuse(record,
                          "fmi2DoStep: the communication point %g and step size %g must be "
                          "finite, the step size above 0.",
                          point, h);
        case StepArguments::offClock:
            return refuse(record,
                          "fmi2DoStep: the communication point %.17g is not the clock %.17g; "
                          "steps follow one another from the clock.",
                          point, record->fmu.core.time);
        case StepArguments::noProgress:
            return refuse(record,
                          "fmi2DoStep: the step from %.17g by %.17g ends at %.17g, the clock "
                          "being %.17g: it makes no progress.",
                          point, h, point + h, record->fmu.core.time);
        case StepArguments::accepted:
            break;
    }
    const SlaveFault fault = instanceDoStep(&record->fmu.core, point, h);
    if (fault == SlaveFault::none) {
        if (logs(record, logCalls)) {
            log(record, fmi2OK, logCalls, "fmi2DoStep: from %.17g by %.17g, the clock at %.17g.",
                point, h, record->fmu.core.time);
        }
        return fmi2OK;
    }
    if (faultEndsRun(fault)) {
        enter(record, Fmi2Phase::error);
        return refuse(record, "fmi2DoStep: %s (the clock at %.17g); now in the state error.",
                      slaveFaultText(fault), record->fmu.core.time);
    }
    return failed(record, Fmi2Call::doStep, fault);
}

fmi2Status unsupported(fmi2Component c, Fmi2Call call, const char* reason) {
    Fmi2Instance* record = fmi2Record(c);
    if (record == nullptr || !allowed(record, call)) {
        return fmi2Error;
    }
    return refuse(record, "%s: %s.", fmi2Rule(call).name, reason);
}

namespace {

// The phases that may ask for a status, and the one kind each query answers.
Fmi2Instance* statusQuery(fmi2Component c, Fmi2Call call, fmi2StatusKind kind,
                          fmi2StatusKind answered, const void* value) {
    Fmi2Instance* record = fmi2Record(c);
    if (record == nullptr || !allowed(record, call)) {
        return nullptr;
    }
    const char* const function = fmi2Rule(call).name;
    if (kind != answered) {
        refuse(record, "%s: the status kind %d is not one this function answers.", function,
               static_cast<int>(kind));
        return nullptr;
    }
    if (value == nullptr) {
        refuse(record, "%s: no place for the value.", function);
        return nullptr;
    }
    return record;
}

fmi2Status discarded(const Fmi2Instance* record, Fmi2Call call, const char* reason) {
    log(record, fmi2Discard, logStatusDiscard, "%s: %s.", fmi2Rule(call).name, reason);
    return fmi2Discard;
}

}  // namespace

fmi2Status getStatus(fmi2Component c, fmi2StatusKind kind, fmi2Status* value) {
    const Fmi2Instance* record = statusQuery(c, Fmi2Call::getStatus, kind, fmi2DoStepStatus, value);
    return record == nullptr ? fmi2Error
                        : discarded(record, Fmi2Call::getStatus, "no step runs asynchronously");
}

fmi2Status getRealStatus(fmi2Component c, fmi2StatusKind kind, fmi2Real* value) {
    const Fmi2Instance* record =
        statusQuery(c, Fmi2Call::getRealStatus, kind, fmi2LastSuccessfulTime, value);
    if (record == nullptr) {
        return fmi2Error;
    }
    *value = record->fmu.core.time;
    return fmi2OK;
}

// No status kind has an integer value: whatever the kind, discarded.
fmi2Status getIntegerStatus(fmi2Component c, fmi2StatusKind /*kind*/, fmi2Integer* /*value*/) {
    Fmi2Instance* record = fmi2Record(c);
    if (record == nullptr || !allowed(record, Fmi2Call::getIntegerStatus)) {
        return fmi2Error;
    }
    return discarded(record, Fmi2Call::getIntegerStatus, "no status kind has an integer value");
}

fmi2Status getBooleanStatus(fmi2Component c, fmi2StatusKind kind, fmi2Boolean* value) {
    const Fmi2Instance* record =
        statusQuery(c, Fmi2Call::getBooleanStatus, kind, fmi2Terminated, value);
    if (record == nullptr) {
        return fmi2Error;
    }
    *value = fmi2False;  // the slave never asks to end the simulation
    return fmi2OK;
}

fmi2Status getStringStatus(fmi2Component c, fmi2StatusKind kind, fmi2String* value) {
    const Fmi2Instance* record =
        statusQuery(c, Fmi2Call::getStringStatus, kind, fmi2PendingStatus, value);
    return record == nullptr ? fmi2Error
                        : discarded(record, Fmi2Call::getStringStatus, "no step is pending");
}

}  // namespace quaystone::fmi2
