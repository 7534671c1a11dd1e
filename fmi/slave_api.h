// The fmi layer behind the exported functions. exports.cpp forwards every
// Quaystone_ function to one of these and turns their results into status
// codes; they never see an fmiStatus themselves.
//
// A null instance is refused (false) by every function that would read or
// write it; instanceFree(nullptr) does nothing.
#pragma once

#include <cstddef>

#include "fmi/fmi_types.h"

struct SlaveInstance;

// ---- identity, instantiation and release (instantiate.cpp)
const char* instanceTypesPlatform();
const char* instanceVersion();
// Null on any failure; the reason goes to the master's logger.
SlaveInstance* instanceCreate(fmiString instanceName, fmiString fmuGUID, fmiString fmuLocation,
                              const fmiCallbackFunctions* functions);
void instanceFree(SlaveInstance* instance);
// The resource directory of an fmuLocation URI as a Windows path ending in a
// backslash, allocated through the instance's allocateMemory; null when the
// location is null or empty, or the allocation fails.
char* locationToPath(SlaveInstance* instance, const char* location);

// ---- simulation control (control.cpp)
bool instanceInitialize(SlaveInstance* instance, double tStart, fmiBoolean stopTimeDefined,
                        double tStop);
bool instanceReset(SlaveInstance* instance);
bool instanceDoStep(SlaveInstance* instance, double communicationPoint, double stepSize);
bool instanceTerminate(SlaveInstance* instance);

// ---- variable access (access.cpp): false refuses the whole call, before any
// element is read or written
bool instanceGetReal(SlaveInstance* instance, const fmiValueReference* vr, std::size_t nvr,
                     fmiReal* value);
bool instanceGetInteger(SlaveInstance* instance, const fmiValueReference* vr, std::size_t nvr,
                        fmiInteger* value);
bool instanceGetBoolean(SlaveInstance* instance, const fmiValueReference* vr, std::size_t nvr,
                        fmiBoolean* value);
bool instanceSetReal(SlaveInstance* instance, const fmiValueReference* vr, std::size_t nvr,
                     const fmiReal* value);
bool instanceSetInteger(SlaveInstance* instance, const fmiValueReference* vr, std::size_t nvr,
                        const fmiInteger* value);
bool instanceSetBoolean(SlaveInstance* instance, const fmiValueReference* vr, std::size_t nvr,
                        const fmiBoolean* value);

// Access to a type the model has no variables of: only a request for no
// values, on an instance, succeeds; nothing is read or written.
bool instanceNoValues(const SlaveInstance* instance, std::size_t nvr);

// The integer a real reads as: truncated toward zero, the most negative
// 32-bit integer for NaN and for anything whose truncation does not fit.
fmiInteger realToInteger(double x);
