// FMI 2.0 instantiation and release: the identity checks, the messages and
// the resource folder as a native path.
#include <cstring>

#include "fmi/common/instantiation_messages.h"
#include "fmi/fmi2/fmi2_adapter.h"
#include "model_table.h"
#include "slave/uri.h"

namespace quaystone::fmi2 {
namespace {

#ifdef _WIN32
constexpr char separator = '\\';
#else
constexpr char separator = '/';
#endif

bool guidMatches(fmi2String fmuGUID) {
    return fmuGUID != nullptr && std::strcmp(fmuGUID, model::guidFmi2) == 0;
}

// The path part of a file: URI, or null for anything else: "file:///p" and
// "file://localhost/p" give "/p", "file:/p" gives "/p", "file://host/p"
// gives "//host/p" (a UNC path on Windows).
const char* uriPath(const char* uri) {
    if (std::strncmp(uri, "file:", 5) != 0) {
        return nullptr;
    }
    const char* rest = uri + 5;
    if (std::strncmp(rest, "//localhost/", 12) == 0) {
        return rest + 11;
    }
    if (std::strncmp(rest, "///", 3) == 0) {
        return rest + 2;
    }
    return rest[0] == '/' ? rest : nullptr;
}

// The decoded path and its length; on Windows a drive letter loses the
// slash before it and every slash turns a backslash.
std::size_t decodePath(char* out, const char* in) {
#ifdef _WIN32
    if (in[0] == '/' && in[1] != '\0' && in[2] == ':') {
        ++in;
    }
#endif
    return uriDecodePath(out, in, separator);
}

// A refusal of the shared logic, as FMI 2.0 masters know it: the fixed
// text as the argument of "%s".
void logRefusal(fmi2CallbackLogger logger, void* environment, const char* instanceName,
                SlaveFault fault) {
    logger(environment, instanceName, fmi2Error, "logStatusError", "%s",
           instantiationMessage(fault, FmiVersion::fmi2));
}

}  // namespace

char* resourcePathOf(SlaveInstance* instance, const char* uri) {
    if (uri == nullptr) {
        return nullptr;
    }
    const char* path = uriPath(uri);
    if (path == nullptr) {
        return nullptr;
    }
    // Room for the path, one added separator and the terminating zero.
    char* out = static_cast<char*>(instance->host.allocate(std::strlen(path) + 2, 1));
    if (out == nullptr) {
        return nullptr;
    }
    const std::size_t n = decodePath(out, path);
    if (n > 0 && out[n - 1] == separator) {
        out[n] = '\0';
    } else {
        out[n] = separator;
        out[n + 1] = '\0';
    }
    return out;
}

fmi2Component instantiate(fmi2String instanceName, fmi2Type fmuType, fmi2String fmuGUID,
                          fmi2String fmuResourceLocation, const fmi2CallbackFunctions* functions,
                          fmi2Boolean loggingOn) {
    if (functions == nullptr || functions->logger == nullptr) {
        return nullptr;
    }
    const fmi2CallbackLogger logger = functions->logger;
    void* const environment = functions->componentEnvironment;
    if (!instanceNameGiven(instanceName)) {
        logRefusal(logger, environment, "?", SlaveFault::missingName);
        return nullptr;
    }
    if (fmuType == fmi2ModelExchange) {
        logger(environment, instanceName, fmi2Error, "logStatusError", "%s",
               "This FMU supports co-simulation only; model exchange was requested.");
        return nullptr;
    }
    if (fmuType != fmi2CoSimulation) {
        logger(environment, instanceName, fmi2Error, "logStatusError",
               "This FMU supports co-simulation only; unknown FMU type %d was requested.",
               static_cast<int>(fmuType));
        return nullptr;
    }
    if (!guidMatches(fmuGUID)) {
        logger(environment, instanceName, fmi2Error, "logStatusError",
               "Wrong GUID %s. Expected %s.", fmuGUID != nullptr ? fmuGUID : "(null)",
               model::guidFmi2);
        return nullptr;
    }
    const HostServices host{functions->allocateMemory, functions->freeMemory};
    SlaveFault fault = SlaveFault::none;
    FmuInstance* fmu = fmuCreate(instanceName, host, sizeof(Fmi2Instance), &fault);
    if (fmu == nullptr) {
        logRefusal(logger, environment, instanceName, fault);
        return nullptr;
    }
    Fmi2Instance* record = reinterpret_cast<Fmi2Instance*>(fmu);
    record->logger = logger;
    record->environment = environment;
    // Status messages unless switched off; the debug category when asked for.
    record->logCategories = logStatusError | logStatusDiscard | (loggingOn ? logCalls : 0u);
    fmu->core.resourceLocation = resourcePathOf(&fmu->core, fmuResourceLocation);
    return record;
}

void freeInstance(fmi2Component c) {
    Fmi2Instance* record = fmi2Record(c);
    if (record != nullptr) {
        fmuFree(&record->fmu);
    }
}

}  // namespace quaystone::fmi2
