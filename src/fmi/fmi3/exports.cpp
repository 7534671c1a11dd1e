// The 75 functions of the FMI 3.0 interface, each one line onto the FMI 3.0
// adapter (fmi3_adapter.h), whose functions bear the same names in the
// namespace quaystone::fmi3. FMI 3.0 asks for every
// one of them, even of the interfaces and capabilities an FMU lacks; those
// answer fmi3Error and say why where logging is on.
#include <cstddef>

#include "fmi/common/export.h"
#include "fmi/fmi3/fmi3_adapter.h"

namespace a = quaystone::fmi3;

namespace {

// The reasons handed to unsupported at the end of the file. Functions refused on the same ground
// share one text, so the importer reads the same explanation whichever of them it called.
const char* const coSimulationOnly = "this FMU implements co-simulation only";
const char* const noEventMode = "this FMU has no event mode";
const char* const noDerivatives = "this FMU provides no derivatives";
const char* const noDependencies = "this FMU gives no dependencies per element";
const char* const noStructuralParameters = "this FMU has no structural parameters";

}  // namespace

// ---- version, logging, instantiation and release

QUAYSTONE_EXPORT const char* fmi3GetVersion() {
    // A string literal lives as long as the library is loaded, so the importer neither frees nor
    // copies it. No instance is needed, which lets an importer ask before it instantiates.
    return "3.0";
}

// The row of this function in fmi3Calls names all four phases, so logging can still be switched on
// for an instance that is already terminated, for example to see why later calls are refused.
QUAYSTONE_EXPORT fmi3Status fmi3SetDebugLogging(fmi3Instance instance, fmi3Boolean loggingOn,
                                                std::size_t nCategories,
                                                const fmi3String categories[]) {
    return a::setDebugLogging(instance, loggingOn, nCategories, categories);
}

// The name, token and resource path are left unnamed because the refusal does not depend on them.
// No instance exists to log through, so the callback, its environment and loggingOn are passed on
// for the reason to reach the importer.
QUAYSTONE_EXPORT fmi3Instance fmi3InstantiateModelExchange(
    fmi3String, fmi3String, fmi3String, fmi3Boolean, fmi3Boolean loggingOn,
    fmi3InstanceEnvironment instanceEnvironment, fmi3LogMessageCallback logMessage) {
    return a::refuseInterface(loggingOn, instanceEnvironment, logMessage,
                               "fmi3InstantiateModelExchange");
}

// visible does not matter to an FMU without a window; earlyReturnAllowed is a
// permission this FMU never uses, and it never calls intermediateUpdate.
QUAYSTONE_EXPORT fmi3Instance fmi3InstantiateCoSimulation(
    fmi3String instanceName, fmi3String instantiationToken, fmi3String resourcePath,
    fmi3Boolean /*visible*/, fmi3Boolean loggingOn, fmi3Boolean eventModeUsed,
    fmi3Boolean /*earlyReturnAllowed*/,
    const fmi3ValueReference /*requiredIntermediateVariables*/[],
    std::size_t nRequiredIntermediateVariables, fmi3InstanceEnvironment instanceEnvironment,
    fmi3LogMessageCallback logMessage, fmi3IntermediateUpdateCallback /*intermediateUpdate*/) {
    // The arguments are filled in by position. The first three are all fmi3String, and loggingOn
    // and eventModeUsed are both fmi3Boolean, so two of them swapped would still compile: keep
    // this order equal to that of the fields. Of the required intermediate variables only the
    // number goes along, not the list.
    return a::instantiate(
        a::Fmi3Arguments{instanceName, instantiationToken, resourcePath, loggingOn, eventModeUsed,
                      nRequiredIntermediateVariables, instanceEnvironment, logMessage},
        a::libraryHost());
}

// Refused the same way as model exchange. The clock update and the two preemption callbacks are
// dropped here, so they are never called.
QUAYSTONE_EXPORT fmi3Instance fmi3InstantiateScheduledExecution(
    fmi3String, fmi3String, fmi3String, fmi3Boolean, fmi3Boolean loggingOn,
    fmi3InstanceEnvironment instanceEnvironment, fmi3LogMessageCallback logMessage,
    fmi3ClockUpdateCallback, fmi3LockPreemptionCallback, fmi3UnlockPreemptionCallback) {
    return a::refuseInterface(loggingOn, instanceEnvironment, logMessage,
                               "fmi3InstantiateScheduledExecution");
}

