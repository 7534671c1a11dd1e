// FMI 1.0 instantiation: the identity checks, the messages and the resource
// path in Windows form.
#include <cstring>

#include "fmi/common/instantiation_messages.h"
#include "fmi/fmi1/fmi1_adapter.h"
#include "model_table.h"
#include "slave/uri.h"

namespace quaystone::fmi1 {
namespace {

// Only the exact model GUID passes: a prefix or the empty string is as wrong
// as any other string.
bool guidMatches(fmiString fmuGUID) {
    return fmuGUID != nullptr && std::strcmp(fmuGUID, model::guidFmi1) == 0;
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

// A refusal of the shared logic, as FMI 1.0 masters know it, with a null
// component; the fixed text is its own format.
void logRefusal(fmiCallbackLogger logger, const char* instanceName, SlaveFault fault) {
    logger(nullptr, instanceName, fmiError, "error",
           instantiationMessage(fault, FmiVersion::fmi1));
}

}  // namespace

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
    char* path = static_cast<char*>(instance->host.allocate(restLength + 2, 1));
    if (path == nullptr) {
        return nullptr;
    }
    // A "%xx" escape becomes one byte, every slash (decoded or not) a
    // backslash.
    const std::size_t n = uriDecodePath(path, rest, '\\');
    if (path[n - 1] == '\\') {
        path[n] = '\0';
    } else {
        path[n] = '\\';
        path[n + 1] = '\0';
    }
    return path;
}

// Failures go to the master's logger with a null component and the master's
// name ("?" when there is none).
fmiComponent instantiate(fmiString instanceName, fmiString fmuGUID, fmiString fmuLocation,
                         const fmiCallbackFunctions* functions) {
    const fmiCallbackLogger logger = functions->logger;
    if (logger == nullptr) {
        return nullptr;
    }
    if (!instanceNameGiven(instanceName)) {
        logRefusal(logger, "?", SlaveFault::missingName);
        return nullptr;
    }
    if (!guidMatches(fmuGUID)) {
        logger(nullptr, instanceName, fmiError, "error", "Wrong GUID %s. Expected %s.",
               fmuGUID != nullptr ? fmuGUID : "(null)", model::guidFmi1);
        return nullptr;
    }
    const HostServices host{functions->allocateMemory, functions->freeMemory};
    const SlaveSetup setup{instanceName, host, sizeof(SlaveInstance)};
    SlaveFault fault = SlaveFault::none;
    SlaveInstance* instance = instanceCreate(setup, &fault);
    if (instance == nullptr) {
        logRefusal(logger, instanceName, fault);
        return nullptr;
    }
    instance->resourceLocation = locationToPath(instance, fmuLocation);
    return instance;
}

}  // namespace quaystone::fmi1
