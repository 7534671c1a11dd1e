// The 34 exported FMI 2.0 co-simulation functions, each one line onto the
// FMI 2.0 adapter (fmi2_adapter.h), whose functions bear the same names in
// the namespace quaystone::fmi2.
#include <cstddef>

#include "fmi/common/export.h"
#include "fmi/fmi2/fmi2_adapter.h"

namespace a = quaystone::fmi2;
using quaystone::Fmi2Call;

// ---- identity, instantiation, logging

QUAYSTONE_EXPORT const char* fmi2GetTypesPlatform() {
    // The name matches the typedefs in fmi2_types.h: double for reals, int for integers and
    // booleans, unsigned int for value references. If one of those typedefs changes, this answer
    // has to change with it. The string is a literal, so the master neither copies nor frees it.
    return "default";
}

// Needs no component, so a master can ask for the version before it instantiates anything.
QUAYSTONE_EXPORT const char* fmi2GetVersion() {
    return "2.0";
}

// visible does not matter to a slave without a user interface.
QUAYSTONE_EXPORT fmi2Component fmi2Instantiate(fmi2String instanceName, fmi2Type fmuType,
                                               fmi2String fmuGUID,
                                               fmi2String fmuResourceLocation,
                                               const fmi2CallbackFunctions* functions,
                                               fmi2Boolean /*visible*/, fmi2Boolean loggingOn) {
    // The result is the address of an Fmi2Instance record, or null with the reason logged where a
    // logger was given. loggingOn decides only whether logCalls starts switched on; the two status
    // categories start on either way.
    return a::instantiate(instanceName, fmuType, fmuGUID, fmuResourceLocation, functions,
                                loggingOn);
}

// A null component is ignored. There is no phase check on this path, so an instance can be
// released from whatever phase it is in, the error phase included. The component must not be used
// afterwards.
QUAYSTONE_EXPORT void fmi2FreeInstance(fmi2Component c) {
    a::freeInstance(c);
}

// With nCategories 0 the switch applies to all categories and the array is not read, so it may be
// null. With a list, only the named categories change and the others keep their setting.
QUAYSTONE_EXPORT fmi2Status fmi2SetDebugLogging(fmi2Component c, fmi2Boolean loggingOn,
                                                std::size_t nCategories,
                                                const fmi2String categories[]) {
    return a::setDebugLogging(c, loggingOn, nCategories, categories);
}

// ---- simulation control

// No error control to tune: the tolerance changes nothing.
QUAYSTONE_EXPORT fmi2Status fmi2SetupExperiment(fmi2Component c, fmi2Boolean /*toleranceDefined*/,
                                                fmi2Real /*tolerance*/, fmi2Real startTime,
                                                fmi2Boolean stopTimeDefined, fmi2Real stopTime) {
    // stopTime carries a meaning only when stopTimeDefined is true, so the flag travels with it
    // rather than being folded into a special time value.
    return a::setupExperiment(c, startTime, stopTimeDefined, stopTime);
}

// As with the other calls on an instance, the adapter checks the phase, so a call out of order
// answers fmi2Error and leaves the phase as it was.
QUAYSTONE_EXPORT fmi2Status fmi2EnterInitializationMode(fmi2Component c) {
    return a::enterInitializationMode(c);
}

// Takes no values of its own: whatever the master set during initialization already sits in the
// instance behind c.
QUAYSTONE_EXPORT fmi2Status fmi2ExitInitializationMode(fmi2Component c) {
    return a::exitInitializationMode(c);
}

// Ends the simulation but does not release the record; the master still owes a call of
// fmi2FreeInstance.
QUAYSTONE_EXPORT fmi2Status fmi2Terminate(fmi2Component c) {
    return a::terminate(c);
}

// One of the two ways out of the error phase, the other being fmi2SetFMUstate. The component stays
// the same, so the master goes on with the pointer it has.
QUAYSTONE_EXPORT fmi2Status fmi2Reset(fmi2Component c) {
    return a::reset(c);
}

// Nothing is buffered for a restore, so the promise not to go back changes
// nothing.
QUAYSTONE_EXPORT fmi2Status fmi2DoStep(fmi2Component c, fmi2Real currentCommunicationPoint,
                                       fmi2Real communicationStepSize,
                                       fmi2Boolean /*noSetFMUStatePriorToCurrentPoint*/) {
    // The step runs to its end inside this call. A call refused for its phase or arguments leaves
    // the instance usable, while a step that fails after it began, such as one past the stop time,
    // puts it into the error phase.
    return a::doStep(c, currentCommunicationPoint, communicationStepSize);
}