QUAYSTONE_EXPORT void fmi3FreeInstance(fmi3Instance instance) {
    // The interface returns nothing here, so no error can be reported: for a handle that yields no
    // instance, the adapter does nothing. It does not consult the call table either, and an
    // instance can be freed in whatever phase it is in.
    a::freeInstance(instance);
}

// ---- simulation control

// The tolerance is for error control of variable-step solvers; explicit
// Euler at a fixed 0.01 s has none.
QUAYSTONE_EXPORT fmi3Status fmi3EnterInitializationMode(fmi3Instance instance,
                                                        fmi3Boolean /*toleranceDefined*/,
                                                        fmi3Float64 /*tolerance*/,
                                                        fmi3Float64 startTime,
                                                        fmi3Boolean stopTimeDefined,
                                                        fmi3Float64 stopTime) {
    // Allowed only in the instantiated phase. The start time must be finite; the stop time is
    // looked at only when stopTimeDefined is true, so a start of 0 with stopTimeDefined false and
    // a NaN stop time passes this check. Both tests run before the experiment is stored, so a
    // refused call leaves the phase as it was.
    return a::enterInitializationMode(instance, startTime, stopTimeDefined, stopTime);
}

QUAYSTONE_EXPORT fmi3Status fmi3ExitInitializationMode(fmi3Instance instance) {
    // The initialisation runs here and not on entering the mode, which is why values set in
    // between still count. Step mode is entered only after it succeeds, and fmi3DoStep is refused
    // until then.
    return a::exitInitializationMode(instance);
}

// Every step completes before it returns and nothing is kept for an earlier
// point, so noSetFMUStatePriorToCurrentPoint changes nothing.
QUAYSTONE_EXPORT fmi3Status fmi3DoStep(fmi3Instance instance,
                                       fmi3Float64 currentCommunicationPoint,
                                       fmi3Float64 communicationStepSize,
                                       fmi3Boolean /*noSetFMUStatePriorToCurrentPoint*/,
                                       fmi3Boolean* eventHandlingNeeded,
                                       fmi3Boolean* terminateSimulation, fmi3Boolean* earlyReturn,
                                       fmi3Float64* lastSuccessfulTime) {
    // The four output pointers are tested first, and a null one refuses the call before any is
    // written. After that they are filled in whatever the outcome: the three flags are false, and
    // lastSuccessfulTime is the instance's clock. A step asked for in the terminated phase with
    // the clock at 2.0, for example, returns fmi3Error with three false flags and 2.0.
    return a::doStep(instance, currentCommunicationPoint, communicationStepSize,
                    eventHandlingNeeded, terminateSimulation, earlyReturn, lastSuccessfulTime);
}

QUAYSTONE_EXPORT fmi3Status fmi3Terminate(fmi3Instance instance) {
    // Allowed from step mode only. A second call is therefore refused, because the first one has
    // moved the instance to the terminated phase, and so is a call before initialisation has
    // ended.
    return a::terminate(instance);
}

QUAYSTONE_EXPORT fmi3Status fmi3Reset(fmi3Instance instance) {
    // Allowed in every phase, the terminated one included, so a run that failed can be started
    // over on the same handle without instantiating again.
    return a::reset(instance);
}

// ---- variable access: the model's variables are all Float64

QUAYSTONE_EXPORT fmi3Status fmi3GetFloat64(fmi3Instance instance,
                                           const fmi3ValueReference valueReferences[],
                                           std::size_t nValueReferences, fmi3Float64 values[],
                                           std::size_t nValues) {
    // nValues counts elements, not references. Asking for the time and one quantity of three
    // elements means 2 value references and 4 values: the time lands in values[0], the elements in
    // values[1] to values[3]. Only a quantity's first element names it, so the references of its
    // second and third are refused. An empty list with nValues 0 succeeds, even with null arrays.
    return a::getFloat64(instance, valueReferences, nValueReferences, values, nValues);
}

