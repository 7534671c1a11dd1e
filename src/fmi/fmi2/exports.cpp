// The 34 exported FMI 2.0 co-simulation functions, each one line onto the
// FMI 2.0 adapter (fmi2_adapter.h) or the shared slave logic.
#include <cstddef>

#include "fmi/fmi2/fmi2_adapter.h"

#ifdef _WIN32
#define QUAYSTONE_EXPORT extern "C" __declspec(dllexport)
#else
#define QUAYSTONE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// ---- identity, instantiation, logging

QUAYSTONE_EXPORT const char* fmi2GetTypesPlatform() {
    return "default";
}

QUAYSTONE_EXPORT const char* fmi2GetVersion() {
    return "2.0";
}

// visible does not matter to a slave without a user interface.
QUAYSTONE_EXPORT fmi2Component fmi2Instantiate(fmi2String instanceName, fmi2Type fmuType,
                                               fmi2String fmuGUID,
                                               fmi2String fmuResourceLocation,
                                               const fmi2CallbackFunctions* functions,
                                               fmi2Boolean /*visible*/, fmi2Boolean loggingOn) {
    return fmi2InstantiateSlave(instanceName, fmuType, fmuGUID, fmuResourceLocation, functions,
                                loggingOn);
}

QUAYSTONE_EXPORT void fmi2FreeInstance(fmi2Component c) {
    fmi2FreeSlave(c);
}

QUAYSTONE_EXPORT fmi2Status fmi2SetDebugLogging(fmi2Component c, fmi2Boolean loggingOn,
                                                std::size_t nCategories,
                                                const fmi2String categories[]) {
    return fmi2DebugLogging(c, loggingOn, nCategories, categories);
}

// ---- simulation control

// No error control to tune: the tolerance changes nothing.
QUAYSTONE_EXPORT fmi2Status fmi2SetupExperiment(fmi2Component c, fmi2Boolean /*toleranceDefined*/,
                                                fmi2Real /*tolerance*/, fmi2Real startTime,
                                                fmi2Boolean stopTimeDefined, fmi2Real stopTime) {
    return fmi2Setup(c, startTime, stopTimeDefined, stopTime);
}

QUAYSTONE_EXPORT fmi2Status fmi2EnterInitializationMode(fmi2Component c) {
    return fmi2EnterInitialization(c);
}

QUAYSTONE_EXPORT fmi2Status fmi2ExitInitializationMode(fmi2Component c) {
    return fmi2ExitInitialization(c);
}

QUAYSTONE_EXPORT fmi2Status fmi2Terminate(fmi2Component c) {
    return fmi2TerminateSlave(c);
}

QUAYSTONE_EXPORT fmi2Status fmi2Reset(fmi2Component c) {
    return fmi2ResetSlave(c);
}

// Nothing is buffered for a restore, so the promise not to go back changes
// nothing.
QUAYSTONE_EXPORT fmi2Status fmi2DoStep(fmi2Component c, fmi2Real currentCommunicationPoint,
                                       fmi2Real communicationStepSize,
                                       fmi2Boolean /*noSetFMUStatePriorToCurrentPoint*/) {
    return fmi2Step(c, currentCommunicationPoint, communicationStepSize);
}

QUAYSTONE_EXPORT fmi2Status fmi2CancelStep(fmi2Component c) {
    return fmi2Unsupported(c, "fmi2CancelStep", 0u, "");
}

// ---- variable access

QUAYSTONE_EXPORT fmi2Status fmi2GetReal(fmi2Component c, const fmi2ValueReference vr[],
                                        std::size_t nvr, fmi2Real value[]) {
    return fmi2GetReals(c, vr, nvr, value);
}

QUAYSTONE_EXPORT fmi2Status fmi2GetInteger(fmi2Component c, const fmi2ValueReference /*vr*/[],
                                           std::size_t nvr, fmi2Integer /*value*/[]) {
    return fmi2NoValues(c, "fmi2GetInteger", false, nvr);
}

QUAYSTONE_EXPORT fmi2Status fmi2GetBoolean(fmi2Component c, const fmi2ValueReference /*vr*/[],
                                           std::size_t nvr, fmi2Boolean /*value*/[]) {
    return fmi2NoValues(c, "fmi2GetBoolean", false, nvr);
}

QUAYSTONE_EXPORT fmi2Status fmi2GetString(fmi2Component c, const fmi2ValueReference /*vr*/[],
                                          std::size_t nvr, fmi2String /*value*/[]) {
    return fmi2NoValues(c, "fmi2GetString", false, nvr);
}

QUAYSTONE_EXPORT fmi2Status fmi2SetReal(fmi2Component c, const fmi2ValueReference vr[],
                                        std::size_t nvr, const fmi2Real value[]) {
    return fmi2SetReals(c, vr, nvr, value);
}

QUAYSTONE_EXPORT fmi2Status fmi2SetInteger(fmi2Component c, const fmi2ValueReference /*vr*/[],
                                           std::size_t nvr, const fmi2Integer /*value*/[]) {
    return fmi2NoValues(c, "fmi2SetInteger", true, nvr);
}

