// The FMI 3.0 side of the test master: loads a built FMI 3.0 library by path
// and resolves all 75 functions by name, as an importer does, plus the test
// seam of a test build when it is there. Plain C++17, for the native tests,
// the fuzz target and the platform masters under qemu and wine.
//
// Usage:
//
//   testmaster::Fmi3Library lib;
//   if (!lib.load(testmaster::fmi3SeamLibraryPath())) { ... lib.error() ... }
//   const testmaster::Fmi3Functions& f = lib.functions();
//   fmi3Instance i = testmaster::instantiateRecorded(f, "ship");   // counted blocks
//   f.enterInitializationMode(i, false, 0.0, 0.0, true, 10.0);
//   ...
//   f.freeInstance(i);
//
// - Fmi3Functions: the 75 functions by their FMI names without "fmi3", lower
//   camel case (getVersion ... activateModelPartition), and seamInstantiate
//   (quaystoneSeamInstantiateCoSimulation), null unless the library is a
//   test build.
// - recordingLogMessage: an FMI 3.0 logMessage that adds every message to the
//   test master's log records (component = instanceEnvironment, instance name
//   "", status and category as given).
// - instantiateRecorded: fmi3InstantiateCoSimulation through the seam with the
//   test master's recording allocator (so failAllocation, guard bytes and the
//   counts apply), logging on, recordingLogMessage.
#pragma once

#include <cstddef>
#include <string>
#include <type_traits>

#include "fmi/fmi3/fmi3_types.h"
#include "tests/master/test_master.h"