QUAYSTONE_EXPORT fmi3Status fmi3SetFloat64(fmi3Instance instance,
                                           const fmi3ValueReference valueReferences[],
                                           std::size_t nValueReferences,
                                           const fmi3Float64 values[], std::size_t nValues) {
    // The whole list is checked before the first write, so a refused call sets nothing. The order
    // of the checks matters: a variable that may not be set now is refused and the phase stays,
    // while a NaN or infinite value for settable variables also terminates the instance. Three
    // elements given as 1, NaN, 3 to a settable vector leave the vector as it was and the instance
    // terminated.
    return a::setFloat64(instance, valueReferences, nValueReferences, values, nValues);
}

QUAYSTONE_EXPORT fmi3Status fmi3GetFloat32(fmi3Instance instance, const fmi3ValueReference[],
                                           std::size_t nValueReferences, fmi3Float32[],
                                           std::size_t) {
    // The pattern for every type the model lacks. Only the number of value references is passed
    // on: none is accepted, one or more is refused. The function's name is given because noValues
    // serves many callers, and the last text completes the log line "the model has no ...", hence
    // the plural. The arrays stay unnamed since nothing reads or writes them.
    return a::noValues(instance, "fmi3GetFloat32", "Float32 variables", nValueReferences);
}

QUAYSTONE_EXPORT fmi3Status fmi3GetInt8(fmi3Instance instance, const fmi3ValueReference[],
                                        std::size_t nValueReferences, fmi3Int8[], std::size_t) {
    // The number of values is dropped as well, so an empty list of references is accepted whatever
    // nValues says; the count check of fmi3GetFloat64 has no counterpart here.
    return a::noValues(instance, "fmi3GetInt8", "Int8 variables", nValueReferences);
}

QUAYSTONE_EXPORT fmi3Status fmi3GetUInt8(fmi3Instance instance, const fmi3ValueReference[],
                                         std::size_t nValueReferences, fmi3UInt8[], std::size_t) {
    return a::noValues(instance, "fmi3GetUInt8", "UInt8 variables", nValueReferences);
}

QUAYSTONE_EXPORT fmi3Status fmi3GetInt16(fmi3Instance instance, const fmi3ValueReference[],
                                         std::size_t nValueReferences, fmi3Int16[], std::size_t) {
    return a::noValues(instance, "fmi3GetInt16", "Int16 variables", nValueReferences);
}

QUAYSTONE_EXPORT fmi3Status fmi3GetUInt16(fmi3Instance instance, const fmi3ValueReference[],
                                          std::size_t nValueReferences, fmi3UInt16[], std::size_t) {
    // A reference that is valid for a Float64 variable is refused here like any other. The type
    // decides, and the reference is not even looked at.
    return a::noValues(instance, "fmi3GetUInt16", "UInt16 variables", nValueReferences);
}

QUAYSTONE_EXPORT fmi3Status fmi3GetInt32(fmi3Instance instance, const fmi3ValueReference[],
                                         std::size_t nValueReferences, fmi3Int32[], std::size_t) {
    return a::noValues(instance, "fmi3GetInt32", "Int32 variables", nValueReferences);
}

QUAYSTONE_EXPORT fmi3Status fmi3GetUInt32(fmi3Instance instance, const fmi3ValueReference[],
                                          std::size_t nValueReferences, fmi3UInt32[], std::size_t) {
    return a::noValues(instance, "fmi3GetUInt32", "UInt32 variables", nValueReferences);
}

QUAYSTONE_EXPORT fmi3Status fmi3GetInt64(fmi3Instance instance, const fmi3ValueReference[],
                                         std::size_t nValueReferences, fmi3Int64[], std::size_t) {
    return a::noValues(instance, "fmi3GetInt64", "Int64 variables", nValueReferences);
}

QUAYSTONE_EXPORT fmi3Status fmi3GetUInt64(fmi3Instance instance, const fmi3ValueReference[],
                                          std::size_t nValueReferences, fmi3UInt64[], std::size_t) {
    // No phase is asked for in this family: an empty list is accepted in the terminated phase just
    // as in step mode.
    return a::noValues(instance, "fmi3GetUInt64", "UInt64 variables", nValueReferences);
}

