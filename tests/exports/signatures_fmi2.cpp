// The 34 exported FMI 2.0 functions against the function types of the FMI 2.0
// headers installed with FMPy (fmi2FunctionTypes.h): the check is that this
// file compiles. Our definitions (src/fmi/fmi2/exports.cpp) come first, with
// our own declarations of the types; the standard's are read into a namespace
// of their own, so the two never meet but here.
#include <stddef.h>
#include <stdlib.h>

#include "fmi/fmi2/exports.cpp"

namespace fmpy {
#include "fmi2FunctionTypes.h"
}

#include <cstddef>

#include "tests/exports/fmpy_types.h"

// Ours and the standard's types share their names here, so each check sets an unqualified name,
// found at global scope, against one qualified with fmpy. The checks build on each other: the
// mappings, then the sizes, values and layout that justify them, then the functions whose
// parameters and results use them. When an early assertion fails, a matching signature further
// down says little, so mend the types first.
QUAYSTONE_FMPY_TYPE(fmi2Status, fmpy::fmi2Status);
QUAYSTONE_FMPY_TYPE(fmi2Type, fmpy::fmi2Type);
QUAYSTONE_FMPY_TYPE(fmi2StatusKind, fmpy::fmi2StatusKind);
QUAYSTONE_FMPY_TYPE(fmi2CallbackFunctions, fmpy::fmi2CallbackFunctions);

// The types themselves: the same sizes, the same values, the same layout.
static_assert(sizeof(fmi2Status) == sizeof(fmpy::fmi2Status) &&
                  sizeof(fmi2Type) == sizeof(fmpy::fmi2Type) &&
                  sizeof(fmi2StatusKind) == sizeof(fmpy::fmi2StatusKind),
              "the enumerations have the standard's size");
// The two sides are different enumeration types, so both are turned into int before they are
// compared. The braces also make a value that int cannot hold an error instead of converting it.
static_assert(int{fmi2OK} == int{fmpy::fmi2OK} && int{fmi2Warning} == int{fmpy::fmi2Warning} &&
                  int{fmi2Discard} == int{fmpy::fmi2Discard} &&
                  int{fmi2Error} == int{fmpy::fmi2Error} && int{fmi2Fatal} == int{fmpy::fmi2Fatal} &&
                  int{fmi2Pending} == int{fmpy::fmi2Pending},
              "the status codes are the standard's");
// The caller passes fmi2Instantiate a number taken from its own header, so with these two values
// exchanged it would ask for the other kind of FMU, and no signature check would notice.
static_assert(int{fmi2ModelExchange} == int{fmpy::fmi2ModelExchange} &&
                  int{fmi2CoSimulation} == int{fmpy::fmi2CoSimulation},
              "the FMU types are the standard's");
static_assert(int{fmi2DoStepStatus} == int{fmpy::fmi2DoStepStatus} &&
                  int{fmi2PendingStatus} == int{fmpy::fmi2PendingStatus} &&
                  int{fmi2LastSuccessfulTime} == int{fmpy::fmi2LastSuccessfulTime} &&
                  int{fmi2Terminated} == int{fmpy::fmi2Terminated},
              "the status kinds are the standard's");
// These are aliases of existing types and need no mapping. Identity asks more than equal size:
// char and unsigned char both take one byte but differ here. fmi2Real and fmi2String are compared
// through signatures such as those of fmi2GetReal and fmi2GetString.
static_assert(std::is_same_v<fmi2Boolean, fmpy::fmi2Boolean> &&
                  std::is_same_v<fmi2ValueReference, fmpy::fmi2ValueReference> &&
                  std::is_same_v<fmi2Byte, fmpy::fmi2Byte>,
              "the plain types are the standard's");
// A const on the member counts: decltype keeps it and FmpyOf puts it back around the translated
// type, so a const on one side only fails here.
QUAYSTONE_SAME_MEMBER(fmi2CallbackFunctions, fmpy::fmi2CallbackFunctions, logger);
QUAYSTONE_SAME_MEMBER(fmi2CallbackFunctions, fmpy::fmi2CallbackFunctions, allocateMemory);
QUAYSTONE_SAME_MEMBER(fmi2CallbackFunctions, fmpy::fmi2CallbackFunctions, freeMemory);
QUAYSTONE_SAME_MEMBER(fmi2CallbackFunctions, fmpy::fmi2CallbackFunctions, stepFinished);
QUAYSTONE_SAME_MEMBER(fmi2CallbackFunctions, fmpy::fmi2CallbackFunctions, componentEnvironment);
// A member added at the end of one record only would leave the five offsets above equal; the size
// gives it away.
static_assert(sizeof(fmi2CallbackFunctions) == sizeof(fmpy::fmi2CallbackFunctions),
              "fmi2CallbackFunctions has the standard's size");