namespace testmaster {

// (member, exported name, function type), in the order of the FMI 3.0 header.
#define QUAYSTONE_FMI3_FUNCTIONS(X)                                                             \
    X(getVersion, fmi3GetVersion, const char*())                                                \
    X(setDebugLogging, fmi3SetDebugLogging,                                                     \
      fmi3Status(fmi3Instance, fmi3Boolean, std::size_t, const fmi3String[]))                   \
    X(instantiateModelExchange, fmi3InstantiateModelExchange,                                   \
      fmi3Instance(fmi3String, fmi3String, fmi3String, fmi3Boolean, fmi3Boolean,                \
                   fmi3InstanceEnvironment, fmi3LogMessageCallback))                            \
    X(instantiateCoSimulation, fmi3InstantiateCoSimulation,                                     \
      fmi3Instance(fmi3String, fmi3String, fmi3String, fmi3Boolean, fmi3Boolean, fmi3Boolean,   \
                   fmi3Boolean, const fmi3ValueReference[], std::size_t,                        \
                   fmi3InstanceEnvironment, fmi3LogMessageCallback,                             \
                   fmi3IntermediateUpdateCallback))                                             \
    X(instantiateScheduledExecution, fmi3InstantiateScheduledExecution,                         \
      fmi3Instance(fmi3String, fmi3String, fmi3String, fmi3Boolean, fmi3Boolean,                \
                   fmi3InstanceEnvironment, fmi3LogMessageCallback, fmi3ClockUpdateCallback,    \
                   fmi3LockPreemptionCallback, fmi3UnlockPreemptionCallback))                   \
    X(freeInstance, fmi3FreeInstance, void(fmi3Instance))                                       \
    X(enterInitializationMode, fmi3EnterInitializationMode,                                     \
      fmi3Status(fmi3Instance, fmi3Boolean, fmi3Float64, fmi3Float64, fmi3Boolean, fmi3Float64)) \
    X(exitInitializationMode, fmi3ExitInitializationMode, fmi3Status(fmi3Instance))             \
    X(enterEventMode, fmi3EnterEventMode, fmi3Status(fmi3Instance))                             \
    X(terminate, fmi3Terminate, fmi3Status(fmi3Instance))                                       \
    X(reset, fmi3Reset, fmi3Status(fmi3Instance))                                               \
    X(getFloat32, fmi3GetFloat32, QUAYSTONE_FMI3_GET(fmi3Float32))                              \
    X(getFloat64, fmi3GetFloat64, QUAYSTONE_FMI3_GET(fmi3Float64))                              \
    X(getInt8, fmi3GetInt8, QUAYSTONE_FMI3_GET(fmi3Int8))                                       \
    X(getUInt8, fmi3GetUInt8, QUAYSTONE_FMI3_GET(fmi3UInt8))                                    \
    X(getInt16, fmi3GetInt16, QUAYSTONE_FMI3_GET(fmi3Int16))                                    \
    X(getUInt16, fmi3GetUInt16, QUAYSTONE_FMI3_GET(fmi3UInt16))                                 \
    X(getInt32, fmi3GetInt32, QUAYSTONE_FMI3_GET(fmi3Int32))                                    \
    X(getUInt32, fmi3GetUInt32, QUAYSTONE_FMI3_GET(fmi3UInt32))                                 \
    X(getInt64, fmi3GetInt64, QUAYSTONE_FMI3_GET(fmi3Int64))                                    \
    X(getUInt64, fmi3GetUInt64, QUAYSTONE_FMI3_GET(fmi3UInt64))                                 \
    X(getBoolean, fmi3GetBoolean, QUAYSTONE_FMI3_GET(fmi3Boolean))                              \
    X(getString, fmi3GetString, QUAYSTONE_FMI3_GET(fmi3String))                                 \
    X(getBinary, fmi3GetBinary,                                                                 \
      fmi3Status(fmi3Instance, const fmi3ValueReference[], std::size_t, std::size_t[],          \
                 fmi3Binary[], std::size_t))                                                    \
    X(getClock, fmi3GetClock,                                                                   \
      fmi3Status(fmi3Instance, const fmi3ValueReference[], std::size_t, fmi3Clock[]))           \
    X(setFloat32, fmi3SetFloat32, QUAYSTONE_FMI3_SET(fmi3Float32))                              \
    X(setFloat64, fmi3SetFloat64, QUAYSTONE_FMI3_SET(fmi3Float64))                              \
    X(setInt8, fmi3SetInt8, QUAYSTONE_FMI3_SET(fmi3Int8))                                       \
    X(setUInt8, fmi3SetUInt8, QUAYSTONE_FMI3_SET(fmi3UInt8))                                    \
    X(setInt16, fmi3SetInt16, QUAYSTONE_FMI3_SET(fmi3Int16))                                    \
    X(setUInt16, fmi3SetUInt16, QUAYSTONE_FMI3_SET(fmi3UInt16))                                 \
    X(setInt32, fmi3SetInt32, QUAYSTONE_FMI3_SET(fmi3Int32))                                    \
    X(setUInt32, fmi3SetUInt32, QUAYSTONE_FMI3_SET(fmi3UInt32))                                 \
    X(setInt64, fmi3SetInt64, QUAYSTONE_FMI3_SET(fmi3Int64))                                    \
    X(setUInt64, fmi3SetUInt64, QUAYSTONE_FMI3_SET(fmi3UInt64))                                 \
    X(setBoolean, fmi3SetBoolean, QUAYSTONE_FMI3_SET(fmi3Boolean))                              \
    X(setString, fmi3SetString, QUAYSTONE_FMI3_SET(fmi3String))                                 \
    X(setBinary, fmi3SetBinary,                                                                 \
      fmi3Status(fmi3Instance, const fmi3ValueReference[], std::size_t, const std::size_t[],    \
                 const fmi3Binary[], std::size_t))                                              \
    X(setClock, fmi3SetClock,                                                                   \
      fmi3Status(fmi3Instance, const fmi3ValueReference[], std::size_t, const fmi3Clock[]))     \
    X(getNumberOfVariableDependencies, fmi3GetNumberOfVariableDependencies,                     \
      fmi3Status(fmi3Instance, fmi3ValueReference, std::size_t*))                               \
    X(getVariableDependencies, fmi3GetVariableDependencies,                                     \
      fmi3Status(fmi3Instance, fmi3ValueReference, std::size_t[], fmi3ValueReference[],         \
                 std::size_t[], fmi3DependencyKind[], std::size_t))                             \
    X(getFMUState, fmi3GetFMUState, fmi3Status(fmi3Instance, fmi3FMUState*))                    \
    X(setFMUState, fmi3SetFMUState, fmi3Status(fmi3Instance, fmi3FMUState))                     \
    X(freeFMUState, fmi3FreeFMUState, fmi3Status(fmi3Instance, fmi3FMUState*))                  \
    X(serializedFMUStateSize, fmi3SerializedFMUStateSize,                                       \
      fmi3Status(fmi3Instance, fmi3FMUState, std::size_t*))                                     \
    X(serializeFMUState, fmi3SerializeFMUState,                                                 \
      fmi3Status(fmi3Instance, fmi3FMUState, fmi3Byte[], std::size_t))                          \
    X(deserializeFMUState, fmi3DeserializeFMUState,                                             \
      fmi3Status(fmi3Instance, const fmi3Byte[], std::size_t, fmi3FMUState*))                   \
    X(getDirectionalDerivative, fmi3GetDirectionalDerivative, QUAYSTONE_FMI3_DERIVATIVE)        \
    X(getAdjointDerivative, fmi3GetAdjointDerivative, QUAYSTONE_FMI3_DERIVATIVE)                \
    X(enterConfigurationMode, fmi3EnterConfigurationMode, fmi3Status(fmi3Instance))             \
    X(exitConfigurationMode, fmi3ExitConfigurationMode, fmi3Status(fmi3Instance))               \
    X(getIntervalDecimal, fmi3GetIntervalDecimal,                                               \
      fmi3Status(fmi3Instance, const fmi3ValueReference[], std::size_t, fmi3Float64[],          \
                 fmi3IntervalQualifier[]))                                                      \
    X(getIntervalFraction, fmi3GetIntervalFraction,                                             \
      fmi3Status(fmi3Instance, const fmi3ValueReference[], std::size_t, fmi3UInt64[],           \
                 fmi3UInt64[], fmi3IntervalQualifier[]))                                        \
    X(getShiftDecimal, fmi3GetShiftDecimal,                                                     \
      fmi3Status(fmi3Instance, const fmi3ValueReference[], std::size_t, fmi3Float64[]))         \
    X(getShiftFraction, fmi3GetShiftFraction,                                                   \
      fmi3Status(fmi3Instance, const fmi3ValueReference[], std::size_t, fmi3UInt64[],           \
                 fmi3UInt64[]))                                                                 \
    X(setIntervalDecimal, fmi3SetIntervalDecimal,                                               \
      fmi3Status(fmi3Instance, const fmi3ValueReference[], std::size_t, const fmi3Float64[]))   \
    X(setIntervalFraction, fmi3SetIntervalFraction,                                             \
      fmi3Status(fmi3Instance, const fmi3ValueReference[], std::size_t, const fmi3UInt64[],     \
                 const fmi3UInt64[]))                                                           \
    X(setShiftDecimal, fmi3SetShiftDecimal,                                                     \
      fmi3Status(fmi3Instance, const fmi3ValueReference[], std::size_t, const fmi3Float64[]))   \
    X(setShiftFraction, fmi3SetShiftFraction,                                                   \
      fmi3Status(fmi3Instance, const fmi3ValueReference[], std::size_t, const fmi3UInt64[],     \
                 const fmi3UInt64[]))                                                           \
    X(evaluateDiscreteStates, fmi3EvaluateDiscreteStates, fmi3Status(fmi3Instance))             \
    X(updateDiscreteStates, fmi3UpdateDiscreteStates,                                           \
      fmi3Status(fmi3Instance, fmi3Boolean*, fmi3Boolean*, fmi3Boolean*, fmi3Boolean*,          \
                 fmi3Boolean*, fmi3Float64*))                                                   \
    X(enterContinuousTimeMode, fmi3EnterContinuousTimeMode, fmi3Status(fmi3Instance))           \
    X(completedIntegratorStep, fmi3CompletedIntegratorStep,                                     \
      fmi3Status(fmi3Instance, fmi3Boolean, fmi3Boolean*, fmi3Boolean*))                        \
    X(setTime, fmi3SetTime, fmi3Status(fmi3Instance, fmi3Float64))                              \
    X(setContinuousStates, fmi3SetContinuousStates,                                             \
      fmi3Status(fmi3Instance, const fmi3Float64[], std::size_t))                               \
    X(getContinuousStateDerivatives, fmi3GetContinuousStateDerivatives,                         \
      fmi3Status(fmi3Instance, fmi3Float64[], std::size_t))                                     \
    X(getEventIndicators, fmi3GetEventIndicators,                                               \
      fmi3Status(fmi3Instance, fmi3Float64[], std::size_t))                                     \
    X(getContinuousStates, fmi3GetContinuousStates,                                             \
      fmi3Status(fmi3Instance, fmi3Float64[], std::size_t))                                     \
    X(getNominalsOfContinuousStates, fmi3GetNominalsOfContinuousStates,                         \
      fmi3Status(fmi3Instance, fmi3Float64[], std::size_t))                                     \
    X(getNumberOfEventIndicators, fmi3GetNumberOfEventIndicators,                               \
      fmi3Status(fmi3Instance, std::size_t*))                                                   \
    X(getNumberOfContinuousStates, fmi3GetNumberOfContinuousStates,                             \
      fmi3Status(fmi3Instance, std::size_t*))                                                   \
    X(enterStepMode, fmi3EnterStepMode, fmi3Status(fmi3Instance))                               \
    X(getOutputDerivatives, fmi3GetOutputDerivatives,                                           \
      fmi3Status(fmi3Instance, const fmi3ValueReference[], std::size_t, const fmi3Int32[],      \
                 fmi3Float64[], std::size_t))                                                   \
    X(doStep, fmi3DoStep,                                                                       \
      fmi3Status(fmi3Instance, fmi3Float64, fmi3Float64, fmi3Boolean, fmi3Boolean*,             \
                 fmi3Boolean*, fmi3Boolean*, fmi3Float64*))                                     \
    X(activateModelPartition, fmi3ActivateModelPartition,                                       \
      fmi3Status(fmi3Instance, fmi3ValueReference, fmi3Float64))

// The function type shared by the getters of plain value types. The first count is the number of
// value references and the last the number of values, and they differ when a variable holds
// several reals: one reference to a quantity of three needs 1 and 3. The getBinary and getClock
// rows spell out their own types, since the first has an additional array of sizes and the second
// has no count of values. The table above may name this macro before it is defined, because it is
// expanded only where the table is used.
#define QUAYSTONE_FMI3_GET(T) \
    fmi3Status(fmi3Instance, const fmi3ValueReference[], std::size_t, T[], std::size_t)
// The setter counterpart, with the values const so that a library takes them as input only. The
// two counts work as in the getters: Fmi3FixtureDriver::setWhole passes 1 reference and
// quantitySize[first] values. setBinary and setClock again have rows of their own, for the same
// differences in their parameters.
#define QUAYSTONE_FMI3_SET(T) \
    fmi3Status(fmi3Instance, const fmi3ValueReference[], std::size_t, const T[], std::size_t)
// One type serves both derivative functions because their parameter lists are the same: unknowns,
// knowns, seed and sensitivity, each an array followed by its count. What differs is the meaning
// of the last two. The directional derivative takes a seed per known and gives a sensitivity per
// unknown; the adjoint one takes a seed per unknown and gives a sensitivity per known. The
// compiler cannot notice the two being swapped, so a caller has to size the buffers by the
// function it calls.
#define QUAYSTONE_FMI3_DERIVATIVE                                                        \
    fmi3Status(fmi3Instance, const fmi3ValueReference[], std::size_t,                    \
               const fmi3ValueReference[], std::size_t, const fmi3Float64[], std::size_t, \
               fmi3Float64[], std::size_t)

// The test build's extra function (fmi3/test_seam.cpp).
typedef fmi3Instance Fmi3SeamInstantiate(void* (*allocate)(std::size_t, std::size_t),
                                         void (*release)(void*), fmi3String instanceName,
                                         fmi3String instantiationToken, fmi3String resourcePath,
                                         fmi3Boolean loggingOn, fmi3Boolean eventModeUsed,
                                         std::size_t nRequiredIntermediateVariables,
                                         fmi3InstanceEnvironment instanceEnvironment,
                                         fmi3LogMessageCallback logMessage);

// The call table a test works through, with its members generated from the list above so that
// names and types are written once. seamInstantiate stands outside the list: it is not an FMI
// function, is not among the 75, and may be null in a library that loaded properly. Test it before
// calling it.
struct Fmi3Functions {
// Uses the first and third entry of a row and ignores the exported name. The row for reset, for
// instance, becomes a member named reset that points to a function taking an fmi3Instance and
// returning fmi3Status. std::add_pointer_t lets the type stand in front of the member's name,
// which a plain function pointer declaration would not allow.
#define QUAYSTONE_FMI3_MEMBER(member, name, type) std::add_pointer_t<type> member;
    // The GET, SET and DERIVATIVE macros must be defined by this point, since the rows are
    // expanded here. The semicolons come from the member macro, as the rows have none. Only that
    // helper is undefined afterwards; the list stays defined for including sources, which can
    // expand it with a macro of their own.
    QUAYSTONE_FMI3_FUNCTIONS(QUAYSTONE_FMI3_MEMBER)
#undef QUAYSTONE_FMI3_MEMBER
    Fmi3SeamInstantiate* seamInstantiate;
};

// Written by hand, not derived from the list: 11 rows from getVersion to reset, 14 getters, 14
// setters and 36 others make 75. Adding or removing a row changes Fmi3Functions by itself but not
// this number, so the two have to be edited together.
inline constexpr std::size_t fmi3FunctionCount = 75;
// The extern makes this a declaration with external linkage, so including sources share one array.
// Its length is fixed here: a definition with 76 names would not compile, but one with 74 would,
// leaving a null pointer in the last element.
extern const char* const fmi3FunctionNames[fmi3FunctionCount];

// Holds one loaded library together with the table of its functions. The order of use is load,
// check its result, take functions(), create and free instances, and only then let the object go.
// The table lives inside this object and its pointers lead into the library, so neither may be
// used once the library is unloaded or the object destroyed.
class Fmi3Library {
public:
    // Loads nothing: the handle and every function pointer are null until load is called, so a
    // call through the table before that would go through a null pointer.
    Fmi3Library() = default;
    // Declare the library before the drivers that use it. Locals are destroyed in reverse order,
    // so an Fmi3FixtureDriver declared later still finds the table when its destructor calls
    // freeInstance.
    ~Fmi3Library();
    // A copy would hold the same raw handle as the original, leaving two owners for one library.
    // Declaring the copy operations also means that no move operations are generated, so the
    // object cannot be moved either and the table keeps its address for those who refer to it.
    Fmi3Library(const Fmi3Library&) = delete;
    Fmi3Library& operator=(const Fmi3Library&) = delete;