QUAYSTONE_EXPORT fmi3Status fmi3GetBoolean(fmi3Instance instance, const fmi3ValueReference[],
                                           std::size_t nValueReferences, fmi3Boolean[],
                                           std::size_t) {
    return a::noValues(instance, "fmi3GetBoolean", "Boolean variables", nValueReferences);
}

QUAYSTONE_EXPORT fmi3Status fmi3GetString(fmi3Instance instance, const fmi3ValueReference[],
                                          std::size_t nValueReferences, fmi3String[], std::size_t) {
    // The importer's array of string pointers is left as it was, so after an error its entries
    // must not be read as strings.
    return a::noValues(instance, "fmi3GetString", "String variables", nValueReferences);
}

QUAYSTONE_EXPORT fmi3Status fmi3GetBinary(fmi3Instance instance, const fmi3ValueReference[],
                                          std::size_t nValueReferences, std::size_t[], fmi3Binary[],
                                          std::size_t) {
    // Binary values have a length each, so this signature carries an array of sizes beside the
    // values. Both are left unwritten, and the importer must not take a size from them after an
    // error.
    return a::noValues(instance, "fmi3GetBinary", "Binary variables", nValueReferences);
}

QUAYSTONE_EXPORT fmi3Status fmi3GetClock(fmi3Instance instance, const fmi3ValueReference[],
                                         std::size_t nValueReferences, fmi3Clock[]) {
    // A clock has a single value, so the signature has no separate number of values. The log line
    // speaks of clocks rather than variables, as do the interval and shift functions further down.
    return a::noValues(instance, "fmi3GetClock", "clocks", nValueReferences);
}

QUAYSTONE_EXPORT fmi3Status fmi3SetFloat32(fmi3Instance instance, const fmi3ValueReference[],
                                           std::size_t nValueReferences, const fmi3Float32[],
                                           std::size_t) {
    // Nothing is converted between types. Naming a Float64 input here with one value reference
    // gives fmi3Error and the line "the model has no Float32 variables"; the input keeps its
    // value, and fmi3SetFloat64 is the way to set it.
    return a::noValues(instance, "fmi3SetFloat32", "Float32 variables", nValueReferences);
}

QUAYSTONE_EXPORT fmi3Status fmi3SetInt8(fmi3Instance instance, const fmi3ValueReference[],
                                        std::size_t nValueReferences, const fmi3Int8[],
                                        std::size_t) {
    // A refused set of this family does not terminate the instance, unlike a NaN given to
    // fmi3SetFloat64: noValues only logs and returns the error, so the run can go on.
    return a::noValues(instance, "fmi3SetInt8", "Int8 variables", nValueReferences);
}

QUAYSTONE_EXPORT fmi3Status fmi3SetUInt8(fmi3Instance instance, const fmi3ValueReference[],
                                         std::size_t nValueReferences, const fmi3UInt8[],
                                         std::size_t) {
    return a::noValues(instance, "fmi3SetUInt8", "UInt8 variables", nValueReferences);
}

QUAYSTONE_EXPORT fmi3Status fmi3SetInt16(fmi3Instance instance, const fmi3ValueReference[],
                                         std::size_t nValueReferences, const fmi3Int16[],
                                         std::size_t) {
    return a::noValues(instance, "fmi3SetInt16", "Int16 variables", nValueReferences);
}

QUAYSTONE_EXPORT fmi3Status fmi3SetUInt16(fmi3Instance instance, const fmi3ValueReference[],
                                          std::size_t nValueReferences, const fmi3UInt16[],
                                          std::size_t) {
    return a::noValues(instance, "fmi3SetUInt16", "UInt16 variables", nValueReferences);
}

QUAYSTONE_EXPORT fmi3Status fmi3SetInt32(fmi3Instance instance, const fmi3ValueReference[],
                                         std::size_t nValueReferences, const fmi3Int32[],
                                         std::size_t) {
    // The values are never inspected, so the answer is the same whatever they are, and a null
    // array makes no difference.
    return a::noValues(instance, "fmi3SetInt32", "Int32 variables", nValueReferences);
}

