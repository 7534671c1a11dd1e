// FMI 3.0 FMU states: the shared snapshots (slave/snapshot.h) with FMI 3.0's
// own version tag and the instantiation token, so that a blob of another FMI
// version or model is refused.
#include "fmi3/fmi3_adapter.h"
#include "model_table.h"

namespace {

constexpr std::uint32_t versionTag = 3;
// Size, serialization and deserialization all pass this one identity, so the blob length reported
// and the blob written or read rest on the same values.
const SnapshotIdentity identity{versionTag, model::instantiationToken,
                                static_cast<std::uint32_t>(Fmi3Mode::count)};

// The cast checks nothing. Call liveState before reading through the result, because the importer
// can hand in any pointer.
SlaveSnapshot* snapshotOf(fmi3FMUState state) {
    return static_cast<SlaveSnapshot*>(state);
}

// The token fault gets wording of its own, as FMI 3.0 speaks of an instantiation token; other
// faults keep the shared text.
const char* reasonOf(SlaveFault fault) {
    return fault == SlaveFault::blobToken ? "serialized for another instantiation token"
                                          : slaveFaultText(fault);
}

// Only a snapshot this library made and has not freed may be used.
bool liveState(const Fmi3Instance* instance, const char* function, fmi3FMUState state) {
    if (snapshotLive(snapshotOf(state))) {
        return true;
    }
    // The refusal is logged here, so callers return a plain fmi3Error; calling fmi3Refuse again
    // would log the same failure twice.
    fmi3Refuse(instance, function, "not an FMU state of this model, or one already freed");
    return false;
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
    // An FMU state handed in is one the importer no longer needs: overwritten.
    SlaveSnapshot* snapshot = snapshotOf(*state);
    // What *state holds on entry matters: null asks for a new snapshot, anything else must be a
    // live one to be reused. The importer therefore has to set the variable to null before its
    // first call.
    if (snapshot != nullptr && !liveState(instance, function, snapshot)) {
        return fmi3Error;
    }
    if (snapshot == nullptr) {
        snapshot = snapshotCreate(&instance->slave, &instance->snapshots);
        // On this path *state is still null, since it is assigned only after the snapshot has been
        // taken.
        if (snapshot == nullptr) {
            return fmi3Refuse(instance, function, reasonOf(SlaveFault::snapshotMemory));
        }
    }
    // New and reused snapshots meet here. The mode is passed separately because it lies outside
    // the slave, and fmi3SetState needs it to put the instance back into the same mode.
    snapshotTake(snapshot, &instance->slave, instance->mode);
    *state = snapshot;
    return fmi3OK;
}

fmi3Status fmi3SetState(fmi3Instance handle, fmi3FMUState state) {
    Fmi3Instance* instance = fmi3Record(handle);
    if (instance == nullptr) {
        return fmi3Error;
    }
    if (!liveState(instance, "fmi3SetFMUState", state)) {
        return fmi3Error;
    }
    const SlaveSnapshot* snapshot = snapshotOf(state);
    // Nothing is changed until the state has passed liveState, so a refused call leaves slave and
    // mode as they were. Both are then restored together; values from one moment with the mode of
    // another would let through calls that do not fit.
    snapshotRestore(&instance->slave, snapshot);
    instance->mode = snapshot->mode;
    // The slave's contents have just been replaced, so a preview marked current before the restore
    // can no longer count as current.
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
    // Freeing null succeeds and does nothing. As a successful free sets *state to null, a second
    // call with the same variable ends here with fmi3OK.
    if (*state == nullptr) {
        return fmi3OK;
    }
    if (!liveState(instance, function, *state)) {
        return fmi3Error;
    }
    snapshotFree(snapshotOf(*state));
    *state = nullptr;
    return fmi3OK;
}

// The size is computed from the identity alone, so it is the same for every state of this model.
// The state must still be live, and it is checked before the size pointer.
fmi3Status fmi3StateSize(fmi3Instance handle, fmi3FMUState state, std::size_t* size) {
    Fmi3Instance* instance = fmi3Record(handle);
    const char* const function = "fmi3SerializedFMUStateSize";
    if (instance == nullptr) {
        return fmi3Error;
    }
    if (!liveState(instance, function, state)) {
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
    if (!liveState(instance, function, state)) {
        return fmi3Error;
    }
    // The buffer and its size are passed on unchecked; snapshotSerialize judges them, and any
    // fault it returns becomes the logged reason.
    const SlaveFault fault = snapshotSerialize(snapshotOf(state), identity, bytes, size);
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
    // The result goes to a local first, so a refused blob leaves *state untouched. Unlike
    // fmi3GetState, this call never reads the old *state: a snapshot held there is neither reused
    // nor freed, and the importer should free it beforehand or keep another copy of the pointer.
    SlaveSnapshot* made = nullptr;
    const SlaveFault fault = snapshotDeserialize(&instance->slave, &instance->snapshots,
                                                 identity, bytes, size, &made);
    if (fault != SlaveFault::none) {
        return fmi3Refuse(instance, function, reasonOf(fault));
    }
    *state = made;
    return fmi3OK;
}
