// The 75 exported FMI 3.0 functions against the function types of the FMI 3.0
// headers installed with FMPy (fmi3FunctionTypes.h): the check is that this
// file compiles. Our definitions (src/fmi/fmi3/exports.cpp) come first, with
// our own declarations of the types; the standard's are read into a namespace
// of their own.
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include "fmi/fmi3/exports.cpp"

namespace fmpy {
#include "fmi3FunctionTypes.h"
}

#include <cstddef>

#include "tests/exports/fmpy_types.h"

// FMI 3.0 has no callback record: the callbacks are separate function pointers given to the
// instantiate functions, so mapping three enumerations is enough. Their sizes and values are
// asserted first, and the signatures then rely on them. The plain types have no assertion of their
// own, and a difference shows in the signatures that use them. Nothing compares this list with the
// definitions, so a new export is checked only once it has its line here.
QUAYSTONE_FMPY_TYPE(fmi3Status, fmpy::fmi3Status);
QUAYSTONE_FMPY_TYPE(fmi3DependencyKind, fmpy::fmi3DependencyKind);
QUAYSTONE_FMPY_TYPE(fmi3IntervalQualifier, fmpy::fmi3IntervalQualifier);

// The size matters doubly for the dependency kinds and interval qualifiers, which are written into
// arrays of the caller. With another element size, element 1 would already land at the wrong
// offset.
static_assert(sizeof(fmi3Status) == sizeof(fmpy::fmi3Status) &&
                  sizeof(fmi3DependencyKind) == sizeof(fmpy::fmi3DependencyKind) &&
                  sizeof(fmi3IntervalQualifier) == sizeof(fmpy::fmi3IntervalQualifier),
              "the enumerations have the standard's size");
static_assert(int{fmi3OK} == int{fmpy::fmi3OK} && int{fmi3Warning} == int{fmpy::fmi3Warning} &&
                  int{fmi3Discard} == int{fmpy::fmi3Discard} &&
                  int{fmi3Error} == int{fmpy::fmi3Error} && int{fmi3Fatal} == int{fmpy::fmi3Fatal},
              "the status codes are the standard's");
// The caller reads these numbers with its own header's meaning. Inserting a kind before
// fmi3Tunable, for instance, would shift the later ones while the signature of
// fmi3GetVariableDependencies still matched.
static_assert(int{fmi3Independent} == int{fmpy::fmi3Independent} &&
                  int{fmi3Constant} == int{fmpy::fmi3Constant} &&
                  int{fmi3Fixed} == int{fmpy::fmi3Fixed} &&
                  int{fmi3Tunable} == int{fmpy::fmi3Tunable} &&
                  int{fmi3Discrete} == int{fmpy::fmi3Discrete} &&
                  int{fmi3Dependent} == int{fmpy::fmi3Dependent},
              "the dependency kinds are the standard's");
static_assert(int{fmi3IntervalNotYetKnown} == int{fmpy::fmi3IntervalNotYetKnown} &&
                  int{fmi3IntervalUnchanged} == int{fmpy::fmi3IntervalUnchanged} &&
                  int{fmi3IntervalChanged} == int{fmpy::fmi3IntervalChanged},
              "the interval qualifiers are the standard's");

// From C++17 on, noexcept is part of a function's type, and FmpyOf has no form that removes it, so
// an export declared noexcept would fail its line.
QUAYSTONE_SAME_SIGNATURE(fmi3GetVersion, fmpy::fmi3GetVersionTYPE);
QUAYSTONE_SAME_SIGNATURE(fmi3SetDebugLogging, fmpy::fmi3SetDebugLoggingTYPE);
// The log callback is itself a parameter of function pointer type with a status among its own
// parameters, so FmpyOf descends through the pointer into that inner function type to replace
// fmi3Status.
QUAYSTONE_SAME_SIGNATURE(fmi3InstantiateModelExchange, fmpy::fmi3InstantiateModelExchangeTYPE);
QUAYSTONE_SAME_SIGNATURE(fmi3InstantiateCoSimulation, fmpy::fmi3InstantiateCoSimulationTYPE);
QUAYSTONE_SAME_SIGNATURE(fmi3InstantiateScheduledExecution,
                         fmpy::fmi3InstantiateScheduledExecutionTYPE);
