// The 34 exported FMI 2.0 co-simulation functions of the vessel, each one line
// onto the vessel's adapter (vessel2_adapter.h).
#include <cstddef>

#include "fmi/common/export.h"
#include "fmi/vessel2/vessel2_adapter.h"

namespace a = quaystone::vessel2;
using quaystone::Fmi2Call;

namespace {
// Written without a final full stop, because a::unsupported puts the function's name before the
// reason and a full stop after it.
constexpr const char* noStates = "the vessel does not save FMU states (canGetAndSetFMUstate is false)";
}  // namespace

// ---- identity, instantiation, logging

QUAYSTONE_EXPORT const char* fmi2GetTypesPlatform() {
    // The standard's name for the unmodified type definitions of fmi2TypesPlatform.h; an importer
    // compares it with its own.
    return "default";
}

QUAYSTONE_EXPORT const char* fmi2GetVersion() {
    // The FMI version, not that of the vessel model.
    return "2.0";
}

// The vessel reads no resources and shows no user interface.
QUAYSTONE_EXPORT fmi2Component fmi2Instantiate(fmi2String instanceName, fmi2Type fmuType,
                                               fmi2String fmuGUID,
                                               fmi2String /*fmuResourceLocation*/,
                                               const fmi2CallbackFunctions* functions,
                                               fmi2Boolean /*visible*/, fmi2Boolean loggingOn) {
    // The two unused arguments end here, so a wrong resource location goes unnoticed and is no
    // cause for refusal.
    return a::instantiate(instanceName, fmuType, fmuGUID, functions, loggingOn);
}

QUAYSTONE_EXPORT void fmi2FreeInstance(fmi2Component c) {
    a::freeInstance(c);
}

QUAYSTONE_EXPORT fmi2Status fmi2SetDebugLogging(fmi2Component c, fmi2Boolean loggingOn,
                                                std::size_t nCategories,
                                                const fmi2String categories[]) {
    // The category list is passed on unread; checking it is left to the adapter.
    return a::setDebugLogging(c, loggingOn, nCategories, categories);
}

// ---- simulation control

QUAYSTONE_EXPORT fmi2Status fmi2SetupExperiment(fmi2Component c, fmi2Boolean /*toleranceDefined*/,
                                                fmi2Real /*tolerance*/, fmi2Real startTime,
                                                fmi2Boolean stopTimeDefined, fmi2Real stopTime) {
    // The tolerance is dropped, as the vessel takes fixed steps. A start time that is not finite
    // is refused, and so is such a stop time if stopTimeDefined is set; otherwise the stop time is
    // stored as 0 and doStep does not look at it.
    return a::setupExperiment(c, startTime, stopTimeDefined, stopTime);
}

QUAYSTONE_EXPORT fmi2Status fmi2EnterInitializationMode(fmi2Component c) {
    // Also marks the output preview as out of date, so the first get of an output in this mode
    // computes it from the values written up to then.
    return a::enterInitializationMode(c);
}

QUAYSTONE_EXPORT fmi2Status fmi2ExitInitializationMode(fmi2Component c) {
    // This is where the vessel itself is initialised. If the parameters are refused, the instance
    // stays in initialization mode, and the master can correct them and call again.
    return a::exitInitializationMode(c);
}

QUAYSTONE_EXPORT fmi2Status fmi2Terminate(fmi2Component c) {
    // The values are not cleared; the call only moves the instance to the terminated state and
    // logs the clock.
    return a::terminate(c);
}

QUAYSTONE_EXPORT fmi2Status fmi2Reset(fmi2Component c) {
    return a::reset(c);
}

QUAYSTONE_EXPORT fmi2Status fmi2DoStep(fmi2Component c, fmi2Real currentCommunicationPoint,
                                       fmi2Real communicationStepSize,
                                       fmi2Boolean /*noSetFMUStatePriorToCurrentPoint*/) {
    // The last argument tells a slave when it may discard saved states, and the vessel has none. A
    // step size of 0.5 s runs five vessel steps of 0.1 s, provided that the point given is the
    // vessel's clock and the end is not past a defined stop time.
    return a::doStep(c, currentCommunicationPoint, communicationStepSize);
}

