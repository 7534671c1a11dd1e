// The FMI 2.0 adapter behind the exported functions (exports.cpp): its
// record, the log categories and the functions that do more than forward, by
// concern: instantiation (instantiate.cpp), simulation control and status
// queries (control.cpp), variable access (access.cpp), FMU states
// (state.cpp), messages (logging.cpp); on top of what FMI 2.0 and 3.0 share
// (fmi/common/fmu_instance.h).
//
// Every call on an instance first checks its row of the table of calls
// (calls.h); a call its phase does not allow answers fmi2Error, logs the call
// and the phase under logStatusError and changes nothing, the phase included.
// So does a call with a bad argument. Only a step that fails after it began
// (past the stop time, a clock that no longer moves) and a set of a value that
// is not finite put the instance into the error phase (faultEndsRun), from
// which fmi2Reset or fmi2SetFMUstate lead out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "fmi/common/fmu_instance.h"
#include "fmi/fmi2/calls.h"
#include "fmi/fmi2/fmi2_types.h"

namespace quaystone {

// The log categories of the model description, as bits.
enum Fmi2Category : std::uint32_t {
    logStatusError = 1u << 0,
    logStatusDiscard = 1u << 1,
    logCalls = 1u << 2,
    logAll = logStatusError | logStatusDiscard | logCalls,
};

// The record behind an FMI 2.0 component: what FMI 2.0 and 3.0 share first
// (so the component is a SlaveInstance too), then the master's logger.
struct Fmi2Instance {
    FmuInstance fmu;  // fmu.phase is an Fmi2Phase
    fmi2CallbackLogger logger;
    fmi2ComponentEnvironment environment;
    std::uint32_t logCategories;
};
static_assert(std::is_standard_layout<Fmi2Instance>::value, "the core starts the record");
static_assert(sizeof(Fmi2Instance) >= snapshotOwnerSize, "no two live records share a tag");

inline Fmi2Instance* fmi2Record(fmi2Component c) {
    return static_cast<Fmi2Instance*>(c);
}

inline Fmi2Phase fmi2PhaseOf(const Fmi2Instance* record) {
    return static_cast<Fmi2Phase>(record->fmu.phase);
}

namespace fmi2 {

// ---- instantiate.cpp

// Null on any failure, with the reason logged (under logStatusError, with the
// master's componentEnvironment): a null callback record or logger (nothing
// can be logged), a missing name, a model-exchange request, any GUID but the
// description's, a null memory function, a refused allocation.
fmi2Component instantiate(fmi2String instanceName, fmi2Type fmuType, fmi2String fmuGUID,
                          fmi2String fmuResourceLocation, const fmi2CallbackFunctions* functions,
                          fmi2Boolean loggingOn);
// The native path, ending in a separator, of a file: URI (percent-decoded;
// with or without an authority, "localhost" being none), allocated through the
// instance's host services; null for another scheme, a null or empty
// location, or a refused allocation.
char* resourcePathOf(SlaveInstance* instance, const char* uri);
void freeInstance(fmi2Component c);

// ---- control.cpp

fmi2Status setupExperiment(fmi2Component c, fmi2Real startTime, fmi2Boolean stopTimeDefined,
                           fmi2Real stopTime);
fmi2Status enterInitializationMode(fmi2Component c);
fmi2Status exitInitializationMode(fmi2Component c);
fmi2Status terminate(fmi2Component c);
fmi2Status reset(fmi2Component c);
fmi2Status doStep(fmi2Component c, fmi2Real currentCommunicationPoint,
                  fmi2Real communicationStepSize);
// What the slave does not provide (derivatives, cancelling a step): fmi2Error
// with the reason, in the phases the call's row allows.
fmi2Status unsupported(fmi2Component c, Fmi2Call call, const char* reason);
// The five status queries; kind is checked against the one each may answer.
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
// Integer, boolean and string access: the model has no such variables.
fmi2Status noValues(fmi2Component c, Fmi2Call call, std::size_t nvr);

// ---- state.cpp

fmi2Status getFMUstate(fmi2Component c, fmi2FMUstate* state);
fmi2Status setFMUstate(fmi2Component c, fmi2FMUstate state);
fmi2Status freeFMUstate(fmi2Component c, fmi2FMUstate* state);
fmi2Status serializedFMUstateSize(fmi2Component c, fmi2FMUstate state, std::size_t* size);
fmi2Status serializeFMUstate(fmi2Component c, fmi2FMUstate state, fmi2Byte bytes[],
                             std::size_t size);
fmi2Status deSerializeFMUstate(fmi2Component c, const fmi2Byte bytes[], std::size_t size,
                               fmi2FMUstate* state);

// ---- logging.cpp

fmi2Status setDebugLogging(fmi2Component c, fmi2Boolean loggingOn, std::size_t nCategories,
                           const fmi2String categories[]);
const char* phaseName(Fmi2Phase phase);
// Whether a message of the category would reach the master: a logger, and
// the category on. Checked before a message whose arguments cost something
// on a common path (a step), so that logging off costs one test.
inline bool logs(const Fmi2Instance* record, Fmi2Category category) {
    return record->logger != nullptr && (record->logCategories & category) != 0;
}
// Formats the message into a buffer of its own and hands it to the master's
// logger as the argument of "%s", when the category is on.
void log(const Fmi2Instance* record, fmi2Status status, Fmi2Category category, const char* format,
         ...) __attribute__((format(printf, 4, 5)));
// fmi2Error, logged under logStatusError.
fmi2Status refuse(const Fmi2Instance* record, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// The call refused for its phase: "<function> is not allowed in the state
// <phase>." logged; false.
bool refusedInPhase(const Fmi2Instance* record, Fmi2Call call);
// The call's row allows the instance's phase (one bit test); otherwise false,
// with the refusal logged.
inline bool allowed(const Fmi2Instance* record, Fmi2Call call) {
    return callAllowed(fmi2Rule(call), record->fmu.phase) || refusedInPhase(record, call);
}
// A fault of the shared logic, as FMI 2.0 answers it: its message under
// logStatusError ("<function>: <reason>."), fmi2Error, and the error phase when
// the fault ends the run (faultEndsRun).
fmi2Status failed(Fmi2Instance* record, Fmi2Call call, SlaveFault fault);

}  // namespace fmi2
}  // namespace quaystone
