// FMI 3.0 FMU states: the shared snapshots (slave/snapshot.h) with FMI 3.0's
// own version tag and the instantiation token, so that a blob of another FMI
// version or model is refused.
#include "fmi/fmi3/fmi3_adapter.h"
#include "model_table.h"

namespace {

constexpr std::uint32_t versionTag = 3;
const SnapshotIdentity identity{versionTag, model::instantiationToken,
                                static_cast<std::uint32_t>(Fmi3Mode::count)};

SnapshotHandle handleOf(fmi3FMUState state) {
    return reinterpret_cast<SnapshotHandle>(state);
}

fmi3FMUState stateOf(SnapshotHandle handle) {
    return reinterpret_cast<fmi3FMUState>(handle);
}

const char* reasonOf(SlaveFault fault) {
    switch (fault) {
        case SlaveFault::blobToken:
            return "serialized for another instantiation token";
        case SlaveFault::stateForeign:
            return "not an FMU state of this instance; to use the FMU state of another "
                   "instance here, serialize it there (fmi3SerializeFMUState) and deserialize "
                   "it here (fmi3DeserializeFMUState)";
        default:
            return slaveFaultText(fault);
    }
}

// The instance's own live FMU state of the handle; any other is refused with
// its reason.
SlaveSnapshot* foundState(const Fmi3Instance* instance, const char* function,
                          fmi3FMUState state) {
    SlaveSnapshot* snapshot = nullptr;
    const SlaveFault fault = snapshotFind(&instance->snapshots, handleOf(state), &snapshot);
    if (fault != SlaveFault::none) {
        fmi3Refuse(instance, function, reasonOf(fault));
    }
    return snapshot;
}

}  // namespace

fmi3Status fmi3GetState(fmi3Instance handle, fmi3FMUState* state) {
    Fmi3Instance* instance = fmi3Record(handle);
    const char* const function = "fmi3GetFMUState";
    if (instance == nullptr) {
        return fmi3Error;
    }
    if (state == nullptr) {
        return fmi3Refuse(instance, function, "no place for the FMU state");
    }
    // An FMU state of its own handed in is one the importer no longer needs:
    // overwritten.
    SlaveSnapshot* snapshot = nullptr;
    SnapshotHandle made = handleOf(*state);
    if (made != 0) {
        snapshot = foundState(instance, function, *state);
        if (snapshot == nullptr) {
            return fmi3Error;
        }
    } else {
        const SlaveFault fault =
            snapshotCreate(&instance->slave, &instance->snapshots, &made, &snapshot);
        if (fault != SlaveFault::none) {
            return fmi3Refuse(instance, function, reasonOf(fault));
        }
    }
    snapshotTake(snapshot, &instance->slave, instance->mode);
    *state = stateOf(made);
    return fmi3OK;
}

fmi3Status fmi3SetState(fmi3Instance handle, fmi3FMUState state) {
    Fmi3Instance* instance = fmi3Record(handle);
    if (instance == nullptr) {
        return fmi3Error;
    }
    const SlaveSnapshot* snapshot = foundState(instance, "fmi3SetFMUState", state);
    if (snapshot == nullptr) {
        return fmi3Error;
    }
    snapshotRestore(&instance->slave, snapshot);
    instance->mode = snapshot->mode;
    instance->previewCurrent = false;
    return fmi3OK;
}

fmi3Status fmi3FreeState(fmi3Instance handle, fmi3FMUState* state) {
    Fmi3Instance* instance = fmi3Record(handle);
    const char* const function = "fmi3FreeFMUState";
    if (instance == nullptr) {
        return fmi3Error;
    }
    if (state == nullptr) {
        return fmi3Refuse(instance, function, "no place for the FMU state");
    }
    if (*state == nullptr) {
        return fmi3OK;
    }
    if (foundState(instance, function, *state) == nullptr) {
        return fmi3Error;
    }
    snapshotFree(&instance->slave, &instance->snapshots, handleOf(*state));
    *state = nullptr;
    return fmi3OK;
}

fmi3Status fmi3StateSize(fmi3Instance handle, fmi3FMUState state, std::size_t* size) {
    Fmi3Instance* instance = fmi3Record(handle);
    const char* const function = "fmi3SerializedFMUStateSize";
    if (instance == nullptr) {
        return fmi3Error;
    }
    if (foundState(instance, function, state) == nullptr) {
        return fmi3Error;
    }
    if (size == nullptr) {
        return fmi3Refuse(instance, function, "no place for the size");
    }
    *size = snapshotSerializedSize(identity);
    return fmi3OK;
}

fmi3Status fmi3SerializeState(fmi3Instance handle, fmi3FMUState state, fmi3Byte bytes[],
                              std::size_t size) {
    Fmi3Instance* instance = fmi3Record(handle);
    const char* const function = "fmi3SerializeFMUState";
    if (instance == nullptr) {
        return fmi3Error;
    }
    const SlaveSnapshot* snapshot = foundState(instance, function, state);
    if (snapshot == nullptr) {
        return fmi3Error;
    }
    const SlaveFault fault = snapshotSerialize(snapshot, identity, bytes, size);
    return fault == SlaveFault::none ? fmi3OK : fmi3Refuse(instance, function, reasonOf(fault));
}

fmi3Status fmi3DeserializeState(fmi3Instance handle, const fmi3Byte bytes[], std::size_t size,
                                fmi3FMUState* state) {
    Fmi3Instance* instance = fmi3Record(handle);
    const char* const function = "fmi3DeserializeFMUState";
    if (instance == nullptr) {
        return fmi3Error;
    }
    if (state == nullptr) {
        return fmi3Refuse(instance, function, "no place for the FMU state");
    }
    SnapshotHandle made = 0;
    const SlaveFault fault = snapshotDeserialize(&instance->slave, &instance->snapshots,
                                                 identity, bytes, size, &made);
    if (fault != SlaveFault::none) {
        return fmi3Refuse(instance, function, reasonOf(fault));
    }
    *state = stateOf(made);
    return fmi3OK;
}