QUAYSTONE_SAME_SIGNATURE(fmi3FreeInstance, fmpy::fmi3FreeInstanceTYPE);
QUAYSTONE_SAME_SIGNATURE(fmi3EnterInitializationMode, fmpy::fmi3EnterInitializationModeTYPE);
QUAYSTONE_SAME_SIGNATURE(fmi3ExitInitializationMode, fmpy::fmi3ExitInitializationModeTYPE);
QUAYSTONE_SAME_SIGNATURE(fmi3EnterEventMode, fmpy::fmi3EnterEventModeTYPE);
QUAYSTONE_SAME_SIGNATURE(fmi3Terminate, fmpy::fmi3TerminateTYPE);
QUAYSTONE_SAME_SIGNATURE(fmi3Reset, fmpy::fmi3ResetTYPE);
// The numeric getters differ in the element type of the values alone, which is enough to reject a
// line or a definition copied with the wrong width or sign.
QUAYSTONE_SAME_SIGNATURE(fmi3GetFloat32, fmpy::fmi3GetFloat32TYPE);
QUAYSTONE_SAME_SIGNATURE(fmi3GetFloat64, fmpy::fmi3GetFloat64TYPE);
QUAYSTONE_SAME_SIGNATURE(fmi3GetInt8, fmpy::fmi3GetInt8TYPE);
QUAYSTONE_SAME_SIGNATURE(fmi3GetUInt8, fmpy::fmi3GetUInt8TYPE);
QUAYSTONE_SAME_SIGNATURE(fmi3GetInt16, fmpy::fmi3GetInt16TYPE);
QUAYSTONE_SAME_SIGNATURE(fmi3GetUInt16, fmpy::fmi3GetUInt16TYPE);
QUAYSTONE_SAME_SIGNATURE(fmi3GetInt32, fmpy::fmi3GetInt32TYPE);
QUAYSTONE_SAME_SIGNATURE(fmi3GetUInt32, fmpy::fmi3GetUInt32TYPE);
// Equal width is not enough here: long and long long are distinct types even where both have 64
// bits, so our declaration must come down to the same one as the standard's.
QUAYSTONE_SAME_SIGNATURE(fmi3GetInt64, fmpy::fmi3GetInt64TYPE);
QUAYSTONE_SAME_SIGNATURE(fmi3GetUInt64, fmpy::fmi3GetUInt64TYPE);
QUAYSTONE_SAME_SIGNATURE(fmi3GetBoolean, fmpy::fmi3GetBooleanTYPE);
QUAYSTONE_SAME_SIGNATURE(fmi3GetString, fmpy::fmi3GetStringTYPE);
// Binary values have no terminator, so an array of sizes travels beside the array of pointers. The
// getter fills both, while the setter reads both through pointers to const.
QUAYSTONE_SAME_SIGNATURE(fmi3GetBinary, fmpy::fmi3GetBinaryTYPE);
QUAYSTONE_SAME_SIGNATURE(fmi3GetClock, fmpy::fmi3GetClockTYPE);
QUAYSTONE_SAME_SIGNATURE(fmi3SetFloat32, fmpy::fmi3SetFloat32TYPE);
QUAYSTONE_SAME_SIGNATURE(fmi3SetFloat64, fmpy::fmi3SetFloat64TYPE);
QUAYSTONE_SAME_SIGNATURE(fmi3SetInt8, fmpy::fmi3SetInt8TYPE);
QUAYSTONE_SAME_SIGNATURE(fmi3SetUInt8, fmpy::fmi3SetUInt8TYPE);
QUAYSTONE_SAME_SIGNATURE(fmi3SetInt16, fmpy::fmi3SetInt16TYPE);
QUAYSTONE_SAME_SIGNATURE(fmi3SetUInt16, fmpy::fmi3SetUInt16TYPE);
QUAYSTONE_SAME_SIGNATURE(fmi3SetInt32, fmpy::fmi3SetInt32TYPE);
QUAYSTONE_SAME_SIGNATURE(fmi3SetUInt32, fmpy::fmi3SetUInt32TYPE);
QUAYSTONE_SAME_SIGNATURE(fmi3SetInt64, fmpy::fmi3SetInt64TYPE);
QUAYSTONE_SAME_SIGNATURE(fmi3SetUInt64, fmpy::fmi3SetUInt64TYPE);
QUAYSTONE_SAME_SIGNATURE(fmi3SetBoolean, fmpy::fmi3SetBooleanTYPE);
QUAYSTONE_SAME_SIGNATURE(fmi3SetString, fmpy::fmi3SetStringTYPE);
QUAYSTONE_SAME_SIGNATURE(fmi3SetBinary, fmpy::fmi3SetBinaryTYPE);
QUAYSTONE_SAME_SIGNATURE(fmi3SetClock, fmpy::fmi3SetClockTYPE);
QUAYSTONE_SAME_SIGNATURE(fmi3GetNumberOfVariableDependencies,
                         fmpy::fmi3GetNumberOfVariableDependenciesTYPE);
