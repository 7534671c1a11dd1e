// The FMI 2.0 adapter behind the exported functions (exports.cpp): the
// co-simulation state machine, the log categories, the identity checks and
// the FMU-state functions, on top of the shared slave logic (slave/slave.h,
// slave/snapshot.h).
//
// Every call first checks that the instance's state allows it; a call it
// does not allow answers fmi2Error, logs the call and the state under
// logStatusError and changes nothing, the state included. So does a call
// with a bad argument. Only a step that fails after it began (past the stop
// time, a clock that no longer moves) puts the instance into the error
// state, from which fmi2Reset or fmi2SetFMUstate lead out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "fmi/fmi2/fmi2_types.h"
#include "slave/slave.h"
#include "slave/snapshot.h"

// The states of the standard's co-simulation state machine that a
// synchronous slave which never discards a step can be in.
enum class Fmi2Phase : std::uint32_t {
    instantiated,
    initializationMode,
    stepComplete,
    terminated,
    error,
    count
};

// The log categories of the model description, as bits.
enum Fmi2Category : std::uint32_t {
    logStatusError = 1u << 0,
    logStatusDiscard = 1u << 1,
    logCalls = 1u << 2,
    logAll = logStatusError | logStatusDiscard | logCalls,
};

// The record behind an FMI 2.0 component. The core comes first, so the
// component is a SlaveInstance too; the preview answers gets in
// initialisation mode (slave.h, instancePreviewInitialize).
struct Fmi2Instance {
    SlaveInstance core;
    SlaveInstance preview;
    fmi2CallbackLogger logger;
    fmi2ComponentEnvironment environment;
    SlaveMode mode;  // mode.phase is an Fmi2Phase
    SnapshotTable snapshots;
    std::uint32_t logCategories;
    bool previewCurrent;  // the preview holds what is written now
};
static_assert(std::is_standard_layout<Fmi2Instance>::value, "the core starts the record");
static_assert(sizeof(Fmi2Instance) >= snapshotOwnerSize, "no two live records share a tag");

inline Fmi2Instance* fmi2Instance(fmi2Component c) {
    return static_cast<Fmi2Instance*>(c);
}

// ---- instantiate.cpp

// Null on any failure, with the reason logged (under logStatusError, with the
// master's componentEnvironment): a null callback record or logger (nothing
// can be logged), a missing name, a model-exchange request, any GUID but the
// description's, a null memory function, a refused allocation.
fmi2Component fmi2InstantiateSlave(fmi2String instanceName, fmi2Type fmuType, fmi2String fmuGUID,
                                   fmi2String fmuResourceLocation,
                                   const fmi2CallbackFunctions* functions, fmi2Boolean loggingOn);
// The native path, ending in a separator, of a file: URI (percent-decoded;
// with or without an authority, "localhost" being none), allocated through the
// instance's host services; null for another scheme, a null or empty
// location, or a refused allocation.
char* resourcePathOf(SlaveInstance* instance, const char* uri);
void fmi2FreeSlave(fmi2Component c);

// ---- adapter.cpp: one function per exported call that does more than forward

fmi2Status fmi2DebugLogging(fmi2Component c, fmi2Boolean loggingOn, std::size_t nCategories,
                            const fmi2String categories[]);
fmi2Status fmi2Setup(fmi2Component c, fmi2Real startTime, fmi2Boolean stopTimeDefined,
                     fmi2Real stopTime);
fmi2Status fmi2EnterInitialization(fmi2Component c);
fmi2Status fmi2ExitInitialization(fmi2Component c);
fmi2Status fmi2TerminateSlave(fmi2Component c);
fmi2Status fmi2ResetSlave(fmi2Component c);
fmi2Status fmi2Step(fmi2Component c, fmi2Real currentCommunicationPoint,
                    fmi2Real communicationStepSize);

fmi2Status fmi2GetReals(fmi2Component c, const fmi2ValueReference vr[], std::size_t nvr,
                        fmi2Real value[]);
fmi2Status fmi2SetReals(fmi2Component c, const fmi2ValueReference vr[], std::size_t nvr,
                        const fmi2Real value[]);
// Integer, boolean and string access: the model has no such variables.
fmi2Status fmi2NoValues(fmi2Component c, const char* function, bool set, std::size_t nvr);

fmi2Status fmi2GetState(fmi2Component c, fmi2FMUstate* state);
fmi2Status fmi2SetState(fmi2Component c, fmi2FMUstate state);
fmi2Status fmi2FreeState(fmi2Component c, fmi2FMUstate* state);
fmi2Status fmi2StateSize(fmi2Component c, fmi2FMUstate state, std::size_t* size);
fmi2Status fmi2SerializeState(fmi2Component c, fmi2FMUstate state, fmi2Byte bytes[],
                              std::size_t size);
fmi2Status fmi2DeserializeState(fmi2Component c, const fmi2Byte bytes[], std::size_t size,
                                fmi2FMUstate* state);

// What the slave does not provide (derivatives, cancelling a step): fmi2Error
// with the reason, in the states that allow the call at all.
fmi2Status fmi2Unsupported(fmi2Component c, const char* function, unsigned states,
                           const char* reason);
// The five status queries; kind is checked against the one each may answer.
fmi2Status fmi2StepStatus(fmi2Component c, fmi2StatusKind kind, fmi2Status* value);
fmi2Status fmi2RealStatus(fmi2Component c, fmi2StatusKind kind, fmi2Real* value);
fmi2Status fmi2IntegerStatus(fmi2Component c, fmi2StatusKind kind, fmi2Integer* value);
fmi2Status fmi2BooleanStatus(fmi2Component c, fmi2StatusKind kind, fmi2Boolean* value);
fmi2Status fmi2StringStatus(fmi2Component c, fmi2StatusKind kind, fmi2String* value);

// The states as bits, for fmi2Unsupported.
inline constexpr unsigned fmi2In = 1u << static_cast<unsigned>(Fmi2Phase::instantiated);
inline constexpr unsigned fmi2Im = 1u << static_cast<unsigned>(Fmi2Phase::initializationMode);
inline constexpr unsigned fmi2Sc = 1u << static_cast<unsigned>(Fmi2Phase::stepComplete);
inline constexpr unsigned fmi2Te = 1u << static_cast<unsigned>(Fmi2Phase::terminated);
inline constexpr unsigned fmi2Er = 1u << static_cast<unsigned>(Fmi2Phase::error);
inline constexpr unsigned fmi2Any = fmi2In | fmi2Im | fmi2Sc | fmi2Te | fmi2Er;

// ---- log.cpp

const char* phaseName(Fmi2Phase phase);
inline Fmi2Phase phaseOf(const Fmi2Instance* r) {
    return static_cast<Fmi2Phase>(r->mode.phase);
}
// Formats the message into a buffer of its own and hands it to the master's
// logger as the argument of "%s", when the category is on.
void fmi2Log(const Fmi2Instance* r, fmi2Status status, Fmi2Category category,
             const char* format, ...) __attribute__((format(printf, 4, 5)));
// fmi2Error, logged under logStatusError.
fmi2Status fmi2Refuse(const Fmi2Instance* r, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// fmi2Error with "<function> is not allowed in the state <state>." unless the
// state is one of states.
bool fmi2Allowed(const Fmi2Instance* r, const char* function, unsigned states);
// The reason a shared call failed, as a message.
const char* faultText(SlaveFault fault);
