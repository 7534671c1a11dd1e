/*
 * Resolves the FMI 2.0 functions of a library into a table of typed pointers and supplies
 * callbacks that feed the recorder shared with FMI 1.0. A load pairs each exported name with the
 * address of a member in a local table, and publishes that table only once loadFunctions has
 * returned a handle. The callbacks borrow their allocator from recordingCallbacks, so memory
 * events of both versions are recorded together.
 */
#include "tests/master/fmi2_master.h"

#include <cstdarg>
#include <cstdlib>
#include <utility>

#include "model_table.h"

namespace testmaster {

// Index i here and in memberSlot must mean the same function: entry 10 is fmi2GetReal and slot 10
// is &f.getReal. The slots are untyped, so the compiler accepts a swapped pair.
const char* const fmi2FunctionNames[fmi2FunctionCount] = {
    "fmi2GetTypesPlatform", "fmi2GetVersion", "fmi2SetDebugLogging", "fmi2Instantiate",
    "fmi2FreeInstance", "fmi2SetupExperiment", "fmi2EnterInitializationMode",
    "fmi2ExitInitializationMode", "fmi2Terminate", "fmi2Reset", "fmi2GetReal",
    "fmi2GetInteger", "fmi2GetBoolean", "fmi2GetString", "fmi2SetReal", "fmi2SetInteger",
    "fmi2SetBoolean", "fmi2SetString", "fmi2GetFMUstate", "fmi2SetFMUstate",
    "fmi2FreeFMUstate", "fmi2SerializedFMUstateSize", "fmi2SerializeFMUstate",
    "fmi2DeSerializeFMUstate", "fmi2GetDirectionalDerivative", "fmi2SetRealInputDerivatives",
    "fmi2GetRealOutputDerivatives", "fmi2DoStep", "fmi2CancelStep", "fmi2GetStatus",
    "fmi2GetRealStatus", "fmi2GetIntegerStatus", "fmi2GetBooleanStatus", "fmi2GetStringStatus",
};

namespace {

// The members of Fmi2Functions in declaration order, the order of the names.
void* memberSlot(Fmi2Functions& f, std::size_t i) {
    void* slots[fmi2FunctionCount] = {
        &f.getTypesPlatform, &f.getVersion, &f.setDebugLogging, &f.instantiate,
        &f.freeInstance, &f.setupExperiment, &f.enterInitializationMode,
        &f.exitInitializationMode, &f.terminate, &f.reset, &f.getReal, &f.getInteger,
        &f.getBoolean, &f.getString, &f.setReal, &f.setInteger, &f.setBoolean, &f.setString,
        &f.getFMUstate, &f.setFMUstate, &f.freeFMUstate, &f.serializedFMUstateSize,
        &f.serializeFMUstate, &f.deSerializeFMUstate, &f.getDirectionalDerivative,
        &f.setRealInputDerivatives, &f.getRealOutputDerivatives, &f.doStep, &f.cancelStep,
        &f.getStatus, &f.getRealStatus, &f.getIntegerStatus, &f.getBooleanStatus,
        &f.getStringStatus,
    };
    return slots[i];
}

// Only the address is used, as a recognisable non-null environment that log records can be
// compared with.
int environmentTag = 0;

void recordingLogger(fmi2ComponentEnvironment environment, fmi2String instanceName,
                     fmi2Status status, fmi2String category, fmi2String message, ...) {
    va_list args;
    va_start(args, message);
    std::string text = formatMessage(message, args);
    va_end(args);
    // Null names and categories are recorded as visible text. The cast carries the numeric status
    // over into the FMI 1.0 type that the recorder uses.
    recordLog(LogRecord{environment, instanceName != nullptr ? instanceName : "<null>",
                        static_cast<fmiStatus>(status), category != nullptr ? category : "<null>",
                        std::move(text)});
}

void recordingStepFinished(fmi2ComponentEnvironment, fmi2Status) {
    // Never called by this slave; an FMI 1.0 stepFinished counts the same.
    recordingCallbacks().stepFinished(nullptr, fmiOK);
}

}  // namespace

Fmi2Library::~Fmi2Library() {
    unload();
}

bool Fmi2Library::load(const char* path) {
    unload();
    Fmi2Functions f{};
    void* slots[fmi2FunctionCount];
    for (std::size_t i = 0; i < fmi2FunctionCount; ++i) {
        slots[i] = memberSlot(f, i);
    }
    handle_ = loadFunctions(path, fmi2FunctionNames, slots, fmi2FunctionCount, error_);
    if (handle_ == nullptr) {
        return false;
    }
    // Reached only with a handle, so after a failed load functions_ keeps the nulls that unload
    // put there.
    functions_ = f;
    return true;
}

void Fmi2Library::unload() {
    if (handle_ != nullptr) {
        closeLibrary(handle_);
        handle_ = nullptr;
    }
    functions_ = Fmi2Functions{};
}

const char* defaultFmi2LibraryPath() {
    const char* fromEnvironment = std::getenv("QUAYSTONE_FMI2_LIBRARY");
    // A variable that is set but empty counts as unset, so the built-in path still applies.
    if (fromEnvironment != nullptr && fromEnvironment[0] != '\0') {
        return fromEnvironment;
    }
#ifdef QUAYSTONE_FMI2_LIBRARY_PATH
    return QUAYSTONE_FMI2_LIBRARY_PATH;
#else
    return "Quaystone";
#endif
}

const char* fmi2Guid() {
    return model::guidFmi2;
}

void* fmi2Environment() {
    return &environmentTag;
}

fmi2CallbackFunctions fmi2RecordingCallbacks() {
    const fmiCallbackFunctions memory = recordingCallbacks();
    // The initialiser is positional: logger, allocate, free, stepFinished, environment.
    return fmi2CallbackFunctions{recordingLogger, memory.allocateMemory, memory.freeMemory,
                                 recordingStepFinished, fmi2Environment()};
}

}  // namespace testmaster
