// Instantiation and release of a slave instance.
#include <cstring>

#include "runtime/model_setup.h"
#include "basis/sub_step.h"
#include "fast/fast_wide.h"
#include "slave/slave.h"

namespace quaystone {

namespace {

void setInitialFields(SlaveInstance* instance, const HostServices& host, char* name) {
    instance->host = host;
    instance->instanceName = name;
    instance->resourceLocation = nullptr;
    instance->stopRequested = false;
    instance->parametersChanged = false;
    instance->stopTimeDefined = false;
    instance->stopTime = 0.0;
    instance->time = 0.0;
    instance->stepSize = eulerStepSize;
}

}  // namespace

bool instanceNameGiven(const char* instanceName) {
    return instanceName != nullptr && instanceName[0] != '\0';
}

SlaveInstance* instanceCreate(const SlaveSetup& setup, SlaveFault* fault) {
    if (!instanceNameGiven(setup.instanceName)) {
        *fault = SlaveFault::missingName;
        return nullptr;
    }
    const HostServices& host = setup.host;
    if (host.allocate == nullptr || host.release == nullptr) {
        *fault = SlaveFault::missingHost;
        return nullptr;
    }
    const std::size_t size =
        setup.recordSize < sizeof(SlaveInstance) ? sizeof(SlaveInstance) : setup.recordSize;
    void* block = host.allocate(1, size);
    if (block == nullptr) {
        *fault = SlaveFault::recordMemory;
        return nullptr;
    }
    // The host's allocator need not zero-fill.
    std::memset(block, 0, size);
    char* name = hostCopyText(host, setup.instanceName);
    if (name == nullptr) {
        host.release(block);
        *fault = SlaveFault::nameMemory;
        return nullptr;
    }
    SlaveInstance* instance = static_cast<SlaveInstance*>(block);
    setInitialFields(instance, host, name);
    modelSetup(instance);
    instance->fast.wideLoop = fastWideLoopUsable();
    *fault = SlaveFault::none;
    return instance;
}

// Everything after the strings is zeroed as in a new record, then set up the
// same way; the fast loop's choice of loop and its test switch are no part of
// the model's state.
SlaveFault instanceResetToInstantiated(SlaveInstance* instance) {
    if (instance == nullptr) {
        return SlaveFault::noInstance;
    }
    const HostServices host = instance->host;
    char* const name = instance->instanceName;
    char* const resourceLocation = instance->resourceLocation;
    const bool referenceStepsOnly = instance->fast.referenceStepsOnly;
    const bool wideLoop = instance->fast.wideLoop;
    std::memset(static_cast<void*>(instance), 0, sizeof(SlaveInstance));
    setInitialFields(instance, host, name);
    instance->resourceLocation = resourceLocation;
    instance->fast.referenceStepsOnly = referenceStepsOnly;
    instance->fast.wideLoop = wideLoop;
    modelSetup(instance);
    return SlaveFault::none;
}

void instanceFree(SlaveInstance* instance) {
    if (instance == nullptr) {
        return;
    }
    const HostServices host = instance->host;
    if (instance->resourceLocation != nullptr) {
        host.release(instance->resourceLocation);
        instance->resourceLocation = nullptr;
    }
    if (instance->instanceName != nullptr) {
        host.release(instance->instanceName);
        instance->instanceName = nullptr;
    }
    host.release(instance);
}

}  // namespace quaystone
