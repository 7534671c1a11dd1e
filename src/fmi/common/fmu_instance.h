// What the FMI 2.0 and 3.0 adapters share: the record both keep beside the
// model, the preview that answers gets in initialisation, the checks of a
// step's arguments, the reset, and the FMU-state calls over the instance's own
// table of snapshots. Nothing here names an FMI type or logs: each version
// turns the faults into its status, its message and its next phase.
#pragma once

#include <cstddef>
#include <cmath>
#include <cstdint>

#include "slave/slave.h"
#include "slave/snapshot.h"

namespace quaystone {

// The start of an FMI 2.0 or 3.0 record, zeroed at instantiation. The core
// comes first, so a pointer to the record is a pointer to the core too.
struct FmuInstance {
    SlaveInstance core;
    // What an initialisation would compute from what is written now, for the
    // gets in initialisation mode; current until the next write.
    SlaveInstance preview;
    SnapshotTable snapshots;
    // The phase of the version's state machine; 0 is instantiated. FMU states
    // carry it.
    std::uint32_t phase;
    bool previewCurrent;
};

// A record of recordSize bytes that starts with an FmuInstance, instantiated
// as instanceCreate does (with the same faults), then set up: the preview,
// an empty table of FMU states, phase 0.
FmuInstance* fmuCreate(const char* instanceName, const HostServices& host, std::size_t recordSize,
                       SlaveFault* fault);
// The FMU states it holds, the strings and the record.
void fmuFree(FmuInstance* fmu);
// Back to right after instantiation, phase 0; the FMU states it holds stay.
void fmuReset(FmuInstance* fmu);

// The experiment of the next initialisation (a finite start time; a finite
// stop time where one is defined).
void fmuSetExperiment(FmuInstance* fmu, double startTime, bool stopTimeDefined, double stopTime);
// The initial equations on the experiment (exit from initialisation mode).
SlaveFault fmuInitialize(FmuInstance* fmu);
// The preview of the initial equations on what is written now, worked out
// once per write.
SlaveInstance* fmuPreview(FmuInstance* fmu);
// What a get reads: while initialising, the preview, otherwise the core.
inline SlaveInstance* fmuReadSource(FmuInstance* fmu, bool initializing) {
    return initializing ? fmuPreview(fmu) : &fmu->core;
}
// After a write of nvr values: the preview is no longer current.
inline void fmuWritten(FmuInstance* fmu, std::size_t nvr) {
    fmu->previewCurrent = fmu->previewCurrent && nvr == 0;
}

// What FMI 2.0 and 3.0 ask of a step's arguments, in the order they are
// checked: a finite communication point, a finite step size above 0, the
// point on the clock, an end ahead of it.
enum class StepArguments : std::uint8_t { accepted, pointNotFinite, sizeNotPositive, offClock, noProgress };
inline StepArguments fmuStepArguments(const FmuInstance* fmu, double point, double stepSize) {
    if (!std::isfinite(point)) {
        return StepArguments::pointNotFinite;
    }
    if (!std::isfinite(stepSize) || !(stepSize > 0.0)) {
        return StepArguments::sizeNotPositive;
    }
    switch (instanceStepFault(&fmu->core, point, stepSize)) {
        case SlaveFault::pointOffClock:
            return StepArguments::offClock;
        case SlaveFault::noProgress:
            return StepArguments::noProgress;
        default:
            return StepArguments::accepted;
    }
}

// Whether a fault ends the run: the step or write had begun, and the instance
// enters the version's error state (FMI 2.0 error, FMI 3.0 terminated). Every
// other fault refused the call before it changed anything.
bool faultEndsRun(SlaveFault fault);

// ---- FMU states: the handle a master holds, looked up in the instance's own
// table (slave/snapshot.h); faults as snapshotFind, snapshotCreate and the
// serialisation give them.

// The handle a master holds as FMI 2.0's and 3.0's opaque FMU-state pointer.
inline SnapshotHandle fmuHandleOf(const void* state) {
    return reinterpret_cast<SnapshotHandle>(state);
}
inline void* fmuStateOf(SnapshotHandle handle) {
    return reinterpret_cast<void*>(handle);
}

// *handle 0: a new state; otherwise one of the instance's own, overwritten.
SlaveFault fmuGetState(FmuInstance* fmu, SnapshotHandle* handle);
SlaveFault fmuSetState(FmuInstance* fmu, SnapshotHandle handle);
SlaveFault fmuFreeState(FmuInstance* fmu, SnapshotHandle handle);
// Whether the handle is one of the instance's own live states.
SlaveFault fmuFindState(const FmuInstance* fmu, SnapshotHandle handle);
SlaveFault fmuSerializeState(const FmuInstance* fmu, SnapshotHandle handle,
                             const SnapshotIdentity& identity, std::uint8_t* bytes,
                             std::size_t size);
SlaveFault fmuDeserializeState(FmuInstance* fmu, const SnapshotIdentity& identity,
                               const std::uint8_t* bytes, std::size_t size,
                               SnapshotHandle* handle);

}  // namespace quaystone
