#include "tests/master/fmi2_master.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "model_table.h"

namespace testmaster {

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

int environmentTag = 0;

void recordingLogger(fmi2ComponentEnvironment environment, fmi2String instanceName,
                     fmi2Status status, fmi2String category, fmi2String message, ...) {
    std::string text;
    if (message != nullptr) {
        va_list args;
        va_start(args, message);
        va_list again;
        va_copy(again, args);
        const int length = std::vsnprintf(nullptr, 0, message, args);
        va_end(args);
        if (length > 0) {
            std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
            std::vsnprintf(buffer.data(), buffer.size(), message, again);
            text.assign(buffer.data(), static_cast<std::size_t>(length));
        }
        va_end(again);
    }
    recordLog(LogRecord{environment, instanceName != nullptr ? instanceName : "<null>",
                        static_cast<fmiStatus>(status), category != nullptr ? category : "<null>",
                        text});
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
    error_.clear();
    void* handle = openLibrary(path, error_);
    if (handle == nullptr) {
        error_ = std::string("cannot load ") + path + ": " + error_;
        return false;
    }
    Fmi2Functions f{};
    for (std::size_t i = 0; i < fmi2FunctionCount; ++i) {
        if (!findSymbol(handle, fmi2FunctionNames[i], memberSlot(f, i))) {
            error_ = std::string("missing function ") + fmi2FunctionNames[i] + " in " + path;
            closeLibrary(handle);
            return false;
        }
    }
    handle_ = handle;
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
    return fmi2CallbackFunctions{recordingLogger, memory.allocateMemory, memory.freeMemory,
                                 recordingStepFinished, fmi2Environment()};
}

}  // namespace testmaster