QUAYSTONE_EXPORT fmi2Status fmi2CancelStep(fmi2Component c) {
    // No step is ever left running for this to cancel, so the answer is an error in whatever state
    // the call comes.
    return a::unsupported(c, Fmi2Call::cancelStep, "");
}

// ---- variable access

QUAYSTONE_EXPORT fmi2Status fmi2GetReal(fmi2Component c, const fmi2ValueReference vr[],
                                        std::size_t nvr, fmi2Real value[]) {
    // During initialization mode this can run a trial initialisation to obtain outputs, so it may
    // fail because of parameters the list does not name.
    return a::getReal(c, vr, nvr, value);
}

QUAYSTONE_EXPORT fmi2Status fmi2GetInteger(fmi2Component c, const fmi2ValueReference vr[],
                                           std::size_t nvr, fmi2Integer value[]) {
    // The seed is the one Integer variable; any other reference is refused.
    return a::getInteger(c, vr, nvr, value);
}

QUAYSTONE_EXPORT fmi2Status fmi2GetBoolean(fmi2Component c, const fmi2ValueReference vr[],
                                           std::size_t nvr, fmi2Boolean value[]) {
    // The one Boolean variable is controlOnEstimate.
    return a::getBoolean(c, vr, nvr, value);
}

QUAYSTONE_EXPORT fmi2Status fmi2GetString(fmi2Component c, const fmi2ValueReference /*vr*/[],
                                          std::size_t nvr, fmi2String /*value*/[]) {
    // Only the length of the list counts: zero gives fmi2OK where the state allows the call,
    // anything else an error. The value array is never written.
    return a::noStrings(c, Fmi2Call::getString, nvr);
}

QUAYSTONE_EXPORT fmi2Status fmi2SetReal(fmi2Component c, const fmi2ValueReference vr[],
                                        std::size_t nvr, const fmi2Real value[]) {
    // The one set that can end in the error state: a NaN or an infinity in the list moves the
    // instance there, while a wrong reference is just refused.
    return a::setReal(c, vr, nvr, value);
}

QUAYSTONE_EXPORT fmi2Status fmi2SetInteger(fmi2Component c, const fmi2ValueReference vr[],
                                           std::size_t nvr, const fmi2Integer value[]) {
    // The seed counts as a parameter, so it can no longer be set once initialisation has ended.
    return a::setInteger(c, vr, nvr, value);
}

QUAYSTONE_EXPORT fmi2Status fmi2SetBoolean(fmi2Component c, const fmi2ValueReference vr[],
                                           std::size_t nvr, const fmi2Boolean value[]) {
    // Unlike the seed, controlOnEstimate counts as an input and can be changed between steps.
    return a::setBoolean(c, vr, nvr, value);
}

QUAYSTONE_EXPORT fmi2Status fmi2SetString(fmi2Component c, const fmi2ValueReference /*vr*/[],
                                          std::size_t nvr, const fmi2String /*value*/[]) {
    // Shares the rule of fmi2GetString: an empty list passes, any other is refused.
    return a::noStrings(c, Fmi2Call::setString, nvr);
}

// ---- FMU states: not provided

QUAYSTONE_EXPORT fmi2Status fmi2GetFMUstate(fmi2Component c, fmi2FMUstate* /*FMUstate*/) {
    // The Fmi2Call has to match the exported function, because both the state rule and the name in
    // the message are looked up from it. The pointer to the state is not touched.
    return a::unsupported(c, Fmi2Call::getFMUstate, noStates);
}

QUAYSTONE_EXPORT fmi2Status fmi2SetFMUstate(fmi2Component c, fmi2FMUstate /*FMUstate*/) {
    // The state is ignored, so the vessel carries on from where it is.
    return a::unsupported(c, Fmi2Call::setFMUstate, noStates);
}

QUAYSTONE_EXPORT fmi2Status fmi2FreeFMUstate(fmi2Component c, fmi2FMUstate* /*FMUstate*/) {
    // Refused even for a null state, since the argument is not looked at.
    return a::unsupported(c, Fmi2Call::freeFMUstate, noStates);
}

QUAYSTONE_EXPORT fmi2Status fmi2SerializedFMUstateSize(fmi2Component c, fmi2FMUstate /*FMUstate*/,
                                                       std::size_t* /*size*/) {
    // The size is not written, so the master must not use it after the error.
    return a::unsupported(c, Fmi2Call::serializedFMUstateSize, noStates);
}

