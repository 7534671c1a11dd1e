// The 25 exported FMI 1.0 functions, with our Quaystone_ names, against the
// co-simulation function types of the combined FMI 1.0 header installed with
// FMPy (fmi1Functions.h): the check is that this file compiles. Our
// definitions (src/fmi/fmi1/exports.cpp) come first, with our own
// declarations of the types; the standard's are read into a namespace of
// their own.
#include <stddef.h>
#include <stdlib.h>

#include "fmi/fmi1/exports.cpp"

namespace fmpy {
#include "fmi1Functions.h"
}

#include <cstddef>

#include "tests/exports/fmpy_types.h"

// Nothing here runs. The mappings first declare which type of ours stands for which of the
// standard's, the assertions then show that such pairs agree in size, value and layout, and last
// the translated type of each listed function is compared with the standard's. The mappings must
// stay ahead of the other checks, because a FmpyOf specialisation given after its first use is
// ill-formed. A mapping alone proves nothing: without the assertions, a wrong pairing would let
// the signatures match falsely.
QUAYSTONE_FMPY_TYPE(fmiStatus, fmpy::fmi1Status);
QUAYSTONE_FMPY_TYPE(fmiStatusKind, fmpy::fmi1StatusKind);
QUAYSTONE_FMPY_TYPE(fmiCallbackFunctions, fmpy::fmi1CallbackFunctions);

// Equal enumerator values do not give equal sizes. Were our fmiStatus one byte and the standard's
// four, a status written through the caller's pointer would fill a quarter of it, and the mapped
// signatures would still match.
static_assert(sizeof(fmiStatus) == sizeof(fmpy::fmi1Status) &&
                  sizeof(fmiStatusKind) == sizeof(fmpy::fmi1StatusKind),
              "the enumerations have the standard's size");
static_assert(int{fmiOK} == int{fmpy::fmi1OK} && int{fmiWarning} == int{fmpy::fmi1Warning} &&
                  int{fmiDiscard} == int{fmpy::fmi1Discard} &&
                  int{fmiError} == int{fmpy::fmi1Error} && int{fmiFatal} == int{fmpy::fmi1Fatal},
              "the status codes are the standard's");
static_assert(int{fmiDoStepStatus} == int{fmpy::fmi1DoStepStatus} &&
                  int{fmiPendingStatus} == int{fmpy::fmi1PendingStatus} &&
                  int{fmiLastSuccessfulTime} == int{fmpy::fmi1LastSuccessfulTime},
              "the status kinds are the standard's");
static_assert(std::is_same_v<fmiReal, fmpy::fmi1Real> &&
                  std::is_same_v<fmiInteger, fmpy::fmi1Integer> &&
                  std::is_same_v<fmiBoolean, fmpy::fmi1Boolean> &&
                  std::is_same_v<fmiString, fmpy::fmi1String> &&
                  std::is_same_v<fmiValueReference, fmpy::fmi1ValueReference> &&
                  std::is_same_v<fmiComponent, fmpy::fmi1Component>,
              "the plain types are the standard's");
// The logger takes a status and a variable argument list, so its translation passes through the
// pointer form of FmpyOf, the variadic function form and the fmiStatus mapping.
QUAYSTONE_SAME_MEMBER(fmiCallbackFunctions, fmpy::fmi1CallbackFunctions, logger);
QUAYSTONE_SAME_MEMBER(fmiCallbackFunctions, fmpy::fmi1CallbackFunctions, allocateMemory);
QUAYSTONE_SAME_MEMBER(fmiCallbackFunctions, fmpy::fmi1CallbackFunctions, freeMemory);
QUAYSTONE_SAME_MEMBER(fmiCallbackFunctions, fmpy::fmi1CallbackFunctions, stepFinished);
// Equal offsets would still allow one record a further member at its end, which the total size
// shows. With 8-byte pointers the four members lie at 0, 8, 16 and 24, and the record takes 32
// bytes.
static_assert(sizeof(fmiCallbackFunctions) == sizeof(fmpy::fmi1CallbackFunctions),
              "fmiCallbackFunctions has the standard's size");

