// The FMI 2.0 co-simulation adapter of the vessel (src/vessel/): its record
// and the functions behind the exported ones (exports.cpp), by concern:
// instantiation and release (instantiate.cpp), simulation control and the
// status queries (control.cpp), variable access (access.cpp) and messages
// (logging.cpp). It follows the FMI 2.0 state machine of the standard's table
// (fmi/fmi2/calls.h, the table the observer's FMI 2.0 adapter checks too):
// a call its state does not allow answers fmi2Error, logs the call and the
// state under logStatusError and changes nothing. So does a call with a bad
// argument; only a set of a value that is not finite puts the instance into
// the error state, from which fmi2Reset leads out.
//
// The vessel steps 0.1 s at a time (vessel::step): a communication step is a
// whole number of them, with the inputs held; a step of another size, or from
// another point than the clock, is refused. Its clock is the start time plus
// the steps taken times 0.1 s, so it never drifts from the points a master
// counts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fmi/common/call_rules.h"
#include "fmi/fmi2/calls.h"
#include "fmi/fmi2/fmi2_types.h"
#include "vessel/vessel.h"

namespace quaystone::vessel2 {

// The log categories of the vessel's model description, as bits.
enum Category : std::uint32_t {
    logStatusError = 1u << 0,
    logStatusDiscard = 1u << 1,
    logCalls = 1u << 2,
    logAll = logStatusError | logStatusDiscard | logCalls,
};

// The record behind a component, allocated whole at instantiation through the
// master's allocateMemory; nothing is allocated afterwards.
struct VesselInstance {
    VesselRecord vessel;   // what the master writes, and the run
    // What initialisation would give on what is written now, for the gets in
    // initialisation mode; current until the next write.
    VesselRecord preview;
    VesselProblem previewProblem;
    bool previewCurrent;
    std::uint32_t phase;   // an Fmi2Phase
    std::uint32_t logCategories;
    double startTime;
    bool stopTimeDefined;
    double stopTime;
    char* instanceName;    // the master's, copied
    fmi2CallbackLogger logger;
    fmi2CallbackFreeMemory freeMemory;
    fmi2ComponentEnvironment environment;
};

inline VesselInstance* recordOf(fmi2Component c) {
    return static_cast<VesselInstance*>(c);
}

inline Fmi2Phase phaseOf(const VesselInstance* record) {
    return static_cast<Fmi2Phase>(record->phase);
}

inline void enter(VesselInstance* record, Fmi2Phase phase) {
    record->phase = static_cast<std::uint32_t>(phase);
}

// The clock: the start time and the steps taken since initialisation.
double clockOf(const VesselInstance* record);

// ---- instantiate.cpp

// Null on any failure, with the reason logged (under logStatusError, with the
// master's componentEnvironment) where a logger is given: a null callback
// record or logger, a missing name, a model-exchange request, any GUID but
// the description's, a null memory function, a refused allocation.
fmi2Component instantiate(fmi2String instanceName, fmi2Type fmuType, fmi2String fmuGUID,
                          const fmi2CallbackFunctions* functions, fmi2Boolean loggingOn);
void freeInstance(fmi2Component c);
// Back to right after instantiation: every variable at its start value.
fmi2Status reset(fmi2Component c);

// ---- control.cpp

fmi2Status setupExperiment(fmi2Component c, fmi2Real startTime, fmi2Boolean stopTimeDefined,
                           fmi2Real stopTime);
fmi2Status enterInitializationMode(fmi2Component c);
fmi2Status exitInitializationMode(fmi2Component c);
fmi2Status terminate(fmi2Component c);
fmi2Status doStep(fmi2Component c, fmi2Real currentCommunicationPoint,
                  fmi2Real communicationStepSize);
// What the vessel does not provide (FMU states, derivatives): fmi2Error with
// the reason, in the states the call's row allows.
fmi2Status unsupported(fmi2Component c, Fmi2Call call, const char* reason);
fmi2Status getStatus(fmi2Component c, fmi2StatusKind kind, fmi2Status* value);
fmi2Status getRealStatus(fmi2Component c, fmi2StatusKind kind, fmi2Real* value);
fmi2Status getIntegerStatus(fmi2Component c, fmi2StatusKind kind, fmi2Integer* value);
fmi2Status getBooleanStatus(fmi2Component c, fmi2StatusKind kind, fmi2Boolean* value);
fmi2Status getStringStatus(fmi2Component c, fmi2StatusKind kind, fmi2String* value);

// ---- access.cpp

fmi2Status getReal(fmi2Component c, const fmi2ValueReference vr[], std::size_t nvr,
                   fmi2Real value[]);
fmi2Status setReal(fmi2Component c, const fmi2ValueReference vr[], std::size_t nvr,
                   const fmi2Real value[]);
fmi2Status getInteger(fmi2Component c, const fmi2ValueReference vr[], std::size_t nvr,
                      fmi2Integer value[]);
fmi2Status setInteger(fmi2Component c, const fmi2ValueReference vr[], std::size_t nvr,
                      const fmi2Integer value[]);
fmi2Status getBoolean(fmi2Component c, const fmi2ValueReference vr[], std::size_t nvr,
                      fmi2Boolean value[]);
fmi2Status setBoolean(fmi2Component c, const fmi2ValueReference vr[], std::size_t nvr,
                      const fmi2Boolean value[]);
// String access: the vessel has no string variables.
fmi2Status noStrings(fmi2Component c, Fmi2Call call, std::size_t nvr);

// ---- logging.cpp

fmi2Status setDebugLogging(fmi2Component c, fmi2Boolean loggingOn, std::size_t nCategories,
                           const fmi2String categories[]);
// Formats the message into a buffer of its own and hands it to the master's
// logger as the argument of "%s", when the category is on.
void log(const VesselInstance* record, fmi2Status status, Category category, const char* format,
         ...) __attribute__((format(printf, 4, 5)));
// fmi2Error, logged under logStatusError.
fmi2Status refuse(const VesselInstance* record, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
const char* phaseName(Fmi2Phase phase);
// The call's row allows the instance's state (one bit test); otherwise false,
// with "<function> is not allowed in the state <state>." logged.
bool allowed(const VesselInstance* record, Fmi2Call call);

}  // namespace quaystone::vessel2