QUAYSTONE_EXPORT fmi2Status fmi2CancelStep(fmi2Component c) {
    // Since fmi2DoStep returns only when its step is complete, no step is left running that could
    // be cancelled. The component is still handed on so that the phase is checked and the refusal
    // reaches its logger.
    return a::unsupported(c, Fmi2Call::cancelStep, "");
}

// ---- variable access

QUAYSTONE_EXPORT fmi2Status fmi2GetReal(fmi2Component c, const fmi2ValueReference vr[],
                                        std::size_t nvr, fmi2Real value[]) {
    // The arrays run in parallel: value[i] belongs to vr[i], for i below nvr.
    return a::getReal(c, vr, nvr, value);
}

QUAYSTONE_EXPORT fmi2Status fmi2GetInteger(fmi2Component c, const fmi2ValueReference /*vr*/[],
                                           std::size_t nvr, fmi2Integer /*value*/[]) {
    // The model has no integer variables, so only the count is handed on and neither array is
    // touched. The Fmi2Call value tells the shared noValues which function to name and which row
    // of the table of calls to check.
    return a::noValues(c, Fmi2Call::getInteger, nvr);
}

QUAYSTONE_EXPORT fmi2Status fmi2GetBoolean(fmi2Component c, const fmi2ValueReference /*vr*/[],
                                           std::size_t nvr, fmi2Boolean /*value*/[]) {
    // Handled as fmi2GetInteger is, under its own row of the table of calls; value keeps what the
    // master had in it.
    return a::noValues(c, Fmi2Call::getBoolean, nvr);
}

QUAYSTONE_EXPORT fmi2Status fmi2GetString(fmi2Component c, const fmi2ValueReference /*vr*/[],
                                          std::size_t nvr, fmi2String /*value*/[]) {
    // No string is handed out, so there is no lifetime of a returned pointer to look after.
    return a::noValues(c, Fmi2Call::getString, nvr);
}

QUAYSTONE_EXPORT fmi2Status fmi2SetReal(fmi2Component c, const fmi2ValueReference vr[],
                                        std::size_t nvr, const fmi2Real value[]) {
    // A value that is not finite puts the instance into the error phase, unlike a bad argument,
    // which is refused without a change of phase.
    return a::setReal(c, vr, nvr, value);
}

QUAYSTONE_EXPORT fmi2Status fmi2SetInteger(fmi2Component c, const fmi2ValueReference /*vr*/[],
                                           std::size_t nvr, const fmi2Integer /*value*/[]) {
    // Setters and getters of the absent types share noValues; the distinct Fmi2Call keeps their
    // phase rules and messages apart.
    return a::noValues(c, Fmi2Call::setInteger, nvr);
}

QUAYSTONE_EXPORT fmi2Status fmi2SetBoolean(fmi2Component c, const fmi2ValueReference /*vr*/[],
                                           std::size_t nvr, const fmi2Boolean /*value*/[]) {
    return a::noValues(c, Fmi2Call::setBoolean, nvr);
}

QUAYSTONE_EXPORT fmi2Status fmi2SetString(fmi2Component c, const fmi2ValueReference /*vr*/[],
                                          std::size_t nvr, const fmi2String /*value*/[]) {
    return a::noValues(c, Fmi2Call::setString, nvr);
}

// ---- FMU states

QUAYSTONE_EXPORT fmi2Status fmi2GetFMUstate(fmi2Component c, fmi2FMUstate* FMUstate) {
    // Passes the address of the master's handle, since the adapter has to store the state there.
    return a::getFMUstate(c, FMUstate);
}

// Takes the handle itself, not its address, as the master keeps the state and may restore it
// again. This call can also lead out of the error phase.
QUAYSTONE_EXPORT fmi2Status fmi2SetFMUstate(fmi2Component c, fmi2FMUstate FMUstate) {
    return a::setFMUstate(c, FMUstate);
}

QUAYSTONE_EXPORT fmi2Status fmi2FreeFMUstate(fmi2Component c, fmi2FMUstate* FMUstate) {
    // The address is passed, as in fmi2GetFMUstate, so the adapter can reach the master's handle
    // as well as the state behind it.
    return a::freeFMUstate(c, FMUstate);
}

