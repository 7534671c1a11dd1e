// FMI 2.0 FMU states: what FMI 2.0 and 3.0 share (fmi/common/fmu_instance.h)
// with FMI 2.0's own version tag and GUID, so that a blob of another FMI
// version or model is refused.
#include "fmi/fmi2/fmi2_adapter.h"
#include "model_table.h"

namespace quaystone::fmi2 {
namespace {

constexpr std::uint32_t versionTag = 2;
const SnapshotIdentity identity{versionTag, model::guidFmi2,
                                static_cast<std::uint32_t>(Fmi2Phase::count)};

SnapshotHandle handleOf(fmi2FMUstate state) {
    return reinterpret_cast<SnapshotHandle>(state);
}

fmi2FMUstate stateOf(SnapshotHandle handle) {
    return reinterpret_cast<fmi2FMUstate>(handle);
}

Fmi2Instance* allowedRecord(fmi2Component c, Fmi2Call call) {
    Fmi2Instance* r = fmi2Record(c);
    return r != nullptr && allowed(r, call) ? r : nullptr;
}

}  // namespace

fmi2Status getFMUstate(fmi2Component c, fmi2FMUstate* state) {
    Fmi2Instance* r = allowedRecord(c, Fmi2Call::getFMUstate);
    if (r == nullptr) {
        return fmi2Error;
    }
    if (state == nullptr) {
        return refuse(r, "fmi2GetFMUstate: no place for the FMU state.");
    }
    // A state of its own given back is overwritten in place.
    SnapshotHandle handle = handleOf(*state);
    const SlaveFault fault = fmuGetState(&r->fmu, &handle);
    if (fault != SlaveFault::none) {
        return failed(r, Fmi2Call::getFMUstate, fault);
    }
    *state = stateOf(handle);
    log(r, fmi2OK, logCalls, "fmi2GetFMUstate: %s at %.17g.", phaseName(fmi2PhaseOf(r)),
        r->fmu.core.time);
    return fmi2OK;
}

fmi2Status setFMUstate(fmi2Component c, fmi2FMUstate state) {
    Fmi2Instance* r = allowedRecord(c, Fmi2Call::setFMUstate);
    if (r == nullptr) {
        return fmi2Error;
    }
    const SlaveFault fault = fmuSetState(&r->fmu, handleOf(state));
    if (fault != SlaveFault::none) {
        return failed(r, Fmi2Call::setFMUstate, fault);
    }
    log(r, fmi2OK, logCalls, "fmi2SetFMUstate: back in %s at %.17g.", phaseName(fmi2PhaseOf(r)),
        r->fmu.core.time);
    return fmi2OK;
}

fmi2Status freeFMUstate(fmi2Component c, fmi2FMUstate* state) {
    Fmi2Instance* r = allowedRecord(c, Fmi2Call::freeFMUstate);
    if (r == nullptr) {
        return fmi2Error;
    }
    if (state == nullptr) {
        return refuse(r, "fmi2FreeFMUstate: no FMU state given.");
    }
    if (*state == nullptr) {
        return fmi2OK;
    }
    const SlaveFault fault = fmuFreeState(&r->fmu, handleOf(*state));
    if (fault != SlaveFault::none) {
        return failed(r, Fmi2Call::freeFMUstate, fault);
    }
    *state = nullptr;
    return fmi2OK;
}

fmi2Status serializedFMUstateSize(fmi2Component c, fmi2FMUstate state, std::size_t* size) {
    Fmi2Instance* r = allowedRecord(c, Fmi2Call::serializedFMUstateSize);
    if (r == nullptr) {
        return fmi2Error;
    }
    const SlaveFault fault = fmuFindState(&r->fmu, handleOf(state));
    if (fault != SlaveFault::none) {
        return failed(r, Fmi2Call::serializedFMUstateSize, fault);
    }
    if (size == nullptr) {
        return refuse(r, "fmi2SerializedFMUstateSize: no place for the size.");
    }
    *size = snapshotSerializedSize(identity);
    return fmi2OK;
}

fmi2Status serializeFMUstate(fmi2Component c, fmi2FMUstate state, fmi2Byte bytes[],
                             std::size_t size) {
    Fmi2Instance* r = allowedRecord(c, Fmi2Call::serializeFMUstate);
    if (r == nullptr) {
        return fmi2Error;
    }
    const SlaveFault fault = fmuSerializeState(&r->fmu, handleOf(state), identity,
                                               reinterpret_cast<std::uint8_t*>(bytes), size);
    return fault == SlaveFault::none ? fmi2OK : failed(r, Fmi2Call::serializeFMUstate, fault);
}

fmi2Status deSerializeFMUstate(fmi2Component c, const fmi2Byte bytes[], std::size_t size,
                               fmi2FMUstate* state) {
    Fmi2Instance* r = allowedRecord(c, Fmi2Call::deSerializeFMUstate);
    if (r == nullptr) {
        return fmi2Error;
    }
    if (state == nullptr) {
        return refuse(r, "fmi2DeSerializeFMUstate: no place for the FMU state.");
    }
    SnapshotHandle made = 0;
    const SlaveFault fault = fmuDeserializeState(
        &r->fmu, identity, reinterpret_cast<const std::uint8_t*>(bytes), size, &made);
    if (fault != SlaveFault::none) {
        return failed(r, Fmi2Call::deSerializeFMUstate, fault);
    }
    *state = stateOf(made);
    return fmi2OK;
}

}  // namespace quaystone::fmi2
