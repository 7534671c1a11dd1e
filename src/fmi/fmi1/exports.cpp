// The 25 exported FMI 1.0 co-simulation functions, each forwarding to the
// shared slave logic (slave/slave.h) or the FMI 1.0 adapter; this file alone
// decides the status codes a master sees.
#include <cstddef>

#include "fmi/common/export.h"
#include "fmi/fmi1/fmi1_adapter.h"

namespace a = quaystone::fmi1;

// ---- identity, instantiation and release

QUAYSTONE_EXPORT const char* Quaystone_fmiGetTypesPlatform() {
    return "standard32";
}

QUAYSTONE_EXPORT const char* Quaystone_fmiGetVersion() {
    return "1.0";
}

// mimeType, timeout, visible, interactive and loggingOn do not matter to an
// instance that runs in the master's thread and logs only its own failures.
QUAYSTONE_EXPORT fmiComponent Quaystone_fmiInstantiateSlave(
    fmiString instanceName, fmiString fmuGUID, fmiString fmuLocation, fmiString /*mimeType*/,
    fmiReal /*timeout*/, fmiBoolean /*visible*/, fmiBoolean /*interactive*/,
    fmiCallbackFunctions functions, fmiBoolean /*loggingOn*/) {
    return a::instantiate(instanceName, fmuGUID, fmuLocation, &functions);
}

QUAYSTONE_EXPORT void Quaystone_fmiFreeSlaveInstance(fmiComponent c) {
    instanceFree(a::slaveOf(c));
}

QUAYSTONE_EXPORT fmiStatus Quaystone_fmiSetDebugLogging(fmiComponent /*c*/,
                                                        fmiBoolean /*loggingOn*/) {
    return fmiOK;
}

// ---- simulation control

QUAYSTONE_EXPORT fmiStatus Quaystone_fmiInitializeSlave(fmiComponent c, fmiReal tStart,
                                                        fmiBoolean StopTimeDefined,
                                                        fmiReal tStop) {
    // Only fmiTrue defines a stop time; any other byte leaves none.
    return a::status(
        instanceInitialize(a::slaveOf(c), tStart, StopTimeDefined == fmiTrue, tStop));
}

QUAYSTONE_EXPORT fmiStatus Quaystone_fmiResetSlave(fmiComponent c) {
    return a::status(instanceReset(a::slaveOf(c)));
}

// Every step completes before it returns, so newStep changes nothing.
QUAYSTONE_EXPORT fmiStatus Quaystone_fmiDoStep(fmiComponent c, fmiReal currentCommunicationPoint,
                                               fmiReal communicationStepSize,
                                               fmiBoolean /*newStep*/) {
    return a::status(
        instanceDoStep(a::slaveOf(c), currentCommunicationPoint, communicationStepSize));
}

QUAYSTONE_EXPORT fmiStatus Quaystone_fmiTerminateSlave(fmiComponent c) {
    return a::status(instanceTerminate(a::slaveOf(c)));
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
    return a::status(instanceGetReal(a::slaveOf(c), vr, nvr, value));
}

QUAYSTONE_EXPORT fmiStatus Quaystone_fmiGetInteger(fmiComponent c, const fmiValueReference vr[],
                                                   std::size_t nvr, fmiInteger value[]) {
    return a::status(instanceGetInteger(a::slaveOf(c), vr, nvr, value));
}

QUAYSTONE_EXPORT fmiStatus Quaystone_fmiGetBoolean(fmiComponent c, const fmiValueReference vr[],
                                                   std::size_t nvr, fmiBoolean value[]) {
    return a::status(instanceGetBoolean(a::slaveOf(c), vr, nvr, value));
}

// The model has no string variables: only a request for none succeeds.
QUAYSTONE_EXPORT fmiStatus Quaystone_fmiGetString(fmiComponent c,
                                                  const fmiValueReference /*vr*/[],
                                                  std::size_t nvr, fmiString /*value*/[]) {
    return a::status(instanceNoValues(a::slaveOf(c), nvr));
}

QUAYSTONE_EXPORT fmiStatus Quaystone_fmiSetReal(fmiComponent c, const fmiValueReference vr[],
                                                std::size_t nvr, const fmiReal value[]) {
    return a::status(instanceSetReal(a::slaveOf(c), vr, nvr, value));
}

QUAYSTONE_EXPORT fmiStatus Quaystone_fmiSetInteger(fmiComponent c, const fmiValueReference vr[],
                                                   std::size_t nvr, const fmiInteger value[]) {
    return a::status(instanceSetInteger(a::slaveOf(c), vr, nvr, value));
}

QUAYSTONE_EXPORT fmiStatus Quaystone_fmiSetBoolean(fmiComponent c, const fmiValueReference vr[],
                                                   std::size_t nvr, const fmiBoolean value[]) {
    return a::status(instanceSetBoolean(a::slaveOf(c), vr, nvr, value));
}

QUAYSTONE_EXPORT fmiStatus Quaystone_fmiSetString(fmiComponent c,
                                                  const fmiValueReference /*vr*/[],
                                                  std::size_t nvr,
                                                  const fmiString /*value*/[]) {
    return a::status(instanceNoValues(a::slaveOf(c), nvr));
}
