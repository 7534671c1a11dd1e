// The FMI 3.0 adapter behind the exported functions (exports.cpp): what only
// FMI 3.0 has, on top of what FMI 2.0 and 3.0 share
// (fmi/common/fmu_instance.h): its record, its state machine (calls.h),
// quantities as whole arrays, and its logging. Its functions bear the names
// of the exported ones in the namespace quaystone::fmi3.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "fmi/common/fmu_instance.h"
#include "fmi/fmi3/calls.h"
#include "fmi/fmi3/fmi3_types.h"

namespace quaystone {

// The FMI 3.0 instance: what FMI 2.0 and 3.0 share first, so that a pointer
// to the record is a pointer to the core, then what FMI 3.0 adds. Zeroed at
// instantiation.
struct Fmi3Instance {
    FmuInstance fmu;  // fmu.phase is an Fmi3Mode
    // The one log category, logStatusError: on with loggingOn, switched by
    // fmi3SetDebugLogging. Nothing is logged while it is off.
    bool errorsLogged;
    fmi3InstanceEnvironment environment;
    fmi3LogMessageCallback logMessage;
};

static_assert(std::is_standard_layout<Fmi3Instance>::value,
              "the shared record starts the FMI 3.0 record");
static_assert(sizeof(Fmi3Instance) >= snapshotOwnerSize, "no two live records share a tag");

inline Fmi3Mode fmi3ModeOf(const Fmi3Instance* instance) {
    return static_cast<Fmi3Mode>(instance->fmu.phase);
}

inline void fmi3Enter(Fmi3Instance* instance, Fmi3Mode mode) {
    instance->fmu.phase = static_cast<std::uint32_t>(mode);
}

inline Fmi3Instance* fmi3Record(fmi3Instance instance) {
    return static_cast<Fmi3Instance*>(instance);
}

// A message built in place, without allocation; cut short when it would not
// fit. Every '#' is doubled, as FMI 3.0 reads "#<vr>#" as a variable.
struct LogText {
    char text[512];
    std::size_t length;
};

inline constexpr std::uint32_t fmi3TimeReference = model::realCount;

namespace fmi3 {

// ---- instantiation (instantiate.cpp)

// What fmi3InstantiateCoSimulation passes that instantiation reads.
struct Fmi3Arguments {
    fmi3String instanceName;
    fmi3String instantiationToken;
    fmi3String resourcePath;
    fmi3Boolean loggingOn;
    fmi3Boolean eventModeUsed;
    std::size_t nRequiredIntermediateVariables;
    fmi3InstanceEnvironment environment;
    fmi3LogMessageCallback logMessage;
};

// FMI 3.0 has no memory callbacks: the C library's calloc and free.
HostServices libraryHost();

// Null on any refusal, with the reason logged when loggingOn is set and a
// logMessage given. The instance takes three blocks from host: the record,
// the copy of the name and the copy of the resource path (none for a null
// path); a refused block gives null and leaves nothing allocated.
fmi3Instance instantiate(const Fmi3Arguments& arguments, const HostServices& host);

// Null, with the reason logged as above: only co-simulation is built.
fmi3Instance refuseInterface(fmi3Boolean loggingOn, fmi3InstanceEnvironment environment,
                                 fmi3LogMessageCallback logMessage, const char* function);

// ---- logging (logging.cpp)

void logStart(LogText* t, const char* function);
void logAdd(LogText* t, const char* text);
void logAddNumber(LogText* t, std::uint64_t n);
void logAddReal(LogText* t, double x);
// The text up to (not including) the first stop character.
void logAddUntil(LogText* t, const char* text, char stop);

// The message under logStatusError, when that category is on.
void logError(const Fmi3Instance* instance, const LogText& t);
// "function: reason" logged; fmi3Error. A null instance gets fmi3Error alone.
fmi3Status refuse(const Fmi3Instance* instance, const char* function, const char* reason);
// The same for an unsupported function of another interface or capability.
fmi3Status unsupported(fmi3Instance instance, const char* function, const char* reason);
// fmi3SetDebugLogging: no categories switches all; a name that is not a
// declared category refuses the whole call.
fmi3Status setDebugLogging(fmi3Instance instance, fmi3Boolean loggingOn, std::size_t nCategories,
                          const fmi3String categories[]);

const char* modeName(Fmi3Mode mode);
// "function: not allowed in <mode>" logged; fmi3Error, nothing changed.
fmi3Status refuseInMode(const Fmi3Instance* instance, const char* function);
// The call's row allows the instance's mode (one bit test); otherwise false,
// with "<function>: not allowed in <mode>" logged. A null instance is refused
// alone.
inline bool allowed(const Fmi3Instance* instance, Fmi3Call call) {
    if (instance != nullptr && callAllowed(fmi3Rule(call), instance->fmu.phase)) {
        return true;
    }
    refuseInMode(instance, fmi3Rule(call).name);
    return false;
}
// A fault of the shared logic, as FMI 3.0 answers it: "<function>: <reason>"
// logged, fmi3Error, and the terminated state when the fault ends the run.
fmi3Status failed(Fmi3Instance* instance, const char* function, SlaveFault fault);

// ---- simulation control (control.cpp)

fmi3Status enterInitializationMode(fmi3Instance instance, fmi3Float64 startTime,
                                   fmi3Boolean stopTimeDefined, fmi3Float64 stopTime);
fmi3Status exitInitializationMode(fmi3Instance instance);
// Every flag false and lastSuccessfulTime the clock, whatever the outcome.
fmi3Status doStep(fmi3Instance instance, fmi3Float64 currentCommunicationPoint,
                    fmi3Float64 communicationStepSize, fmi3Boolean* eventHandlingNeeded,
                    fmi3Boolean* terminateSimulation, fmi3Boolean* earlyReturn,
                    fmi3Float64* lastSuccessfulTime);
fmi3Status terminate(fmi3Instance instance);
// Back to the state right after instantiation; FMU states stay valid.
fmi3Status reset(fmi3Instance instance);
void freeInstance(fmi3Instance instance);

// ---- FMU states (state.cpp), through the shared snapshots

fmi3Status getFMUState(fmi3Instance instance, fmi3FMUState* state);
fmi3Status setFMUState(fmi3Instance instance, fmi3FMUState state);
fmi3Status freeFMUState(fmi3Instance instance, fmi3FMUState* state);
fmi3Status serializedFMUStateSize(fmi3Instance instance, fmi3FMUState state, std::size_t* size);
fmi3Status serializeFMUState(fmi3Instance instance, fmi3FMUState state, fmi3Byte bytes[],
                              std::size_t size);
fmi3Status deserializeFMUState(fmi3Instance instance, const fmi3Byte bytes[], std::size_t size,
                                fmi3FMUState* state);

// ---- variable access (access.cpp): one quantity is one variable, named by
// the value reference of its first element; time is value reference 306.


fmi3Status getFloat64(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                        std::size_t nValueReferences, fmi3Float64 values[],
                        std::size_t nValues);
fmi3Status setFloat64(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                        std::size_t nValueReferences, const fmi3Float64 values[],
                        std::size_t nValues);
// A type (or kind of value) the model has none of: only a request for none
// succeeds.
fmi3Status noValues(fmi3Instance instance, const char* function, const char* what,
                        std::size_t nValueReferences);

}  // namespace fmi3
}  // namespace quaystone
