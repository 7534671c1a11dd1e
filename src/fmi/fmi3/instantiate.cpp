// FMI 3.0 instantiation: the identity and capability checks, the messages,
// and the copy of the resource path.
#include <cstdlib>
#include <cstring>

#include "fmi/fmi3/fmi3_adapter.h"
#include "model_table.h"

namespace quaystone::fmi3 {

namespace {

// The count and size go straight to calloc, so a block arrives with every byte zero, and a failed
// allocation comes back as null.
void* libraryAllocate(std::size_t count, std::size_t size) {
    return std::calloc(count, size);
}

void libraryRelease(void* block) {
    std::free(block);
}

// Only the exact token of the model description passes.
bool tokenMatches(fmi3String token) {
    // The null test comes first because strcmp may not be given a null pointer.
    return token != nullptr && std::strcmp(token, model::instantiationToken) == 0;
}

// Before there is an instance the importer's switch alone decides.
void logRefusal(fmi3Boolean loggingOn, fmi3InstanceEnvironment environment,
                fmi3LogMessageCallback logMessage, const LogText& t) {
    if (loggingOn && logMessage != nullptr) {
        // The text lives in the caller's LogText on the stack, so the pointer is good only until
        // the callback returns.
        logMessage(environment, fmi3Error, "logStatusError", t.text);
    }
}

// Unlike the refuse that takes an instance, this one works from the arguments alone and returns
// nothing; the caller itself must return null.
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
    // A null token is shown as "(null)". A very long one can use up the fixed buffer and cut off
    // the expected token after it.
    logAdd(&t, a.instantiationToken != nullptr ? a.instantiationToken : "(null)");
    logAdd(&t, ", expected ");
    logAdd(&t, model::instantiationToken);
    logRefusal(a.loggingOn, a.environment, a.logMessage, t);
}

// Everything the importer asks for that this FMU cannot give, before any
// allocation.
bool argumentsAccepted(const Fmi3Arguments& a) {
    // The checks stop at the first failure, so a call with both a missing name and a wrong token
    // logs only the name.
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

HostServices libraryHost() {
    return HostServices{libraryAllocate, libraryRelease};
}

fmi3Instance instantiate(const Fmi3Arguments& a, const HostServices& host) {
    if (!argumentsAccepted(a)) {
        return nullptr;
    }
    SlaveFault fault = SlaveFault::none;
    // The size is that of the whole FMI 3.0 record, not of FmuInstance: the cast and the three
    // field writes below need the room behind the shared part.
    FmuInstance* fmu = fmuCreate(a.instanceName, host, sizeof(Fmi3Instance), &fault);
    if (fmu == nullptr) {
        refuse(a, slaveFaultText(fault));
        return nullptr;
    }
    if (a.resourcePath != nullptr) {
        fmu->core.resourceLocation = hostCopyText(host, a.resourcePath);
        if (fmu->core.resourceLocation == nullptr) {
            // The instance is given up before the callback runs. The refusal reads only the
            // arguments, never the freed record.
            fmuFree(fmu);
            refuse(a, "out of memory while copying the resource path");
            return nullptr;
        }
    }
    // This is valid because fmu is the first member of a standard-layout struct, so both pointers
    // hold the same address.
    Fmi3Instance* instance = reinterpret_cast<Fmi3Instance*>(fmu);
    instance->errorsLogged = a.loggingOn;
    instance->environment = a.environment;
    instance->logMessage = a.logMessage;
    return instance;
}

fmi3Instance refuseInterface(fmi3Boolean loggingOn, fmi3InstanceEnvironment environment,
                                 fmi3LogMessageCallback logMessage, const char* function) {
    LogText t;
    logStart(&t, function);
    logAdd(&t, "this FMU implements co-simulation only");
    logRefusal(loggingOn, environment, logMessage, t);
    return nullptr;
}

}  // namespace quaystone::fmi3