QUAYSTONE_SAME_SIGNATURE(fmi2GetTypesPlatform, fmpy::fmi2GetTypesPlatformTYPE);
QUAYSTONE_SAME_SIGNATURE(fmi2GetVersion, fmpy::fmi2GetVersionTYPE);
QUAYSTONE_SAME_SIGNATURE(fmi2SetDebugLogging, fmpy::fmi2SetDebugLoggingTYPE);
// The callback record arrives as a pointer to const. FmpyOf takes off the pointer, then the const,
// reaches the mapping of the record and puts both back.
QUAYSTONE_SAME_SIGNATURE(fmi2Instantiate, fmpy::fmi2InstantiateTYPE);
QUAYSTONE_SAME_SIGNATURE(fmi2FreeInstance, fmpy::fmi2FreeInstanceTYPE);
QUAYSTONE_SAME_SIGNATURE(fmi2SetupExperiment, fmpy::fmi2SetupExperimentTYPE);
QUAYSTONE_SAME_SIGNATURE(fmi2EnterInitializationMode, fmpy::fmi2EnterInitializationModeTYPE);
QUAYSTONE_SAME_SIGNATURE(fmi2ExitInitializationMode, fmpy::fmi2ExitInitializationModeTYPE);
QUAYSTONE_SAME_SIGNATURE(fmi2Terminate, fmpy::fmi2TerminateTYPE);
QUAYSTONE_SAME_SIGNATURE(fmi2Reset, fmpy::fmi2ResetTYPE);
QUAYSTONE_SAME_SIGNATURE(fmi2GetReal, fmpy::fmi2GetRealTYPE);
QUAYSTONE_SAME_SIGNATURE(fmi2GetInteger, fmpy::fmi2GetIntegerTYPE);
QUAYSTONE_SAME_SIGNATURE(fmi2GetBoolean, fmpy::fmi2GetBooleanTYPE);
QUAYSTONE_SAME_SIGNATURE(fmi2GetString, fmpy::fmi2GetStringTYPE);
QUAYSTONE_SAME_SIGNATURE(fmi2SetReal, fmpy::fmi2SetRealTYPE);
QUAYSTONE_SAME_SIGNATURE(fmi2SetInteger, fmpy::fmi2SetIntegerTYPE);
QUAYSTONE_SAME_SIGNATURE(fmi2SetBoolean, fmpy::fmi2SetBooleanTYPE);
QUAYSTONE_SAME_SIGNATURE(fmi2SetString, fmpy::fmi2SetStringTYPE);
QUAYSTONE_SAME_SIGNATURE(fmi2GetFMUstate, fmpy::fmi2GetFMUstateTYPE);
// Set takes the state handle itself, while get and free take its address. The handle is a void
// pointer, to which other object pointers convert silently, so a caller might get no warning if
// the level of indirection were wrong.
QUAYSTONE_SAME_SIGNATURE(fmi2SetFMUstate, fmpy::fmi2SetFMUstateTYPE);
QUAYSTONE_SAME_SIGNATURE(fmi2FreeFMUstate, fmpy::fmi2FreeFMUstateTYPE);
QUAYSTONE_SAME_SIGNATURE(fmi2SerializedFMUstateSize, fmpy::fmi2SerializedFMUstateSizeTYPE);
QUAYSTONE_SAME_SIGNATURE(fmi2SerializeFMUstate, fmpy::fmi2SerializeFMUstateTYPE);
QUAYSTONE_SAME_SIGNATURE(fmi2DeSerializeFMUstate, fmpy::fmi2DeSerializeFMUstateTYPE);
QUAYSTONE_SAME_SIGNATURE(fmi2GetDirectionalDerivative, fmpy::fmi2GetDirectionalDerivativeTYPE);
QUAYSTONE_SAME_SIGNATURE(fmi2SetRealInputDerivatives, fmpy::fmi2SetRealInputDerivativesTYPE);
QUAYSTONE_SAME_SIGNATURE(fmi2GetRealOutputDerivatives, fmpy::fmi2GetRealOutputDerivativesTYPE);
QUAYSTONE_SAME_SIGNATURE(fmi2DoStep, fmpy::fmi2DoStepTYPE);
QUAYSTONE_SAME_SIGNATURE(fmi2CancelStep, fmpy::fmi2CancelStepTYPE);
QUAYSTONE_SAME_SIGNATURE(fmi2GetStatus, fmpy::fmi2GetStatusTYPE);
QUAYSTONE_SAME_SIGNATURE(fmi2GetRealStatus, fmpy::fmi2GetRealStatusTYPE);
QUAYSTONE_SAME_SIGNATURE(fmi2GetIntegerStatus, fmpy::fmi2GetIntegerStatusTYPE);
QUAYSTONE_SAME_SIGNATURE(fmi2GetBooleanStatus, fmpy::fmi2GetBooleanStatusTYPE);
QUAYSTONE_SAME_SIGNATURE(fmi2GetStringStatus, fmpy::fmi2GetStringStatusTYPE);
