// Instantiation, release and reset of the vessel: the identity checks, the
// one allocation of the record and the copy of the name.
#include <cstring>

#include "fmi/vessel2/vessel2_adapter.h"
#include "vessel_table.h"

namespace quaystone::vessel2 {
namespace {

// Calls the master's logger directly, because instantiate has no finished record yet for log or
// refuse to read. The text goes in as the argument of "%s", so a percent sign in it is printed and
// not taken as a format.
void refusal(fmi2CallbackLogger logger, void* environment, const char* name, const char* text) {
    logger(environment, name, fmi2Error, "logStatusError", "%s", text);
}

// Every variable at its start value, the experiment unset, instantiated.
void startAfresh(VesselInstance* record) {
    vesselSetDefaults(&record->vessel);
    // Any preview was worked out from values that vesselSetDefaults has just replaced, so it must
    // not count as current.
    record->previewCurrent = false;
    record->startTime = 0.0;
    record->stopTimeDefined = false;
    record->stopTime = 0.0;
    enter(record, Fmi2Phase::instantiated);
}

}  // namespace

fmi2Component instantiate(fmi2String instanceName, fmi2Type fmuType, fmi2String fmuGUID,
                          const fmi2CallbackFunctions* functions, fmi2Boolean loggingOn) {
    // Without a logger no reason can be reported, so this test comes first and fails silently.
    if (functions == nullptr || functions->logger == nullptr) {
        return nullptr;
    }
    const fmi2CallbackLogger logger = functions->logger;
    void* const environment = functions->componentEnvironment;
    // Tested before the type and the GUID because their refusals pass the name to the logger; here
    // "?" takes its place.
    if (instanceName == nullptr || instanceName[0] == '\0') {
        refusal(logger, environment, "?", "Missing instance name.");
        return nullptr;
    }
    if (fmuType == fmi2ModelExchange) {
        refusal(logger, environment, instanceName,
                "This FMU supports co-simulation only; model exchange was requested.");
        return nullptr;
    }
    if (fmuType != fmi2CoSimulation) {
        logger(environment, instanceName, fmi2Error, "logStatusError",
               "This FMU supports co-simulation only; unknown FMU type %d was requested.",
               static_cast<int>(fmuType));
        return nullptr;
    }
    if (fmuGUID == nullptr || std::strcmp(fmuGUID, vessel::guid) != 0) {
        logger(environment, instanceName, fmi2Error, "logStatusError",
               "Wrong GUID %s. Expected %s.", fmuGUID != nullptr ? fmuGUID : "(null)",
               vessel::guid);
        return nullptr;
    }
    if (functions->allocateMemory == nullptr || functions->freeMemory == nullptr) {
        refusal(logger, environment, instanceName, "Missing memory callback function.");
        return nullptr;
    }
    auto* record =
        static_cast<VesselInstance*>(functions->allocateMemory(1, sizeof(VesselInstance)));
    if (record == nullptr) {
        refusal(logger, environment, instanceName,
                "Out of memory while allocating model instance");
        return nullptr;
    }
    // Counts the terminator: a name of 4 characters gives 5, and memcpy then carries the zero byte
    // along.
    const std::size_t length = std::strlen(instanceName) + 1;
    auto* name = static_cast<char*>(functions->allocateMemory(length, 1));
    if (name == nullptr) {
        // The caller gets only null and could never free the record, so it goes back here. The
        // refusal that follows uses the local logger and environment, not the freed record.
        functions->freeMemory(record);
        refusal(logger, environment, instanceName,
                "fmi2Instantiate: Out of memory while allocating instance name");
        return nullptr;
    }
    std::memcpy(name, instanceName, length);
    record->instanceName = name;
    record->logger = logger;
    record->freeMemory = functions->freeMemory;
    record->environment = environment;
    // Status messages unless switched off; the debug category when asked for.
    record->logCategories = logStatusError | logStatusDiscard | (loggingOn ? logCalls : 0u);
    // Leaves the name, callbacks and log categories alone, so reset can call it too without losing
    // them.
    startAfresh(record);
    return record;
}

void freeInstance(fmi2Component c) {
    VesselInstance* record = recordOf(c);
    if (record == nullptr) {
        return;
    }
    // The function pointer lives in the record, so it is copied out before the record is freed.
    // The name goes first for the same reason: its pointer is read from the record.
    const fmi2CallbackFreeMemory release = record->freeMemory;
    release(record->instanceName);
    release(record);
}

fmi2Status reset(fmi2Component c) {
    VesselInstance* record = recordOf(c);
    if (record == nullptr || !allowed(record, Fmi2Call::reset)) {
        return fmi2Error;
    }
    startAfresh(record);
    log(record, fmi2OK, logCalls, "fmi2Reset: back to instantiated.");
    return fmi2OK;
}

}  // namespace quaystone::vessel2
