// FMI 3.0 instantiation: the identity and capability checks, the messages,
// and the copy of the resource path.
#include <cstdlib>
#include <cstring>

#include "fmi/fmi3/fmi3_adapter.h"
#include "model_table.h"

namespace {

void* libraryAllocate(std::size_t count, std::size_t size) {
    return std::calloc(count, size);
}

void libraryRelease(void* block) {
    std::free(block);
}

// Only the exact token of the model description passes.
bool tokenMatches(fmi3String token) {
    return token != nullptr && std::strcmp(token, model::instantiationToken) == 0;
}

// Before there is an instance the importer's switch alone decides.
void logRefusal(fmi3Boolean loggingOn, fmi3InstanceEnvironment environment,
                fmi3LogMessageCallback logMessage, const LogText& t) {
    if (loggingOn && logMessage != nullptr) {
        logMessage(environment, fmi3Error, "logStatusError", t.text);
    }
}

void refuse(const Fmi3Arguments& a, const char* reason) {
    LogText t;
    logStart(&t, "fmi3InstantiateCoSimulation");
    logAdd(&t, reason);
    logRefusal(a.loggingOn, a.environment, a.logMessage, t);
}

void refuseToken(const Fmi3Arguments& a) {
    LogText t;
    logStart(&t, "fmi3InstantiateCoSimulation");
    logAdd(&t, "wrong instantiation token ");
    logAdd(&t, a.instantiationToken != nullptr ? a.instantiationToken : "(null)");
    logAdd(&t, ", expected ");
    logAdd(&t, model::instantiationToken);
    logRefusal(a.loggingOn, a.environment, a.logMessage, t);
}

// Everything the importer asks for that this FMU cannot give, before any
// allocation.
bool argumentsAccepted(const Fmi3Arguments& a) {
    if (!instanceNameGiven(a.instanceName)) {
        refuse(a, slaveFaultText(SlaveFault::missingName));
        return false;
    }
    if (!tokenMatches(a.instantiationToken)) {
        refuseToken(a);
        return false;
    }
    if (a.eventModeUsed) {
        refuse(a, "event mode requested, but this FMU has no event mode (hasEventMode is false)");
        return false;
    }
    if (a.nRequiredIntermediateVariables > 0) {
        refuse(a, "intermediate variables requested, but this FMU has no intermediate update");
        return false;
    }
    return true;
}

}  // namespace

HostServices fmi3LibraryHost() {
    return HostServices{libraryAllocate, libraryRelease};
}

fmi3Instance fmi3Instantiate(const Fmi3Arguments& a, const HostServices& host) {
    if (!argumentsAccepted(a)) {
        return nullptr;
    }
    SlaveFault fault = SlaveFault::none;
    SlaveInstance* slave = instanceCreate(SlaveSetup{a.instanceName, host, sizeof(Fmi3Instance)},
                                          &fault);
    if (slave == nullptr) {
        refuse(a, slaveFaultText(fault));
        return nullptr;
    }
    if (a.resourcePath != nullptr) {
        slave->resourceLocation = hostCopyText(host, a.resourcePath);
        if (slave->resourceLocation == nullptr) {
            instanceFree(slave);
            refuse(a, "out of memory while copying the resource path");
            return nullptr;
        }
    }
    // The shared record is the first member of the zeroed FMI 3.0 record.
    Fmi3Instance* instance = reinterpret_cast<Fmi3Instance*>(slave);
    instancePreviewSetup(&instance->preview);
    instance->previewCurrent = false;
    instance->mode = SlaveMode{static_cast<std::uint32_t>(Fmi3Mode::instantiated), false, 0.0, 0.0};
    snapshotTableSetup(&instance->snapshots, instance);
    instance->errorsLogged = a.loggingOn;
    instance->environment = a.environment;
    instance->logMessage = a.logMessage;
    return instance;
}

fmi3Instance fmi3RefuseInterface(fmi3Boolean loggingOn, fmi3InstanceEnvironment environment,
                                 fmi3LogMessageCallback logMessage, const char* function) {
    LogText t;
    logStart(&t, function);
    logAdd(&t, "this FMU implements co-simulation only");
    logRefusal(loggingOn, environment, logMessage, t);
    return nullptr;
}
