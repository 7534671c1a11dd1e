// FMI 1.0 co-simulation types, as this library exchanges them with a master.
// Layouts follow the FMI 1.0 calling convention; written for this project.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

typedef double fmiReal;
typedef std::int32_t fmiInteger;
typedef char fmiBoolean;  // one byte: fmiTrue 1, fmiFalse 0
typedef const char* fmiString;
typedef std::uint32_t fmiValueReference;
typedef void* fmiComponent;

enum : fmiBoolean { fmiFalse = 0, fmiTrue = 1 };

typedef enum {
    fmiOK = 0,
    fmiWarning = 1,
    fmiDiscard = 2,
    fmiError = 3,
    fmiFatal = 4,
    fmiPending = 5
} fmiStatus;

typedef enum {
    fmiDoStepStatus = 0,
    fmiPendingStatus = 1,
    fmiLastSuccessfulTime = 2
} fmiStatusKind;

typedef void (*fmiCallbackLogger)(fmiComponent c, fmiString instanceName, fmiStatus status,
                                  fmiString category, fmiString message, ...);
typedef void* (*fmiCallbackAllocateMemory)(std::size_t nobj, std::size_t size);
typedef void (*fmiCallbackFreeMemory)(void* obj);
typedef void (*fmiStepFinished)(fmiComponent c, fmiStatus status);

typedef struct {
    fmiCallbackLogger logger;
    fmiCallbackAllocateMemory allocateMemory;
    fmiCallbackFreeMemory freeMemory;
    fmiStepFinished stepFinished;
} fmiCallbackFunctions;

}  // extern "C"
