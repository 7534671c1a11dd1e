/*
 * Loads an FMI 3.0 library into a table of function pointers and gives tests the means to create
 * recorded instances and walk the model's variables. Names and slots are both generated from the
 * one macro list, so they cannot drift apart. The seam function is looked up separately, and
 * without it instantiateRecorded returns null while the rest of the table works.
 */
#include "tests/master/fmi3_master.h"

#include <cstdlib>

#include "model_table.h"

namespace testmaster {

const char* const fmi3FunctionNames[fmi3FunctionCount] = {
#define QUAYSTONE_FMI3_NAME(member, name, type) #name,
    QUAYSTONE_FMI3_FUNCTIONS(QUAYSTONE_FMI3_NAME)
#undef QUAYSTONE_FMI3_NAME
};

namespace {

// The members of Fmi3Functions in declaration order, the order of the names.
void memberSlots(Fmi3Functions& f, void* slots[fmi3FunctionCount]) {
    // Leaves out seamInstantiate, which is not in the macro list, so loadFunctions does not demand
    // it.
    void* const all[fmi3FunctionCount] = {
#define QUAYSTONE_FMI3_SLOT(member, name, type) &f.member,
        QUAYSTONE_FMI3_FUNCTIONS(QUAYSTONE_FMI3_SLOT)
#undef QUAYSTONE_FMI3_SLOT
    };
    for (std::size_t i = 0; i < fmi3FunctionCount; ++i) {
        slots[i] = all[i];
    }
}

const char* fromEnvironment(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    return value != nullptr && value[0] != '\0' ? value : fallback;
}

}  // namespace

Fmi3Library::~Fmi3Library() {
    unload();
}

bool Fmi3Library::load(const char* path) {
    unload();
    // Value-initialised so that seamInstantiate starts out null.
    Fmi3Functions f{};
    void* slots[fmi3FunctionCount];
    memberSlots(f, slots);
    handle_ = loadFunctions(path, fmi3FunctionNames, slots, fmi3FunctionCount, error_);
    if (handle_ == nullptr) {
        return false;
    }
    // Only a test build has it.
    findSymbol(handle_, "quaystoneSeamInstantiateCoSimulation", &f.seamInstantiate);
    // Copied last, so a failed load leaves the cleared table in place.
    functions_ = f;
    return true;
}

void Fmi3Library::unload() {
    if (handle_ != nullptr) {
        closeLibrary(handle_);
        handle_ = nullptr;
    }
    functions_ = Fmi3Functions{};
}

const char* fmi3LibraryPath() {
#ifdef QUAYSTONE_FMI3_LIBRARY_PATH
    return fromEnvironment("QUAYSTONE_FMI3_LIBRARY", QUAYSTONE_FMI3_LIBRARY_PATH);
#else
    return fromEnvironment("QUAYSTONE_FMI3_LIBRARY", "Quaystone");
#endif
}

const char* fmi3SeamLibraryPath() {
#ifdef QUAYSTONE_FMI3_SEAM_PATH
    return QUAYSTONE_FMI3_SEAM_PATH;
#else
    return fmi3LibraryPath();
#endif
}

const char* instantiationToken() {
    return model::instantiationToken;
}

void recordingLogMessage(fmi3InstanceEnvironment instanceEnvironment, fmi3Status status,
                         fmi3String category, fmi3String message) {
    recordLog(LogRecord{instanceEnvironment, "", static_cast<fmiStatus>(status),
                        category != nullptr ? category : "<null>",
                        message != nullptr ? message : "<null>"});
}

fmi3Instance instantiateRecorded(const Fmi3Functions& f, const char* name,
                                 const char* resourcePath, bool loggingOn) {
    if (f.seamInstantiate == nullptr) {
        return nullptr;
    }
    // The null environment means that messages of these instances are recorded with a null
    // component.
    return f.seamInstantiate(recordingAllocate, recordingFree, name, model::instantiationToken,
                             resourcePath, loggingOn, false, 0, nullptr, recordingLogMessage);
}

std::size_t allVariables(fmi3ValueReference vr[]) {
    std::size_t n = 0;
    for (int k = 0; k < model::realCount; ++k) {
        // The size stands at a quantity's first real and is 0 at the others: sizes 3, 0, 0, 1
        // yield references 0 and 3. An array of realCount entries is always large enough.
        if (model::quantitySize[k] > 0) {
            vr[n++] = static_cast<fmi3ValueReference>(k);
        }
    }
    return n;
}

fmi3ValueReference quantityOf(std::uint32_t vr) {
    // Steps back over the zeros to the first real: with sizes 3, 0, 0, 1, real 2 gives 0 and real
    // 3 gives 3. The loop needs vr below realCount and a non-zero size at index 0.
    while (model::quantitySize[vr] == 0) {
        --vr;
    }
    return vr;
}

}  // namespace testmaster
