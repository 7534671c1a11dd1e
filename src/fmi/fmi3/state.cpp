// FMI 3.0 FMU states: what FMI 2.0 and 3.0 share (fmi/common/fmu_instance.h)
// with FMI 3.0's own version tag and the instantiation token, so that a blob
// of another FMI version or model is refused.
#include "fmi/fmi3/fmi3_adapter.h"
#include "model_table.h"

namespace quaystone::fmi3 {
namespace {

// Goes into the identity below; a blob written under another tag does not match it.
constexpr std::uint32_t versionTag = 3;
// Sizing, serializing and deserializing all pass this one object, so they agree on what a blob of
// this FMU carries. A blob with another instantiation token comes back as SlaveFault::blobToken,
// which failed() puts into words.
const SnapshotIdentity identity{versionTag, model::instantiationToken,
                                static_cast<std::uint32_t>(Fmi3Mode::count)};


}  // namespace

fmi3Status getFMUState(fmi3Instance handle, fmi3FMUState* state) {
    Fmi3Instance* instance = fmi3Record(handle);
    const char* const function = "fmi3GetFMUState";
    if (!allowed(instance, Fmi3Call::getFMUState)) {
        return fmi3Error;
    }
    if (state == nullptr) {
        return refuse(instance, function, "no place for the FMU state");
    }
    // An FMU state of its own handed in is one the importer no longer needs:
    // overwritten.
    SnapshotHandle made = fmuHandleOf(*state);
    const SlaveFault fault = fmuGetState(&instance->fmu, &made);
    // On a fault *state keeps its old value, because it is written only after this check.
    if (fault != SlaveFault::none) {
        return failed(instance, function, fault);
    }
    *state = fmuStateOf(made);
    return fmi3OK;
}

fmi3Status setFMUState(fmi3Instance handle, fmi3FMUState state) {
    Fmi3Instance* instance = fmi3Record(handle);
    if (!allowed(instance, Fmi3Call::setFMUState)) {
        return fmi3Error;
    }
    const SlaveFault fault = fmuSetState(&instance->fmu, fmuHandleOf(state));
    // failed() also moves the instance to the terminated mode when the fault is one that ends the
    // run, so an error here can change more than the return value.
    return fault == SlaveFault::none ? fmi3OK : failed(instance, "fmi3SetFMUState", fault);
}

fmi3Status freeFMUState(fmi3Instance handle, fmi3FMUState* state) {
    Fmi3Instance* instance = fmi3Record(handle);
    const char* const function = "fmi3FreeFMUState";
    if (!allowed(instance, Fmi3Call::freeFMUState)) {
        return fmi3Error;
    }
    if (state == nullptr) {
        return refuse(instance, function, "no place for the FMU state");
    }
    // Freeing a null state succeeds and does nothing. As a successful free sets *state to null,
    // freeing through the same variable twice gives fmi3OK both times.
    if (*state == nullptr) {
        return fmi3OK;
    }
    const SlaveFault fault = fmuFreeState(&instance->fmu, fmuHandleOf(*state));
    if (fault != SlaveFault::none) {
        return failed(instance, function, fault);
    }
    *state = nullptr;
    return fmi3OK;
}

fmi3Status serializedFMUStateSize(fmi3Instance handle, fmi3FMUState state, std::size_t* size) {
    Fmi3Instance* instance = fmi3Record(handle);
    const char* const function = "fmi3SerializedFMUStateSize";
    if (!allowed(instance, Fmi3Call::serializedFMUStateSize)) {
        return fmi3Error;
    }
    // The state is looked up only to refuse one that is not valid here; the size itself is
    // computed from the identity alone. As this comes first, a bad state is reported even when
    // size is null too.
    const SlaveFault fault = fmuFindState(&instance->fmu, fmuHandleOf(state));
    if (fault != SlaveFault::none) {
        return failed(instance, function, fault);
    }
    if (size == nullptr) {
        return refuse(instance, function, "no place for the size");
    }
    *size = snapshotSerializedSize(identity);
    return fmi3OK;
}

fmi3Status serializeFMUState(fmi3Instance handle, fmi3FMUState state, fmi3Byte bytes[],
                             std::size_t size) {
    Fmi3Instance* instance = fmi3Record(handle);
    if (!allowed(instance, Fmi3Call::serializeFMUState)) {
        return fmi3Error;
    }
    // The buffer and its size are handed on as they came, and a problem with them comes back as a
    // fault like one with the state.
    const SlaveFault fault =
        fmuSerializeState(&instance->fmu, fmuHandleOf(state), identity, bytes, size);
    return fault == SlaveFault::none ? fmi3OK
                                     : failed(instance, "fmi3SerializeFMUState", fault);
}

fmi3Status deserializeFMUState(fmi3Instance handle, const fmi3Byte bytes[], std::size_t size,
                               fmi3FMUState* state) {
    Fmi3Instance* instance = fmi3Record(handle);
    const char* const function = "fmi3DeserializeFMUState";
    if (!allowed(instance, Fmi3Call::deserializeFMUState)) {
        return fmi3Error;
    }
    if (state == nullptr) {
        return refuse(instance, function, "no place for the FMU state");
    }
    // Unlike in getFMUState, the old content of *state is not read: the handle starts at 0, and
    // *state is overwritten only on success. A state it still held is not freed here.
    SnapshotHandle made = 0;
    const SlaveFault fault = fmuDeserializeState(&instance->fmu, identity, bytes, size, &made);
    if (fault != SlaveFault::none) {
        return failed(instance, function, fault);
    }
    *state = fmuStateOf(made);
    return fmi3OK;
}

}  // namespace quaystone::fmi3