QUAYSTONE_EXPORT fmi3Status fmi3SetUInt32(fmi3Instance instance, const fmi3ValueReference[],
                                          std::size_t nValueReferences, const fmi3UInt32[],
                                          std::size_t) {
    return a::noValues(instance, "fmi3SetUInt32", "UInt32 variables", nValueReferences);
}

QUAYSTONE_EXPORT fmi3Status fmi3SetInt64(fmi3Instance instance, const fmi3ValueReference[],
                                         std::size_t nValueReferences, const fmi3Int64[],
                                         std::size_t) {
    return a::noValues(instance, "fmi3SetInt64", "Int64 variables", nValueReferences);
}

QUAYSTONE_EXPORT fmi3Status fmi3SetUInt64(fmi3Instance instance, const fmi3ValueReference[],
                                          std::size_t nValueReferences, const fmi3UInt64[],
                                          std::size_t) {
    return a::noValues(instance, "fmi3SetUInt64", "UInt64 variables", nValueReferences);
}

QUAYSTONE_EXPORT fmi3Status fmi3SetBoolean(fmi3Instance instance, const fmi3ValueReference[],
                                           std::size_t nValueReferences, const fmi3Boolean[],
                                           std::size_t) {
    // Model parameters that act as switches would need a variable of this type; as there are none,
    // what can be set is limited to the Float64 quantities.
    return a::noValues(instance, "fmi3SetBoolean", "Boolean variables", nValueReferences);
}

QUAYSTONE_EXPORT fmi3Status fmi3SetString(fmi3Instance instance, const fmi3ValueReference[],
                                          std::size_t nValueReferences, const fmi3String[],
                                          std::size_t) {
    // The strings are not read or kept, so the importer may release them as soon as the call
    // returns.
    return a::noValues(instance, "fmi3SetString", "String variables", nValueReferences);
}

QUAYSTONE_EXPORT fmi3Status fmi3SetBinary(fmi3Instance instance, const fmi3ValueReference[],
                                          std::size_t nValueReferences, const std::size_t[],
                                          const fmi3Binary[], std::size_t) {
    // Sizes and contents are both ignored; as with strings, nothing of the importer's memory is
    // held after the return.
    return a::noValues(instance, "fmi3SetBinary", "Binary variables", nValueReferences);
}

QUAYSTONE_EXPORT fmi3Status fmi3SetClock(fmi3Instance instance, const fmi3ValueReference[],
                                         std::size_t nValueReferences, const fmi3Clock[]) {
    // There is no clock to activate, so this cannot trigger any computation; only fmi3DoStep
    // advances the model.
    return a::noValues(instance, "fmi3SetClock", "clocks", nValueReferences);
}

// ---- clocks: the model has none

QUAYSTONE_EXPORT fmi3Status fmi3GetIntervalDecimal(fmi3Instance instance,
                                                   const fmi3ValueReference[],
                                                   std::size_t nValueReferences, fmi3Float64[],
                                                   fmi3IntervalQualifier[]) {
    // Neither the intervals nor their qualifiers are written, even for the empty list that
    // succeeds, so an importer must not read a qualifier it has not set itself.
    return a::noValues(instance, "fmi3GetIntervalDecimal", "clocks", nValueReferences);
}

QUAYSTONE_EXPORT fmi3Status fmi3GetIntervalFraction(fmi3Instance instance,
                                                    const fmi3ValueReference[],
                                                    std::size_t nValueReferences, fmi3UInt64[],
                                                    fmi3UInt64[], fmi3IntervalQualifier[]) {
    // The fraction form splits an interval into counters and a resolution, two arrays instead of
    // one. The refusal is the same, and the function's own name in the log tells the two forms
    // apart.
    return a::noValues(instance, "fmi3GetIntervalFraction", "clocks", nValueReferences);
}

QUAYSTONE_EXPORT fmi3Status fmi3GetShiftDecimal(fmi3Instance instance, const fmi3ValueReference[],
                                                std::size_t nValueReferences, fmi3Float64[]) {
    return a::noValues(instance, "fmi3GetShiftDecimal", "clocks", nValueReferences);
}