    // The result has to be checked before functions() is used; when it is false, error() is the
    // place to look for the reason.
    bool load(const char* path);
    // Free the instances first: freeInstance is itself code in the library. Pointers copied out of
    // the table earlier are not updated by this call and must not be used after it.
    void unload();
    // Looks at the handle alone and says nothing about the seam, which needs its own null check.
    bool loaded() const { return handle_ != nullptr; }
    // Returns a reference to the member, not a copy. Fmi3FixtureDriver stores this reference for
    // its whole life, so the library object has to live at least as long as the driver.
    const Fmi3Functions& functions() const { return functions_; }
    // Also a reference, so it shows whatever error_ holds at the time it is read; copy the text to
    // keep it across another load.
    const std::string& error() const { return error_; }

private:
    // Null is the one mark of a library that is not loaded. Being a void pointer, it needs no
    // operating-system header here.
    void* handle_ = nullptr;
    // The braces set every pointer to null, seamInstantiate included; without them the pointers
    // would be indeterminate until they were assigned.
    Fmi3Functions functions_{};
    std::string error_;
};

// The environment variable QUAYSTONE_FMI3_LIBRARY if set, else the built
// library (compile definition QUAYSTONE_FMI3_LIBRARY_PATH); the seam build is
// QUAYSTONE_FMI3_SEAM_PATH.
const char* fmi3LibraryPath();
// The library to load when instantiateRecorded is wanted, since a build without the seam makes
// that function return null.
const char* fmi3SeamLibraryPath();
// Not the same name as model::instantiationToken, which instantiatePlain passes. Inside this
// namespace the unqualified name means this function, so the model's constant has to be written
// with its qualifier.
const char* instantiationToken();

void recordingLogMessage(fmi3InstanceEnvironment instanceEnvironment, fmi3Status status,
                         fmi3String category, fmi3String message);

// Null when the library has no seam or refuses.
fmi3Instance instantiateRecorded(const Fmi3Functions& f, const char* name,
                                 const char* resourcePath = "/tmp/resources/",
                                 bool loggingOn = true);

// The value references of every variable but time, in order: together they
// name the 306 reals once each, so nValues is 306.
std::size_t allVariables(fmi3ValueReference vr[]);
// The first real of the quantity the real belongs to (below 306).
fmi3ValueReference quantityOf(std::uint32_t vr);

// The SlaveInstance that starts every FMI 3.0 record, for what the FMI
// functions cannot show (the clock, the resource path).
inline quaystone::SlaveInstance* fmi3SlaveRecord(fmi3Instance instance) {
    // Works only while the SlaveInstance is at the very start of the record, because a cast from a
    // void pointer adjusts no address and checks no type. The instance must be a live one from a
    // Quaystone library built with the same SlaveInstance layout as the test. Null stays null. The
    // result is a view, not a new owner: the instance is still freed through freeInstance, after
    // which the pointer must not be used.
    return static_cast<quaystone::SlaveInstance*>(instance);
}

}  // namespace testmaster
