// The vessel's FMI 2.0 state machine: the experiment, initialisation,
// termination and steps of 0.1 s, and the status queries of a slave whose
// every step completes before fmi2DoStep returns.
#include <cmath>

#include "fmi/common/clock.h"
#include "fmi/vessel2/vessel2_adapter.h"
#include "vessel_table.h"

namespace quaystone::vessel2 {
namespace {

// Why initialisation refuses the parameters, as one message.
fmi2Status refusedParameters(const VesselInstance* record, const char* function,
                             VesselProblem problem) {
    const std::uint32_t vr = problem.reference;
    const char* const name = vessel::variableNames[vr];
    if (problem.status == VesselStatus::invalidParameter) {
        return refuse(record, "%s: %s (value reference %u) is %.17g, but must be %s.", function,
                      name, vr, record->vessel.reals[vr],
                      vessel::validTexts[static_cast<int>(vessel::parameterValid[vr])]);
    }
    return refuse(record,
                  "%s: the parameters give a constant beyond the range of doubles (at %s, "
                  "value reference %u).",
                  function, name, vr);
}

}  // namespace

double clockOf(const VesselInstance* record) {
    return record->startTime + vesselTime(&record->vessel);
}

// No error control to tune: the tolerance changes nothing.
fmi2Status setupExperiment(fmi2Component c, fmi2Real startTime, fmi2Boolean stopTimeDefined,
                           fmi2Real stopTime) {
    VesselInstance* record = recordOf(c);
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
    record->startTime = startTime;
    record->stopTimeDefined = defined;
    record->stopTime = defined ? stopTime : 0.0;
    log(record, fmi2OK, logCalls, "fmi2SetupExperiment: start %.17g, %s %.17g.", startTime,
        defined ? "stop" : "no stop time, not", stopTime);
    return fmi2OK;
}

fmi2Status enterInitializationMode(fmi2Component c) {
    VesselInstance* record = recordOf(c);
    if (record == nullptr || !allowed(record, Fmi2Call::enterInitializationMode)) {
        return fmi2Error;
    }
    enter(record, Fmi2Phase::initializationMode);
    record->previewCurrent = false;
    log(record, fmi2OK, logCalls, "fmi2EnterInitializationMode: now in initializationMode.");
    return fmi2OK;
}

// Initialisation reads the parameters, the seed and the inputs as written;
// refused parameters change nothing and leave the instance in
// initializationMode, where the master may write others.
fmi2Status exitInitializationMode(fmi2Component c) {
    VesselInstance* record = recordOf(c);
    if (record == nullptr || !allowed(record, Fmi2Call::exitInitializationMode)) {
        return fmi2Error;
    }
    const VesselProblem problem = vesselInitialise(&record->vessel);
    if (problem.status != VesselStatus::ok) {
        return refusedParameters(record, "fmi2ExitInitializationMode", problem);
    }
    enter(record, Fmi2Phase::stepComplete);
    log(record, fmi2OK, logCalls, "fmi2ExitInitializationMode: the clock at %.17g.",
        clockOf(record));
    return fmi2OK;
}

fmi2Status terminate(fmi2Component c) {
    VesselInstance* record = recordOf(c);
    if (record == nullptr || !allowed(record, Fmi2Call::terminate)) {
        return fmi2Error;
    }
    enter(record, Fmi2Phase::terminated);
    log(record, fmi2OK, logCalls, "fmi2Terminate: now terminated at %.17g.", clockOf(record));
    return fmi2OK;
}

// The longest communication step one call takes: a day of vessel steps, so
// that no step size can keep a call from returning.
constexpr double longestStep = 86400.0;

// A communication step is a whole number of the vessel's steps of 0.1 s from
// the clock, each within the clock's tolerance, no longer than a day, ending
// no later than the stop time; the inputs hold over all of it. Anything else
// is refused and changes nothing.
fmi2Status doStep(fmi2Component c, fmi2Real currentCommunicationPoint,
                  fmi2Real communicationStepSize) {
    VesselInstance* record = recordOf(c);
    if (record == nullptr || !allowed(record, Fmi2Call::doStep)) {
        return fmi2Error;
    }
    const double point = currentCommunicationPoint;
    const double h = communicationStepSize;
    const double clock = clockOf(record);
    // NaN and the infinities fail the comparisons.
    const double count = std::round(h / vessel::step);
    if (!(h <= longestStep) || !(count >= 1.0) ||
        !(std::fabs(h - count * vessel::step) <= clockTolerance(clock))) {
        return refuse(record,
                      "fmi2DoStep: the step size %.17g is not a whole number of the vessel's "
                      "steps of %g s (at most %g s).",
                      h, vessel::step, longestStep);
    }
    if (!onClock(point, clock)) {
        return refuse(record,
                      "fmi2DoStep: the communication point %.17g is not the clock %.17g; "
                      "steps follow one another from the clock.",
                      point, clock);
    }
    const auto steps = static_cast<std::uint64_t>(count);
    const double end =
        record->startTime + static_cast<double>(record->vessel.state.steps + steps) * vessel::step;
    if (record->stopTimeDefined && end - record->stopTime > clockTolerance(record->stopTime)) {
        return refuse(record,
                      "fmi2DoStep: the step from %.17g would end at %.17g, past the stop time "
                      "%.17g.",
                      point, end, record->stopTime);
    }
    for (std::uint64_t k = 0; k < steps; ++k) {
        vesselStep(&record->vessel);
    }
    log(record, fmi2OK, logCalls, "fmi2DoStep: from %.17g by %.17g, the clock at %.17g.", point, h,
        clockOf(record));
    return fmi2OK;
}

fmi2Status unsupported(fmi2Component c, Fmi2Call call, const char* reason) {
    VesselInstance* record = recordOf(c);
    if (record == nullptr || !allowed(record, call)) {
        return fmi2Error;
    }
    return refuse(record, "%s: %s.", fmi2Rule(call).name, reason);
}

namespace {

// The phases that may ask for a status, and the one kind each query answers.
VesselInstance* statusQuery(fmi2Component c, Fmi2Call call, fmi2StatusKind kind,
                            fmi2StatusKind answered, const void* value) {
    VesselInstance* record = recordOf(c);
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

fmi2Status discarded(const VesselInstance* record, Fmi2Call call, const char* reason) {
    log(record, fmi2Discard, logStatusDiscard, "%s: %s.", fmi2Rule(call).name, reason);
    return fmi2Discard;
}

}  // namespace

fmi2Status getStatus(fmi2Component c, fmi2StatusKind kind, fmi2Status* value) {
    const VesselInstance* record =
        statusQuery(c, Fmi2Call::getStatus, kind, fmi2DoStepStatus, value);
    return record == nullptr ? fmi2Error
                             : discarded(record, Fmi2Call::getStatus, "no step runs asynchronously");
}

fmi2Status getRealStatus(fmi2Component c, fmi2StatusKind kind, fmi2Real* value) {
    const VesselInstance* record =
        statusQuery(c, Fmi2Call::getRealStatus, kind, fmi2LastSuccessfulTime, value);
    if (record == nullptr) {
        return fmi2Error;
    }
    *value = clockOf(record);
    return fmi2OK;
}

// No status kind has an integer value: whatever the kind, discarded.
fmi2Status getIntegerStatus(fmi2Component c, fmi2StatusKind /*kind*/, fmi2Integer* /*value*/) {
    VesselInstance* record = recordOf(c);
    if (record == nullptr || !allowed(record, Fmi2Call::getIntegerStatus)) {
        return fmi2Error;
    }
    return discarded(record, Fmi2Call::getIntegerStatus, "no status kind has an integer value");
}

fmi2Status getBooleanStatus(fmi2Component c, fmi2StatusKind kind, fmi2Boolean* value) {
    const VesselInstance* record =
        statusQuery(c, Fmi2Call::getBooleanStatus, kind, fmi2Terminated, value);
    if (record == nullptr) {
        return fmi2Error;
    }
    *value = fmi2False;  // the vessel never asks to end the simulation
    return fmi2OK;
}

fmi2Status getStringStatus(fmi2Component c, fmi2StatusKind kind, fmi2String* value) {
    const VesselInstance* record =
        statusQuery(c, Fmi2Call::getStringStatus, kind, fmi2PendingStatus, value);
    return record == nullptr ? fmi2Error
                             : discarded(record, Fmi2Call::getStringStatus, "no step is pending");
}

}  // namespace quaystone::vessel2