QUAYSTONE_EXPORT fmi3Status fmi3GetShiftFraction(fmi3Instance instance, const fmi3ValueReference[],
                                                 std::size_t nValueReferences, fmi3UInt64[],
                                                 fmi3UInt64[]) {
    // Counters and resolutions of the shift are left unwritten like those of the interval.
    return a::noValues(instance, "fmi3GetShiftFraction", "clocks", nValueReferences);
}

QUAYSTONE_EXPORT fmi3Status fmi3SetIntervalDecimal(fmi3Instance instance,
                                                   const fmi3ValueReference[],
                                                   std::size_t nValueReferences,
                                                   const fmi3Float64[]) {
    // With no clocks there is no interval to store: a refused call has no effect on the fixed step
    // of the solver or on the communication step.
    return a::noValues(instance, "fmi3SetIntervalDecimal", "clocks", nValueReferences);
}

QUAYSTONE_EXPORT fmi3Status fmi3SetIntervalFraction(fmi3Instance instance,
                                                    const fmi3ValueReference[],
                                                    std::size_t nValueReferences,
                                                    const fmi3UInt64[], const fmi3UInt64[]) {
    return a::noValues(instance, "fmi3SetIntervalFraction", "clocks", nValueReferences);
}

QUAYSTONE_EXPORT fmi3Status fmi3SetShiftDecimal(fmi3Instance instance, const fmi3ValueReference[],
                                                std::size_t nValueReferences, const fmi3Float64[]) {
    return a::noValues(instance, "fmi3SetShiftDecimal", "clocks", nValueReferences);
}

QUAYSTONE_EXPORT fmi3Status fmi3SetShiftFraction(fmi3Instance instance, const fmi3ValueReference[],
                                                 std::size_t nValueReferences, const fmi3UInt64[],
                                                 const fmi3UInt64[]) {
    // The last of the functions answered by noValues. Those at the end of the file go through
    // unsupported instead, because for them not even an empty list is a valid request.
    return a::noValues(instance, "fmi3SetShiftFraction", "clocks", nValueReferences);
}

// ---- FMU state

QUAYSTONE_EXPORT fmi3Status fmi3GetFMUState(fmi3Instance instance, fmi3FMUState* FMUState) {
    // The five calls below that work on a state, and this one, have rows in fmi3Calls that name
    // all four phases, so the phase alone never refuses them.
    return a::getFMUState(instance, FMUState);
}

QUAYSTONE_EXPORT fmi3Status fmi3SetFMUState(fmi3Instance instance, fmi3FMUState FMUState) {
    // The state is passed by value, as it is only read from. Restoring one is, besides fmi3Reset,
    // the way out of the terminated phase after a step that failed.
    return a::setFMUState(instance, FMUState);
}

QUAYSTONE_EXPORT fmi3Status fmi3FreeFMUState(fmi3Instance instance, fmi3FMUState* FMUState) {
    // Takes the address of the importer's variable, not the state itself as fmi3SetFMUState does,
    // so that the variable can be changed along with the release.
    return a::freeFMUState(instance, FMUState);
}

QUAYSTONE_EXPORT fmi3Status fmi3SerializedFMUStateSize(fmi3Instance instance,
                                                       fmi3FMUState FMUState, std::size_t* size) {
    // To be asked before fmi3SerializeFMUState: the importer provides the byte array, and this
    // tells it how large to make it.
    return a::serializedFMUStateSize(instance, FMUState, size);
}

QUAYSTONE_EXPORT fmi3Status fmi3SerializeFMUState(fmi3Instance instance, fmi3FMUState FMUState,
                                                  fmi3Byte serializedState[], std::size_t size) {
    // The array belongs to the importer. Its size goes along so that the adapter can compare it
    // with what the state needs.
    return a::serializeFMUState(instance, FMUState, serializedState, size);
}

QUAYSTONE_EXPORT fmi3Status fmi3DeserializeFMUState(fmi3Instance instance,
                                                    const fmi3Byte serializedState[],
                                                    std::size_t size, fmi3FMUState* FMUState) {
    // The bytes come in and the state goes out through the last argument, the reverse of
    // fmi3SerializeFMUState. The state pointer comes last here and second there.
    return a::deserializeFMUState(instance, serializedState, size, FMUState);
}