QUAYSTONE_SAME_SIGNATURE(fmi3GetVariableDependencies, fmpy::fmi3GetVariableDependenciesTYPE);
QUAYSTONE_SAME_SIGNATURE(fmi3GetFMUState, fmpy::fmi3GetFMUStateTYPE);
QUAYSTONE_SAME_SIGNATURE(fmi3SetFMUState, fmpy::fmi3SetFMUStateTYPE);
QUAYSTONE_SAME_SIGNATURE(fmi3FreeFMUState, fmpy::fmi3FreeFMUStateTYPE);
QUAYSTONE_SAME_SIGNATURE(fmi3SerializedFMUStateSize, fmpy::fmi3SerializedFMUStateSizeTYPE);
QUAYSTONE_SAME_SIGNATURE(fmi3SerializeFMUState, fmpy::fmi3SerializeFMUStateTYPE);
QUAYSTONE_SAME_SIGNATURE(fmi3DeserializeFMUState, fmpy::fmi3DeserializeFMUStateTYPE);
// The directional and the adjoint derivative have the same parameter types, so exchanging the two
// would pass. They differ in whether the seed belongs to the knowns or to the unknowns, which a
// type cannot show.
QUAYSTONE_SAME_SIGNATURE(fmi3GetDirectionalDerivative, fmpy::fmi3GetDirectionalDerivativeTYPE);
QUAYSTONE_SAME_SIGNATURE(fmi3GetAdjointDerivative, fmpy::fmi3GetAdjointDerivativeTYPE);
QUAYSTONE_SAME_SIGNATURE(fmi3EnterConfigurationMode, fmpy::fmi3EnterConfigurationModeTYPE);
QUAYSTONE_SAME_SIGNATURE(fmi3ExitConfigurationMode, fmpy::fmi3ExitConfigurationModeTYPE);
// Both interval getters also fill an array of fmi3IntervalQualifier, so they depend on the third
// mapping. The interval setters and the shift functions carry no qualifier.
QUAYSTONE_SAME_SIGNATURE(fmi3GetIntervalDecimal, fmpy::fmi3GetIntervalDecimalTYPE);
QUAYSTONE_SAME_SIGNATURE(fmi3GetIntervalFraction, fmpy::fmi3GetIntervalFractionTYPE);
QUAYSTONE_SAME_SIGNATURE(fmi3GetShiftDecimal, fmpy::fmi3GetShiftDecimalTYPE);
QUAYSTONE_SAME_SIGNATURE(fmi3GetShiftFraction, fmpy::fmi3GetShiftFractionTYPE);
QUAYSTONE_SAME_SIGNATURE(fmi3SetIntervalDecimal, fmpy::fmi3SetIntervalDecimalTYPE);
QUAYSTONE_SAME_SIGNATURE(fmi3SetIntervalFraction, fmpy::fmi3SetIntervalFractionTYPE);
QUAYSTONE_SAME_SIGNATURE(fmi3SetShiftDecimal, fmpy::fmi3SetShiftDecimalTYPE);
QUAYSTONE_SAME_SIGNATURE(fmi3SetShiftFraction, fmpy::fmi3SetShiftFractionTYPE);
QUAYSTONE_SAME_SIGNATURE(fmi3EvaluateDiscreteStates, fmpy::fmi3EvaluateDiscreteStatesTYPE);
// Several results are fmi3Boolean pointers in a row. Exchanging two of them leaves the type
// unchanged, so their order must be kept by hand in the definition.
QUAYSTONE_SAME_SIGNATURE(fmi3UpdateDiscreteStates, fmpy::fmi3UpdateDiscreteStatesTYPE);
QUAYSTONE_SAME_SIGNATURE(fmi3EnterContinuousTimeMode, fmpy::fmi3EnterContinuousTimeModeTYPE);
QUAYSTONE_SAME_SIGNATURE(fmi3CompletedIntegratorStep, fmpy::fmi3CompletedIntegratorStepTYPE);
QUAYSTONE_SAME_SIGNATURE(fmi3SetTime, fmpy::fmi3SetTimeTYPE);
QUAYSTONE_SAME_SIGNATURE(fmi3SetContinuousStates, fmpy::fmi3SetContinuousStatesTYPE);
// State derivatives, event indicators, states and nominals are all returned as an array of doubles
// with its length, so these four signatures are interchangeable. fmi3SetContinuousStates differs
// from them by the const on its array.
QUAYSTONE_SAME_SIGNATURE(fmi3GetContinuousStateDerivatives,
                         fmpy::fmi3GetContinuousStateDerivativesTYPE);
QUAYSTONE_SAME_SIGNATURE(fmi3GetEventIndicators, fmpy::fmi3GetEventIndicatorsTYPE);
QUAYSTONE_SAME_SIGNATURE(fmi3GetContinuousStates, fmpy::fmi3GetContinuousStatesTYPE);
QUAYSTONE_SAME_SIGNATURE(fmi3GetNominalsOfContinuousStates,
                         fmpy::fmi3GetNominalsOfContinuousStatesTYPE);
QUAYSTONE_SAME_SIGNATURE(fmi3GetNumberOfEventIndicators, fmpy::fmi3GetNumberOfEventIndicatorsTYPE);
QUAYSTONE_SAME_SIGNATURE(fmi3GetNumberOfContinuousStates,
                         fmpy::fmi3GetNumberOfContinuousStatesTYPE);
QUAYSTONE_SAME_SIGNATURE(fmi3EnterStepMode, fmpy::fmi3EnterStepModeTYPE);
QUAYSTONE_SAME_SIGNATURE(fmi3GetOutputDerivatives, fmpy::fmi3GetOutputDerivativesTYPE);
// The communication point and the step size are both doubles, so their order is not checked. The
// results behind them are: three booleans and then the last successful time, each through a
// pointer, and moving the time among the booleans would fail.
QUAYSTONE_SAME_SIGNATURE(fmi3DoStep, fmpy::fmi3DoStepTYPE);
QUAYSTONE_SAME_SIGNATURE(fmi3ActivateModelPartition, fmpy::fmi3ActivateModelPartitionTYPE);
