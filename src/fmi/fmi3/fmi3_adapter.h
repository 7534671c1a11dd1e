// The FMI 3.0 adapter behind the exported functions (exports.cpp): what only
// FMI 3.0 has, on top of the shared slave logic (slave/slave.h): its record,
// its state machine, quantities as whole arrays, and its logging.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "fmi/fmi3/fmi3_types.h"
#include "slave/slave.h"
#include "slave/snapshot.h"

// The states of the FMI 3.0 co-simulation state machine without event mode.
enum class Fmi3Mode : std::uint32_t {
    instantiated,
    initializationMode,
    stepMode,
    terminated,
    count
};

// The FMI 3.0 instance: the shared record first, so that a pointer to either
// is a pointer to both, then what FMI 3.0 adds. Zeroed at instantiation.
struct Fmi3Instance {
    SlaveInstance slave;
    // What an initialisation would compute from what is set now, for gets in
    // initialization mode (slave.h, instancePreviewInitialize); current
    // until the next set.
    SlaveInstance preview;
    bool previewCurrent;
    // The state (mode.phase, an Fmi3Mode) and the experiment of
    // fmi3EnterInitializationMode; FMU states carry both.
    SlaveMode mode;
    SnapshotTable snapshots;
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
    return static_cast<Fmi3Mode>(instance->mode.phase);
}

inline void fmi3Enter(Fmi3Instance* instance, Fmi3Mode mode) {
    instance->mode.phase = static_cast<std::uint32_t>(mode);
}

inline Fmi3Instance* fmi3Record(fmi3Instance instance) {
    return static_cast<Fmi3Instance*>(instance);
}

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
HostServices fmi3LibraryHost();

// Null on any refusal, with the reason logged when loggingOn is set and a
// logMessage given. The instance takes three blocks from host: the record,
// the copy of the name and the copy of the resource path (none for a null
// path); a refused block gives null and leaves nothing allocated.
fmi3Instance fmi3Instantiate(const Fmi3Arguments& arguments, const HostServices& host);

// Null, with the reason logged as above: only co-simulation is built.
fmi3Instance fmi3RefuseInterface(fmi3Boolean loggingOn, fmi3InstanceEnvironment environment,
                                 fmi3LogMessageCallback logMessage, const char* function);

// ---- logging (logging.cpp)

// A message built in place, without allocation; cut short when it would not
// fit. Every '#' is doubled, as FMI 3.0 reads "#<vr>#" as a variable.
struct LogText {
    char text[512];
    std::size_t length;
};

void logStart(LogText* t, const char* function);
void logAdd(LogText* t, const char* text);
void logAddNumber(LogText* t, std::uint64_t n);
void logAddReal(LogText* t, double x);
// The text up to (not including) the first stop character.
void logAddUntil(LogText* t, const char* text, char stop);

// The message under logStatusError, when that category is on.
void fmi3LogError(const Fmi3Instance* instance, const LogText& t);
// "function: reason" logged; fmi3Error. A null instance gets fmi3Error alone.
fmi3Status fmi3Refuse(const Fmi3Instance* instance, const char* function, const char* reason);
// The same for an unsupported function of another interface or capability.
fmi3Status fmi3Unsupported(fmi3Instance instance, const char* function, const char* reason);
// fmi3SetDebugLogging: no categories switches all; a name that is not a
// declared category refuses the whole call.
fmi3Status fmi3SetLogging(fmi3Instance instance, fmi3Boolean loggingOn, std::size_t nCategories,
                          const fmi3String categories[]);

const char* fmi3ModeName(Fmi3Mode mode);
// "function: not allowed in <mode>" logged; fmi3Error, nothing changed.
fmi3Status fmi3RefuseInMode(const Fmi3Instance* instance, const char* function);

// ---- simulation control (control.cpp)

fmi3Status fmi3EnterInitialization(fmi3Instance instance, fmi3Float64 startTime,
                                   fmi3Boolean stopTimeDefined, fmi3Float64 stopTime);
fmi3Status fmi3ExitInitialization(fmi3Instance instance);
// Every flag false and lastSuccessfulTime the clock, whatever the outcome.
fmi3Status fmi3Step(fmi3Instance instance, fmi3Float64 currentCommunicationPoint,
                    fmi3Float64 communicationStepSize, fmi3Boolean* eventHandlingNeeded,
                    fmi3Boolean* terminateSimulation, fmi3Boolean* earlyReturn,
                    fmi3Float64* lastSuccessfulTime);
fmi3Status fmi3EndRun(fmi3Instance instance);
// Back to the state right after instantiation; FMU states stay valid.
fmi3Status fmi3ResetInstance(fmi3Instance instance);
// What gets read: in initialization mode the preview of the initial
// equations on what is set now, otherwise the instance itself.
SlaveInstance* fmi3ReadSource(Fmi3Instance* instance);
void fmi3Release(fmi3Instance instance);

// ---- FMU states (state.cpp), through the shared snapshots

fmi3Status fmi3GetState(fmi3Instance instance, fmi3FMUState* state);
fmi3Status fmi3SetState(fmi3Instance instance, fmi3FMUState state);
fmi3Status fmi3FreeState(fmi3Instance instance, fmi3FMUState* state);
fmi3Status fmi3StateSize(fmi3Instance instance, fmi3FMUState state, std::size_t* size);
fmi3Status fmi3SerializeState(fmi3Instance instance, fmi3FMUState state, fmi3Byte bytes[],
                              std::size_t size);
fmi3Status fmi3DeserializeState(fmi3Instance instance, const fmi3Byte bytes[], std::size_t size,
                                fmi3FMUState* state);

// ---- variable access (access.cpp): one quantity is one variable, named by
// the value reference of its first element; time is value reference 306.

inline constexpr fmi3ValueReference fmi3TimeReference = model::realCount;

fmi3Status fmi3GetReals(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                        std::size_t nValueReferences, fmi3Float64 values[],
                        std::size_t nValues);
fmi3Status fmi3SetReals(fmi3Instance instance, const fmi3ValueReference valueReferences[],
                        std::size_t nValueReferences, const fmi3Float64 values[],
                        std::size_t nValues);
// A type (or kind of value) the model has none of: only a request for none
// succeeds.
fmi3Status fmi3NoValues(fmi3Instance instance, const char* function, const char* what,
                        std::size_t nValueReferences);