// ---- what this FMU does not have: derivatives, dependencies per element,
// structural parameters, event mode, model exchange, scheduled execution

QUAYSTONE_EXPORT fmi3Status fmi3GetNumberOfVariableDependencies(fmi3Instance instance,
                                                                fmi3ValueReference, std::size_t*) {
    // The pattern for everything refused outright: only the instance, the function's name and the
    // reason go on. The output pointer is dropped, so the importer's variable stays unwritten and
    // must not be read as a count of 0.
    return a::unsupported(instance, "fmi3GetNumberOfVariableDependencies", noDependencies);
}

QUAYSTONE_EXPORT fmi3Status fmi3GetVariableDependencies(fmi3Instance instance, fmi3ValueReference,
                                                        std::size_t[], fmi3ValueReference[],
                                                        std::size_t[], fmi3DependencyKind[],
                                                        std::size_t) {
    return a::unsupported(instance, "fmi3GetVariableDependencies", noDependencies);
}

QUAYSTONE_EXPORT fmi3Status fmi3GetDirectionalDerivative(fmi3Instance instance,
                                                         const fmi3ValueReference[], std::size_t,
                                                         const fmi3ValueReference[], std::size_t,
                                                         const fmi3Float64[], std::size_t,
                                                         fmi3Float64[], std::size_t) {
    // Seeds and sensitivities are dropped unread. An importer that needs partial derivatives has
    // to form differences itself, for which FMU states offer a way back to the starting point.
    return a::unsupported(instance, "fmi3GetDirectionalDerivative", noDerivatives);
}

QUAYSTONE_EXPORT fmi3Status fmi3GetAdjointDerivative(fmi3Instance instance,
                                                     const fmi3ValueReference[], std::size_t,
                                                     const fmi3ValueReference[], std::size_t,
                                                     const fmi3Float64[], std::size_t,
                                                     fmi3Float64[], std::size_t) {
    return a::unsupported(instance, "fmi3GetAdjointDerivative", noDerivatives);
}

QUAYSTONE_EXPORT fmi3Status fmi3EnterConfigurationMode(fmi3Instance instance) {
    // Configuration mode exists to change structural parameters, so without any there is nothing
    // to enter it for, and Fmi3Mode has no value for it.
    return a::unsupported(instance, "fmi3EnterConfigurationMode", noStructuralParameters);
}

QUAYSTONE_EXPORT fmi3Status fmi3ExitConfigurationMode(fmi3Instance instance) {
    return a::unsupported(instance, "fmi3ExitConfigurationMode", noStructuralParameters);
}

QUAYSTONE_EXPORT fmi3Status fmi3EvaluateDiscreteStates(fmi3Instance instance) {
    return a::unsupported(instance, "fmi3EvaluateDiscreteStates", noEventMode);
}

QUAYSTONE_EXPORT fmi3Status fmi3UpdateDiscreteStates(fmi3Instance instance, fmi3Boolean*,
                                                     fmi3Boolean*, fmi3Boolean*, fmi3Boolean*,
                                                     fmi3Boolean*, fmi3Float64*) {
    // None of the outputs is written, so a next event time or a flag must not be read after this
    // call.
    return a::unsupported(instance, "fmi3UpdateDiscreteStates", noEventMode);
}

QUAYSTONE_EXPORT fmi3Status fmi3EnterEventMode(fmi3Instance instance) {
    // fmi3DoStep always reports eventHandlingNeeded as false, so an importer following its answers
    // has no occasion to call this.
    return a::unsupported(instance, "fmi3EnterEventMode", noEventMode);
}

QUAYSTONE_EXPORT fmi3Status fmi3EnterStepMode(fmi3Instance instance) {
    // Refused although the FMU has a step mode: in FMI 3.0 this call leads there from event mode.
    // Here fmi3ExitInitializationMode enters step mode directly.
    return a::unsupported(instance, "fmi3EnterStepMode", noEventMode);
}