QUAYSTONE_EXPORT fmi2Status fmi2SerializeFMUstate(fmi2Component c, fmi2FMUstate /*FMUstate*/,
                                                  fmi2Byte /*serializedState*/[],
                                                  std::size_t /*size*/) {
    // Nothing is written to the buffer.
    return a::unsupported(c, Fmi2Call::serializeFMUstate, noStates);
}

QUAYSTONE_EXPORT fmi2Status fmi2DeSerializeFMUstate(fmi2Component c,
                                                    const fmi2Byte /*serializedState*/[],
                                                    std::size_t /*size*/,
                                                    fmi2FMUstate* /*FMUstate*/) {
    // The bytes are not read and no state is handed back.
    return a::unsupported(c, Fmi2Call::deSerializeFMUstate, noStates);
}

// ---- derivatives: not provided

QUAYSTONE_EXPORT fmi2Status fmi2GetDirectionalDerivative(
    fmi2Component c, const fmi2ValueReference /*vUnknown_ref*/[], std::size_t /*nUnknown*/,
    const fmi2ValueReference /*vKnown_ref*/[], std::size_t /*nKnown*/,
    const fmi2Real /*dvKnown*/[], fmi2Real /*dvUnknown*/[]) {
    // The result array stays unwritten.
    return a::unsupported(c, Fmi2Call::getDirectionalDerivative,
                          "directional derivatives are not provided");
}

QUAYSTONE_EXPORT fmi2Status fmi2SetRealInputDerivatives(fmi2Component c,
                                                        const fmi2ValueReference /*vr*/[],
                                                        std::size_t /*nvr*/,
                                                        const fmi2Integer /*order*/[],
                                                        const fmi2Real /*value*/[]) {
    // An input set before a step keeps its value through all the vessel steps of that call, so a
    // derivative would have no effect to describe.
    return a::unsupported(c, Fmi2Call::setRealInputDerivatives,
                          "inputs are held over a step, not interpolated");
}

QUAYSTONE_EXPORT fmi2Status fmi2GetRealOutputDerivatives(fmi2Component c,
                                                         const fmi2ValueReference /*vr*/[],
                                                         std::size_t /*nvr*/,
                                                         const fmi2Integer /*order*/[],
                                                         fmi2Real /*value*/[]) {
    // A master that wants to extrapolate outputs has to do it from the values it reads at its
    // communication points.
    return a::unsupported(c, Fmi2Call::getRealOutputDerivatives,
                          "output derivatives are not provided");
}

// ---- status queries: every step completes before fmi2DoStep returns

QUAYSTONE_EXPORT fmi2Status fmi2GetStatus(fmi2Component c, const fmi2StatusKind s,
                                          fmi2Status* value) {
    // For fmi2DoStepStatus the answer is fmi2Discard and the value is left unwritten; another kind
    // or a null pointer gives fmi2Error.
    return a::getStatus(c, s, value);
}

QUAYSTONE_EXPORT fmi2Status fmi2GetRealStatus(fmi2Component c, const fmi2StatusKind s,
                                              fmi2Real* value) {
    // Answers fmi2LastSuccessfulTime with the clock, which is the start time plus the time the
    // vessel has run.
    return a::getRealStatus(c, s, value);
}

QUAYSTONE_EXPORT fmi2Status fmi2GetIntegerStatus(fmi2Component c, const fmi2StatusKind s,
                                                 fmi2Integer* value) {
    // Kind and pointer are ignored by the adapter, so even a null pointer gives fmi2Discard where
    // the state allows the query.
    return a::getIntegerStatus(c, s, value);
}

QUAYSTONE_EXPORT fmi2Status fmi2GetBooleanStatus(fmi2Component c, const fmi2StatusKind s,
                                                 fmi2Boolean* value) {
    // Answers fmi2Terminated, and the value is always fmi2False.
    return a::getBooleanStatus(c, s, value);
}

QUAYSTONE_EXPORT fmi2Status fmi2GetStringStatus(fmi2Component c, const fmi2StatusKind s,
                                                fmi2String* value) {
    // Answers fmi2PendingStatus with fmi2Discard; no string is handed out, so there is none whose
    // lifetime the master must watch.
    return a::getStringStatus(c, s, value);
}