QUAYSTONE_EXPORT fmi2Status fmi2SerializedFMUstateSize(fmi2Component c, fmi2FMUstate FMUstate,
                                                       std::size_t* size) {
    // Comes before fmi2SerializeFMUstate: the master sizes its byte buffer by the answer.
    return a::serializedFMUstateSize(c, FMUstate, size);
}

QUAYSTONE_EXPORT fmi2Status fmi2SerializeFMUstate(fmi2Component c, fmi2FMUstate FMUstate,
                                                  fmi2Byte serializedState[], std::size_t size) {
    // size is the length in bytes of the master's buffer; the bytes go into memory the master
    // owns.
    return a::serializeFMUstate(c, FMUstate, serializedState, size);
}

QUAYSTONE_EXPORT fmi2Status fmi2DeSerializeFMUstate(fmi2Component c,
                                                    const fmi2Byte serializedState[],
                                                    std::size_t size, fmi2FMUstate* FMUstate) {
    // Yields a state that belongs to the instance c. Together with fmi2SerializeFMUstate this is
    // the way to carry a state from one instance to another, as a foreign handle is refused.
    return a::deSerializeFMUstate(c, serializedState, size, FMUstate);
}

// ---- what the slave does not provide

QUAYSTONE_EXPORT fmi2Status fmi2GetDirectionalDerivative(
    fmi2Component c, const fmi2ValueReference /*vUnknown_ref*/[], std::size_t /*nUnknown*/,
    const fmi2ValueReference /*vKnown_ref*/[], std::size_t /*nKnown*/,
    const fmi2Real /*dvKnown*/[], fmi2Real /*dvUnknown*/[]) {
    // The text becomes the reason in the logged refusal, and the status is fmi2Error. None of the
    // arrays is read or written.
    return a::unsupported(c, Fmi2Call::getDirectionalDerivative,
                          "directional derivatives are not provided");
}

QUAYSTONE_EXPORT fmi2Status fmi2SetRealInputDerivatives(fmi2Component c,
                                                        const fmi2ValueReference /*vr*/[],
                                                        std::size_t /*nvr*/,
                                                        const fmi2Integer /*order*/[],
                                                        const fmi2Real /*value*/[]) {
    // An input set to 2.0 before a step from 1.0 to 1.5 stays 2.0 all through it, so a derivative
    // would have nothing to act on.
    return a::unsupported(c, Fmi2Call::setRealInputDerivatives,
                          "inputs are held over a step, not interpolated");
}

QUAYSTONE_EXPORT fmi2Status fmi2GetRealOutputDerivatives(fmi2Component c,
                                                         const fmi2ValueReference /*vr*/[],
                                                         std::size_t /*nvr*/,
                                                         const fmi2Integer /*order*/[],
                                                         fmi2Real /*value*/[]) {
    return a::unsupported(c, Fmi2Call::getRealOutputDerivatives,
                          "output derivatives are not provided");
}

// ---- status queries: every step completes before fmi2DoStep returns

QUAYSTONE_EXPORT fmi2Status fmi2GetStatus(fmi2Component c, const fmi2StatusKind s,
                                          fmi2Status* value) {
    // fmi2StatusKind has int as its fixed type, so s can hold a number outside the enumerators;
    // the adapter checks it before it answers.
    return a::getStatus(c, s, value);
}

QUAYSTONE_EXPORT fmi2Status fmi2GetRealStatus(fmi2Component c, const fmi2StatusKind s,
                                              fmi2Real* value) {
    return a::getRealStatus(c, s, value);
}

QUAYSTONE_EXPORT fmi2Status fmi2GetIntegerStatus(fmi2Component c, const fmi2StatusKind s,
                                                 fmi2Integer* value) {
    // None of the four status kinds has an integer value in FMI 2.0; the function is exported
    // because a master may look up the full set of names.
    return a::getIntegerStatus(c, s, value);
}

QUAYSTONE_EXPORT fmi2Status fmi2GetBooleanStatus(fmi2Component c, const fmi2StatusKind s,
                                                 fmi2Boolean* value) {
    return a::getBooleanStatus(c, s, value);
}

QUAYSTONE_EXPORT fmi2Status fmi2GetStringStatus(fmi2Component c, const fmi2StatusKind s,
                                                fmi2String* value) {
    return a::getStringStatus(c, s, value);
}