QUAYSTONE_EXPORT fmi3Status fmi3GetOutputDerivatives(fmi3Instance instance,
                                                     const fmi3ValueReference[], std::size_t,
                                                     const fmi3Int32[], fmi3Float64[],
                                                     std::size_t) {
    // These are time derivatives of the outputs, which co-simulation importers use to extrapolate
    // between communication points; the refusal therefore names derivatives, not the interface.
    return a::unsupported(instance, "fmi3GetOutputDerivatives", noDerivatives);
}

QUAYSTONE_EXPORT fmi3Status fmi3ActivateModelPartition(fmi3Instance instance, fmi3ValueReference,
                                                       fmi3Float64) {
    // This one belongs to scheduled execution, the functions after it to model exchange. One
    // reason serves both, since it names what the FMU does implement.
    return a::unsupported(instance, "fmi3ActivateModelPartition", coSimulationOnly);
}

QUAYSTONE_EXPORT fmi3Status fmi3EnterContinuousTimeMode(fmi3Instance instance) {
    return a::unsupported(instance, "fmi3EnterContinuousTimeMode", coSimulationOnly);
}

QUAYSTONE_EXPORT fmi3Status fmi3CompletedIntegratorStep(fmi3Instance instance, fmi3Boolean,
                                                        fmi3Boolean*, fmi3Boolean*) {
    // In model exchange the importer integrates and reports each step here. In this FMU the solver
    // runs inside fmi3DoStep, so there is no outside integrator to report one.
    return a::unsupported(instance, "fmi3CompletedIntegratorStep", coSimulationOnly);
}

QUAYSTONE_EXPORT fmi3Status fmi3SetTime(fmi3Instance instance, fmi3Float64) {
    // The clock starts from the startTime of fmi3EnterInitializationMode and is moved by steps;
    // restoring an FMU state is the means to go back.
    return a::unsupported(instance, "fmi3SetTime", coSimulationOnly);
}

QUAYSTONE_EXPORT fmi3Status fmi3SetContinuousStates(fmi3Instance instance, const fmi3Float64[],
                                                    std::size_t) {
    // The refusal covers only this direct way in. Start values are set through fmi3SetFloat64
    // until initialisation ends.
    return a::unsupported(instance, "fmi3SetContinuousStates", coSimulationOnly);
}

QUAYSTONE_EXPORT fmi3Status fmi3GetContinuousStateDerivatives(fmi3Instance instance, fmi3Float64[],
                                                              std::size_t) {
    // The array is left as it was, so an importer that ignored the error would integrate whatever
    // it held before.
    return a::unsupported(instance, "fmi3GetContinuousStateDerivatives", coSimulationOnly);
}

QUAYSTONE_EXPORT fmi3Status fmi3GetEventIndicators(fmi3Instance instance, fmi3Float64[],
                                                   std::size_t) {
    return a::unsupported(instance, "fmi3GetEventIndicators", coSimulationOnly);
}

QUAYSTONE_EXPORT fmi3Status fmi3GetContinuousStates(fmi3Instance instance, fmi3Float64[],
                                                    std::size_t) {
    return a::unsupported(instance, "fmi3GetContinuousStates", coSimulationOnly);
}

QUAYSTONE_EXPORT fmi3Status fmi3GetNominalsOfContinuousStates(fmi3Instance instance, fmi3Float64[],
                                                              std::size_t) {
    return a::unsupported(instance, "fmi3GetNominalsOfContinuousStates", coSimulationOnly);
}

QUAYSTONE_EXPORT fmi3Status fmi3GetNumberOfEventIndicators(fmi3Instance instance, std::size_t*) {
    // The answer is an error and not a count of 0, so an importer cannot mistake this for a model
    // exchange FMU that merely has no event indicators.
    return a::unsupported(instance, "fmi3GetNumberOfEventIndicators", coSimulationOnly);
}

QUAYSTONE_EXPORT fmi3Status fmi3GetNumberOfContinuousStates(fmi3Instance instance, std::size_t*) {
    // As with event indicators, the count is left unwritten: an importer must test the status
    // before it sizes an array by it.
    return a::unsupported(instance, "fmi3GetNumberOfContinuousStates", coSimulationOnly);
}