QUAYSTONE_SAME_SIGNATURE(Quaystone_fmiGetTypesPlatform, fmpy::fmi1GetTypesPlatformTYPE);
QUAYSTONE_SAME_SIGNATURE(Quaystone_fmiGetVersion, fmpy::fmi1GetVersionTYPE);
QUAYSTONE_SAME_SIGNATURE(Quaystone_fmiInstantiateSlave, fmpy::fmi1InstantiateSlaveTYPE);
QUAYSTONE_SAME_SIGNATURE(Quaystone_fmiFreeSlaveInstance, fmpy::fmi1FreeSlaveInstanceTYPE);
QUAYSTONE_SAME_SIGNATURE(Quaystone_fmiSetDebugLogging, fmpy::fmi1SetDebugLoggingTYPE);
QUAYSTONE_SAME_SIGNATURE(Quaystone_fmiInitializeSlave, fmpy::fmi1InitializeSlaveTYPE);
QUAYSTONE_SAME_SIGNATURE(Quaystone_fmiResetSlave, fmpy::fmi1ResetSlaveTYPE);
QUAYSTONE_SAME_SIGNATURE(Quaystone_fmiDoStep, fmpy::fmi1DoStepTYPE);
// Terminate, reset and cancel all take one component and return a status, so exchanging two of
// them would still compile: the check covers types, not behaviour.
QUAYSTONE_SAME_SIGNATURE(Quaystone_fmiTerminateSlave, fmpy::fmi1TerminateSlaveTYPE);
QUAYSTONE_SAME_SIGNATURE(Quaystone_fmiCancelStep, fmpy::fmi1CancelStepTYPE);
QUAYSTONE_SAME_SIGNATURE(Quaystone_fmiGetStatus, fmpy::fmi1GetStatusTYPE);
QUAYSTONE_SAME_SIGNATURE(Quaystone_fmiGetRealStatus, fmpy::fmi1GetRealStatusTYPE);
QUAYSTONE_SAME_SIGNATURE(Quaystone_fmiGetIntegerStatus, fmpy::fmi1GetIntegerStatusTYPE);
QUAYSTONE_SAME_SIGNATURE(Quaystone_fmiGetBooleanStatus, fmpy::fmi1GetBooleanStatusTYPE);
QUAYSTONE_SAME_SIGNATURE(Quaystone_fmiGetStringStatus, fmpy::fmi1GetStringStatusTYPE);
QUAYSTONE_SAME_SIGNATURE(Quaystone_fmiGetRealOutputDerivatives,
                         fmpy::fmi1GetRealOutputDerivativesTYPE);
QUAYSTONE_SAME_SIGNATURE(Quaystone_fmiSetRealInputDerivatives,
                         fmpy::fmi1SetRealInputDerivativesTYPE);
// Array parameters are pointers in the function type. A getter writes its values through a plain
// pointer and a setter reads them through a pointer to const, so the two cannot pass for each
// other.
QUAYSTONE_SAME_SIGNATURE(Quaystone_fmiGetReal, fmpy::fmi1GetRealTYPE);
QUAYSTONE_SAME_SIGNATURE(Quaystone_fmiGetInteger, fmpy::fmi1GetIntegerTYPE);
QUAYSTONE_SAME_SIGNATURE(Quaystone_fmiGetBoolean, fmpy::fmi1GetBooleanTYPE);
QUAYSTONE_SAME_SIGNATURE(Quaystone_fmiGetString, fmpy::fmi1GetStringTYPE);
QUAYSTONE_SAME_SIGNATURE(Quaystone_fmiSetReal, fmpy::fmi1SetRealTYPE);
QUAYSTONE_SAME_SIGNATURE(Quaystone_fmiSetInteger, fmpy::fmi1SetIntegerTYPE);
QUAYSTONE_SAME_SIGNATURE(Quaystone_fmiSetBoolean, fmpy::fmi1SetBooleanTYPE);
QUAYSTONE_SAME_SIGNATURE(Quaystone_fmiSetString, fmpy::fmi1SetStringTYPE);
