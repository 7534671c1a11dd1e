// FMI 2.0 FMU states: what FMI 2.0 and 3.0 share (fmi/common/fmu_instance.h)
// with FMI 2.0's own version tag and GUID, so that a blob of another FMI
// version or model is refused.
#include "fmi/fmi2/fmi2_adapter.h"
#include "model_table.h"

namespace quaystone::fmi2 {
namespace {

constexpr std::uint32_t versionTag = 2;
// The same identity goes into the size, the serializing and the deserializing below, so the three
// calls agree on one kind of blob. The number of phases is part of it, so adding a phase to
// Fmi2Phase changes the identity too.
const SnapshotIdentity identity{versionTag, model::guidFmi2,
                                static_cast<std::uint32_t>(Fmi2Phase::count)};


// Null stands for two cases: a handle without a record, and a record whose phase does not allow
// the call. The null test has to come first, so that allowed is asked only about a record that
// exists.
Fmi2Instance* allowedRecord(fmi2Component c, Fmi2Call call) {
    Fmi2Instance* record = fmi2Record(c);
    return record != nullptr && allowed(record, call) ? record : nullptr;
}

}  // namespace

fmi2Status getFMUstate(fmi2Component c, fmi2FMUstate* state) {
    Fmi2Instance* record = allowedRecord(c, Fmi2Call::getFMUstate);
    if (record == nullptr) {
        return fmi2Error;
    }
    // This test must precede the read of *state below.
    if (state == nullptr) {
        return refuse(record, "fmi2GetFMUstate: no place for the FMU state.");
    }
    // A state of its own given back is overwritten in place.
    SnapshotHandle handle = fmuHandleOf(*state);
    // The handle goes in as well as out, so *state has to hold null or an earlier state before the
    // call, not an uninitialised pointer. On a fault, *state keeps what it held.
    const SlaveFault fault = fmuGetState(&record->fmu, &handle);
    if (fault != SlaveFault::none) {
        return failed(record, Fmi2Call::getFMUstate, fault);
    }
    *state = fmuStateOf(handle);
    log(record, fmi2OK, logCalls, "fmi2GetFMUstate: %s at %.17g.", phaseName(fmi2PhaseOf(record)),
        record->fmu.core.time);
    return fmi2OK;
}

fmi2Status setFMUstate(fmi2Component c, fmi2FMUstate state) {
    Fmi2Instance* record = allowedRecord(c, Fmi2Call::setFMUstate);
    if (record == nullptr) {
        return fmi2Error;
    }
    // A null or unknown state is not tested for here; whatever fmuSetState objects to comes back
    // as a fault.
    const SlaveFault fault = fmuSetState(&record->fmu, fmuHandleOf(state));
    if (fault != SlaveFault::none) {
        return failed(record, Fmi2Call::setFMUstate, fault);
    }
    // Logged after the restore, so the phase and time are those of the restored state, not those
    // the call was made in.
    log(record, fmi2OK, logCalls, "fmi2SetFMUstate: back in %s at %.17g.", phaseName(fmi2PhaseOf(record)),
        record->fmu.core.time);
    return fmi2OK;
}

fmi2Status freeFMUstate(fmi2Component c, fmi2FMUstate* state) {
    Fmi2Instance* record = allowedRecord(c, Fmi2Call::freeFMUstate);
    if (record == nullptr) {
        return fmi2Error;
    }
    if (state == nullptr) {
        return refuse(record, "fmi2FreeFMUstate: no FMU state given.");
    }
    // Freeing nothing succeeds. Since a successful free sets *state to null, freeing through the
    // same pointer twice ends here the second time.
    if (*state == nullptr) {
        return fmi2OK;
    }
    const SlaveFault fault = fmuFreeState(&record->fmu, fmuHandleOf(*state));
    if (fault != SlaveFault::none) {
        return failed(record, Fmi2Call::freeFMUstate, fault);
    }
    *state = nullptr;
    return fmi2OK;
}

fmi2Status serializedFMUstateSize(fmi2Component c, fmi2FMUstate state, std::size_t* size) {
    Fmi2Instance* record = allowedRecord(c, Fmi2Call::serializedFMUstateSize);
    if (record == nullptr) {
        return fmi2Error;
    }
    // The state is looked up before the size pointer is tested, so a call wrong in both is
    // answered for its state. The size itself follows from the identity alone and is the same for
    // every state.
    const SlaveFault fault = fmuFindState(&record->fmu, fmuHandleOf(state));
    if (fault != SlaveFault::none) {
        return failed(record, Fmi2Call::serializedFMUstateSize, fault);
    }
    if (size == nullptr) {
        return refuse(record, "fmi2SerializedFMUstateSize: no place for the size.");
    }
    *size = snapshotSerializedSize(identity);
    return fmi2OK;
}

fmi2Status serializeFMUstate(fmi2Component c, fmi2FMUstate state, fmi2Byte bytes[],
                             std::size_t size) {
    Fmi2Instance* record = allowedRecord(c, Fmi2Call::serializeFMUstate);
    if (record == nullptr) {
        return fmi2Error;
    }
    // The byte array and its size are passed on untested; a fault found in them comes back from
    // fmuSerializeState.
    const SlaveFault fault = fmuSerializeState(&record->fmu, fmuHandleOf(state), identity,
                                               reinterpret_cast<std::uint8_t*>(bytes), size);
    return fault == SlaveFault::none ? fmi2OK : failed(record, Fmi2Call::serializeFMUstate, fault);
}

fmi2Status deSerializeFMUstate(fmi2Component c, const fmi2Byte bytes[], std::size_t size,
                               fmi2FMUstate* state) {
    Fmi2Instance* record = allowedRecord(c, Fmi2Call::deSerializeFMUstate);
    if (record == nullptr) {
        return fmi2Error;
    }
    if (state == nullptr) {
        return refuse(record, "fmi2DeSerializeFMUstate: no place for the FMU state.");
    }
    // Unlike getFMUstate, this does not read what *state held: a new handle is made and replaces
    // it, on success only. An importer still holding a state there needs its own copy of the
    // pointer to free it later.
    SnapshotHandle made = 0;
    const SlaveFault fault = fmuDeserializeState(
        &record->fmu, identity, reinterpret_cast<const std::uint8_t*>(bytes), size, &made);
    if (fault != SlaveFault::none) {
        return failed(record, Fmi2Call::deSerializeFMUstate, fault);
    }
    *state = fmuStateOf(made);
    return fmi2OK;
}

}  // namespace quaystone::fmi2