QUAYSTONE_EXPORT fmi2Status fmi2SetBoolean(fmi2Component c, const fmi2ValueReference /*vr*/[],
                                           std::size_t nvr, const fmi2Boolean /*value*/[]) {
    return fmi2NoValues(c, "fmi2SetBoolean", true, nvr);
}

QUAYSTONE_EXPORT fmi2Status fmi2SetString(fmi2Component c, const fmi2ValueReference /*vr*/[],
                                          std::size_t nvr, const fmi2String /*value*/[]) {
    return fmi2NoValues(c, "fmi2SetString", true, nvr);
}

// ---- FMU states

QUAYSTONE_EXPORT fmi2Status fmi2GetFMUstate(fmi2Component c, fmi2FMUstate* FMUstate) {
    return fmi2GetState(c, FMUstate);
}

QUAYSTONE_EXPORT fmi2Status fmi2SetFMUstate(fmi2Component c, fmi2FMUstate FMUstate) {
    return fmi2SetState(c, FMUstate);
}

QUAYSTONE_EXPORT fmi2Status fmi2FreeFMUstate(fmi2Component c, fmi2FMUstate* FMUstate) {
    return fmi2FreeState(c, FMUstate);
}

QUAYSTONE_EXPORT fmi2Status fmi2SerializedFMUstateSize(fmi2Component c, fmi2FMUstate FMUstate,
                                                       std::size_t* size) {
    return fmi2StateSize(c, FMUstate, size);
}

QUAYSTONE_EXPORT fmi2Status fmi2SerializeFMUstate(fmi2Component c, fmi2FMUstate FMUstate,
                                                  fmi2Byte serializedState[], std::size_t size) {
    return fmi2SerializeState(c, FMUstate, serializedState, size);
}

QUAYSTONE_EXPORT fmi2Status fmi2DeSerializeFMUstate(fmi2Component c,
                                                    const fmi2Byte serializedState[],
                                                    std::size_t size, fmi2FMUstate* FMUstate) {
    return fmi2DeserializeState(c, serializedState, size, FMUstate);
}

// ---- what the slave does not provide

QUAYSTONE_EXPORT fmi2Status fmi2GetDirectionalDerivative(
    fmi2Component c, const fmi2ValueReference /*vUnknown_ref*/[], std::size_t /*nUnknown*/,
    const fmi2ValueReference /*vKnown_ref*/[], std::size_t /*nKnown*/,
    const fmi2Real /*dvKnown*/[], fmi2Real /*dvUnknown*/[]) {
    return fmi2Unsupported(c, "fmi2GetDirectionalDerivative", fmi2Im | fmi2Sc | fmi2Te | fmi2Er,
                           "directional derivatives are not provided");
}

QUAYSTONE_EXPORT fmi2Status fmi2SetRealInputDerivatives(fmi2Component c,
                                                        const fmi2ValueReference /*vr*/[],
                                                        std::size_t /*nvr*/,
                                                        const fmi2Integer /*order*/[],
                                                        const fmi2Real /*value*/[]) {
    return fmi2Unsupported(c, "fmi2SetRealInputDerivatives", fmi2In | fmi2Im | fmi2Sc,
                           "inputs are held over a step, not interpolated");
}

QUAYSTONE_EXPORT fmi2Status fmi2GetRealOutputDerivatives(fmi2Component c,
                                                         const fmi2ValueReference /*vr*/[],
                                                         std::size_t /*nvr*/,
                                                         const fmi2Integer /*order*/[],
                                                         fmi2Real /*value*/[]) {
    return fmi2Unsupported(c, "fmi2GetRealOutputDerivatives", fmi2Sc | fmi2Te | fmi2Er,
                           "output derivatives are not provided");
}

// ---- status queries: every step completes before fmi2DoStep returns

QUAYSTONE_EXPORT fmi2Status fmi2GetStatus(fmi2Component c, const fmi2StatusKind s,
                                          fmi2Status* value) {
    return fmi2StepStatus(c, s, value);
}

QUAYSTONE_EXPORT fmi2Status fmi2GetRealStatus(fmi2Component c, const fmi2StatusKind s,
                                              fmi2Real* value) {
    return fmi2RealStatus(c, s, value);
}

QUAYSTONE_EXPORT fmi2Status fmi2GetIntegerStatus(fmi2Component c, const fmi2StatusKind s,
                                                 fmi2Integer* value) {
    return fmi2IntegerStatus(c, s, value);
}

QUAYSTONE_EXPORT fmi2Status fmi2GetBooleanStatus(fmi2Component c, const fmi2StatusKind s,
                                                 fmi2Boolean* value) {
    return fmi2BooleanStatus(c, s, value);
}

QUAYSTONE_EXPORT fmi2Status fmi2GetStringStatus(fmi2Component c, const fmi2StatusKind s,
                                                fmi2String* value) {
    return fmi2StringStatus(c, s, value);
}
