// Identity, instantiation and release of a slave instance.
#include <cstring>

#include "fmi/slave_api.h"
#include "fmi/slave_instance.h"
#include "model_table.h"
#include "runtime/model_store.h"

namespace {

constexpr double internalStepSize = 0.01;

// Only the exact model GUID passes: a prefix or the empty string is as wrong
// as any other string.
bool guidMatches(fmiString fmuGUID) {
    return fmuGUID != nullptr && std::strcmp(fmuGUID, model::guid) == 0;
}

void setInitialFields(SlaveInstance* instance) {
    instance->stopRequested = false;
    instance->parametersChanged = false;
    instance->stopTimeDefined = false;
    instance->stopTime = 0.0;
    instance->time = 0.0;
    instance->stepSize = internalStepSize;
    instance->parameterBase = &instance->reals[0];
    instance->initialValueBase = &instance->reals[model::parameterCount];
    instance->variableBase = &instance->reals[model::parameterCount + model::initialValueCount];
    instance->stateBase =
        &instance->reals[model::parameterCount + model::initialValueCount + model::variableCount];
    instance->rateBase = &instance->reals[model::parameterCount + model::initialValueCount +
                                          model::variableCount + model::stateCount];
}

// Number of leading characters of an fmuLocation that are URI scheme rather
// than path. A drive letter keeps its position; a path without one keeps its
// leading slash.
std::size_t schemeLength(const char* location, std::size_t length) {
    if (std::strncmp(location, "file:///", 8) == 0) {
        return (length > 9 && location[9] == ':') ? 8 : 7;
    }
    if (std::strncmp(location, "file://", 7) == 0) {
        return 5;
    }
    if (std::strncmp(location, "file:/", 6) == 0) {
        return (length > 7 && location[7] == ':') ? 6 : 5;
    }
    return 0;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Writes the decoded path and returns its length; a "%xx" escape becomes one
// byte, every slash (decoded or not) a backslash.
std::size_t decodePath(char* out, const char* in) {
    std::size_t o = 0;
    for (std::size_t i = 0; in[i] != '\0'; ++i) {
        char c = in[i];
        if (c == '%' && in[i + 1] != '\0' && in[i + 2] != '\0') {
            const int high = hexValue(in[i + 1]);
            const int low = hexValue(in[i + 2]);
            if (high >= 0 && low >= 0) {
                c = static_cast<char>(high * 16 + low);
                i += 2;
            }
        }
        out[o++] = (c == '/') ? '\\' : c;
    }
    return o;
}

}  // namespace

const char* instanceTypesPlatform() {
    return "standard32";
}

const char* instanceVersion() {
    return "1.0";
}

char* locationToPath(SlaveInstance* instance, const char* location) {
    if (location == nullptr || location[0] == '\0') {
        return nullptr;
    }
    const char* rest = location + schemeLength(location, std::strlen(location));
    const std::size_t restLength = std::strlen(rest);
    if (restLength == 0) {
        return nullptr;
    }
    // Room for the path, one added backslash and the terminating zero.
    char* path = static_cast<char*>(instance->callbacks.allocateMemory(restLength + 2, 1));
    if (path == nullptr) {
        return nullptr;
    }
    const std::size_t n = decodePath(path, rest);
    if (path[n - 1] == '\\') {
        path[n] = '\0';
    } else {
        path[n] = '\\';
        path[n + 1] = '\0';
    }
    return path;
}

namespace {

// Steps that need no memory: callbacks, name and GUID. Failures go to the
// master's logger with a null component and the master's name; the texts are
// fixed and hold no conversion, so each is its own format.
bool argumentsAccepted(fmiString instanceName, fmiString fmuGUID,
                       const fmiCallbackFunctions* functions) {
    if (functions->logger == nullptr) {
        return false;
    }
    if (instanceName == nullptr || instanceName[0] == '\0') {
        functions->logger(nullptr, "?", fmiError, "error", "Missing instance name.");
        return false;
    }
    if (!guidMatches(fmuGUID)) {
        functions->logger(nullptr, instanceName, fmiError, "error", "Wrong GUID %s. Expected %s.",
                          fmuGUID != nullptr ? fmuGUID : "(null)", model::guid);
        return false;
    }
    if (functions->allocateMemory == nullptr || functions->freeMemory == nullptr) {
        functions->logger(nullptr, instanceName, fmiError, "error",
                          "Missing memory callback function.");
        return false;
    }
    return true;
}

// The zeroed record with its copy of the name, or null with nothing left
// allocated.
SlaveInstance* allocateRecord(fmiString instanceName, const fmiCallbackFunctions* functions) {
    void* block = functions->allocateMemory(1, sizeof(SlaveInstance));
    if (block == nullptr) {
        functions->logger(nullptr, instanceName, fmiError, "error",
                          "Out of memory while allocating model instance");
        return nullptr;
    }
    // The master's allocator need not zero-fill.
    std::memset(block, 0, sizeof(SlaveInstance));
    SlaveInstance* instance = static_cast<SlaveInstance*>(block);

    const std::size_t nameLength = std::strlen(instanceName);
    instance->instanceName = static_cast<char*>(functions->allocateMemory(nameLength + 1, 1));
    if (instance->instanceName == nullptr) {
        functions->logger(nullptr, instanceName, fmiError, "error",
                          "fmiInstantiateSlave: Out of memory while allocating instance name");
        functions->freeMemory(block);
        return nullptr;
    }
    std::memcpy(instance->instanceName, instanceName, nameLength + 1);
    return instance;
}

}  // namespace

SlaveInstance* instanceCreate(fmiString instanceName, fmiString fmuGUID, fmiString fmuLocation,
                              const fmiCallbackFunctions* functions) {
    if (!argumentsAccepted(instanceName, fmuGUID, functions)) {
        return nullptr;
    }
    SlaveInstance* instance = allocateRecord(instanceName, functions);
    if (instance == nullptr) {
        return nullptr;
    }
    setInitialFields(instance);
    instance->callbacks = *functions;
    instance->resourceLocation = locationToPath(instance, fmuLocation);
    modelSetup(instance);
    return instance;
}

void instanceFree(SlaveInstance* instance) {
    if (instance == nullptr) {
        return;
    }
    const fmiCallbackFreeMemory freeMemory = instance->callbacks.freeMemory;
    if (instance->resourceLocation != nullptr) {
        freeMemory(instance->resourceLocation);
        instance->resourceLocation = nullptr;
    }
    if (instance->instanceName != nullptr) {
        freeMemory(instance->instanceName);
        instance->instanceName = nullptr;
    }
    freeMemory(instance);
}
