// The 25 exported FMI 1.0 co-simulation functions. Each forwards to the fmi
// layer; this file alone decides the status codes a master sees.
#include <cstddef>

#include "fmi/fmi_types.h"
#include "fmi/slave_api.h"

#ifdef _WIN32
#define QUAYSTONE_EXPORT extern "C" __declspec(dllexport)
#else
#define QUAYSTONE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

fmiStatus statusOf(bool succeeded) {
    return succeeded ? fmiOK : fmiError;
}

SlaveInstance* instanceOf(fmiComponent c) {
    return static_cast<SlaveInstance*>(c);
}

}  // namespace

// ---- identity, instantiation and release

QUAYSTONE_EXPORT const char* Quaystone_fmiGetTypesPlatform() {
    return instanceTypesPlatform();
}

QUAYSTONE_EXPORT const char* Quaystone_fmiGetVersion() {
    return instanceVersion();
}

// mimeType, timeout, visible, interactive and loggingOn do not matter to an
// instance that runs in the master's thread and logs only its own failures.
QUAYSTONE_EXPORT fmiComponent Quaystone_fmiInstantiateSlave(
    fmiString instanceName, fmiString fmuGUID, fmiString fmuLocation, fmiString /*mimeType*/,
    fmiReal /*timeout*/, fmiBoolean /*visible*/, fmiBoolean /*interactive*/,
    fmiCallbackFunctions functions, fmiBoolean /*loggingOn*/) {
    return instanceCreate(instanceName, fmuGUID, fmuLocation, &functions);
}

QUAYSTONE_EXPORT void Quaystone_fmiFreeSlaveInstance(fmiComponent c) {
    instanceFree(instanceOf(c));
}

QUAYSTONE_EXPORT fmiStatus Quaystone_fmiSetDebugLogging(fmiComponent /*c*/,
                                                        fmiBoolean /*loggingOn*/) {
    return fmiOK;
}

// ---- simulation control

QUAYSTONE_EXPORT fmiStatus Quaystone_fmiInitializeSlave(fmiComponent c, fmiReal tStart,
                                                        fmiBoolean StopTimeDefined,
                                                        fmiReal tStop) {
    return statusOf(instanceInitialize(instanceOf(c), tStart, StopTimeDefined, tStop));
}

QUAYSTONE_EXPORT fmiStatus Quaystone_fmiResetSlave(fmiComponent c) {
    return statusOf(instanceReset(instanceOf(c)));
}

// Every step completes before it returns, so newStep changes nothing.
QUAYSTONE_EXPORT fmiStatus Quaystone_fmiDoStep(fmiComponent c, fmiReal currentCommunicationPoint,
                                               fmiReal communicationStepSize,
                                               fmiBoolean /*newStep*/) {
    return statusOf(
        instanceDoStep(instanceOf(c), currentCommunicationPoint, communicationStepSize));
}

QUAYSTONE_EXPORT fmiStatus Quaystone_fmiTerminateSlave(fmiComponent c) {
    return statusOf(instanceTerminate(instanceOf(c)));
}

// ---- what this slave does not support: fixed codes, out-arguments untouched.
// Nothing runs asynchronously, so there is nothing to cancel or to query.

QUAYSTONE_EXPORT fmiStatus Quaystone_fmiCancelStep(fmiComponent /*c*/) {
    return fmiError;
}

QUAYSTONE_EXPORT fmiStatus Quaystone_fmiGetStatus(fmiComponent /*c*/, const fmiStatusKind /*s*/,
                                                  fmiStatus* /*value*/) {
    return fmiOK;
}

QUAYSTONE_EXPORT fmiStatus Quaystone_fmiGetRealStatus(fmiComponent /*c*/,
                                                      const fmiStatusKind /*s*/,
                                                      fmiReal* /*value*/) {
    return fmiOK;
}

QUAYSTONE_EXPORT fmiStatus Quaystone_fmiGetIntegerStatus(fmiComponent /*c*/,
                                                         const fmiStatusKind /*s*/,
                                                         fmiInteger* /*value*/) {
    return fmiOK;
}

QUAYSTONE_EXPORT fmiStatus Quaystone_fmiGetBooleanStatus(fmiComponent /*c*/,
                                                         const fmiStatusKind /*s*/,
                                                         fmiBoolean* /*value*/) {
    return fmiOK;
}

QUAYSTONE_EXPORT fmiStatus Quaystone_fmiGetStringStatus(fmiComponent /*c*/,
                                                        const fmiStatusKind /*s*/,
                                                        fmiString* /*value*/) {
    return fmiDiscard;
}

QUAYSTONE_EXPORT fmiStatus Quaystone_fmiGetRealOutputDerivatives(
    fmiComponent /*c*/, const fmiValueReference /*vr*/[], std::size_t /*nvr*/,
    const fmiInteger /*order*/[], fmiReal /*value*/[]) {
    return fmiError;
}

QUAYSTONE_EXPORT fmiStatus Quaystone_fmiSetRealInputDerivatives(
    fmiComponent /*c*/, const fmiValueReference /*vr*/[], std::size_t /*nvr*/,
    const fmiInteger /*order*/[], const fmiReal /*value*/[]) {
    return fmiError;
}

// ---- variable access

QUAYSTONE_EXPORT fmiStatus Quaystone_fmiGetReal(fmiComponent c, const fmiValueReference vr[],
                                                std::size_t nvr, fmiReal value[]) {
    return statusOf(instanceGetReal(instanceOf(c), vr, nvr, value));
}

QUAYSTONE_EXPORT fmiStatus Quaystone_fmiGetInteger(fmiComponent c, const fmiValueReference vr[],
                                                   std::size_t nvr, fmiInteger value[]) {
    return statusOf(instanceGetInteger(instanceOf(c), vr, nvr, value));
}

QUAYSTONE_EXPORT fmiStatus Quaystone_fmiGetBoolean(fmiComponent c, const fmiValueReference vr[],
                                                   std::size_t nvr, fmiBoolean value[]) {
    return statusOf(instanceGetBoolean(instanceOf(c), vr, nvr, value));
}

// The model has no string variables: only a request for none succeeds.
QUAYSTONE_EXPORT fmiStatus Quaystone_fmiGetString(fmiComponent c,
                                                  const fmiValueReference /*vr*/[],
                                                  std::size_t nvr, fmiString /*value*/[]) {
    return statusOf(instanceNoValues(instanceOf(c), nvr));
}

QUAYSTONE_EXPORT fmiStatus Quaystone_fmiSetReal(fmiComponent c, const fmiValueReference vr[],
                                                std::size_t nvr, const fmiReal value[]) {
    return statusOf(instanceSetReal(instanceOf(c), vr, nvr, value));
}

QUAYSTONE_EXPORT fmiStatus Quaystone_fmiSetInteger(fmiComponent c, const fmiValueReference vr[],
                                                   std::size_t nvr, const fmiInteger value[]) {
    return statusOf(instanceSetInteger(instanceOf(c), vr, nvr, value));
}

QUAYSTONE_EXPORT fmiStatus Quaystone_fmiSetBoolean(fmiComponent c, const fmiValueReference vr[],
                                                   std::size_t nvr, const fmiBoolean value[]) {
    return statusOf(instanceSetBoolean(instanceOf(c), vr, nvr, value));
}

QUAYSTONE_EXPORT fmiStatus Quaystone_fmiSetString(fmiComponent c,
                                                  const fmiValueReference /*vr*/[],
                                                  std::size_t nvr,
                                                  const fmiString /*value*/[]) {
    return statusOf(instanceNoValues(instanceOf(c), nvr));
}
