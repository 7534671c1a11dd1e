/*
 * Wraps a slave core in a larger record that also holds a preview copy, a snapshot table and a
 * phase number. Reads during initialisation go through the preview, which is recomputed only when
 * previewCurrent is false; reset, a new experiment and a restored state clear that flag. State
 * calls resolve a handle in the instance's table before touching a snapshot, and faults go back to
 * the caller, which moves the phase on.
 */
#include "fmi/common/fmu_instance.h"

namespace quaystone {

// recordSize must cover at least an FmuInstance, since the set-up below writes members that lie
// behind the core.
FmuInstance* fmuCreate(const char* instanceName, const HostServices& host, std::size_t recordSize,
                       SlaveFault* fault) {
    SlaveInstance* core = instanceCreate(SlaveSetup{instanceName, host, recordSize}, fault);
    if (core == nullptr) {
        return nullptr;
    }
    // The core is the first member of the zeroed record.
    FmuInstance* fmu = reinterpret_cast<FmuInstance*>(core);
    instancePreviewSetup(&fmu->preview);
    snapshotTableSetup(&fmu->snapshots, fmu);
    fmu->phase = 0;
    fmu->previewCurrent = false;
    return fmu;
}

void fmuFree(FmuInstance* fmu) {
    // Must come before instanceFree, because the snapshot table lies inside the record released
    // there.
    snapshotFreeAll(&fmu->core, &fmu->snapshots);
    instanceFree(&fmu->core);
}

void fmuReset(FmuInstance* fmu) {
    instanceResetToInstantiated(&fmu->core);
    fmu->phase = 0;
    fmu->previewCurrent = false;
}

void fmuSetExperiment(FmuInstance* fmu, double startTime, bool stopTimeDefined, double stopTime) {
    fmu->core.experimentStartTime = startTime;
    fmu->core.experimentStopTimeDefined = stopTimeDefined;
    // An undefined stop time is stored as 0.0 whatever was passed: false with 7.5 stores 0.0.
    fmu->core.experimentStopTime = stopTimeDefined ? stopTime : 0.0;
    fmu->previewCurrent = false;
}

SlaveFault fmuInitialize(FmuInstance* fmu) {
    SlaveInstance* core = &fmu->core;
    return instanceInitialize(core, core->experimentStartTime, core->experimentStopTimeDefined,
                              core->experimentStopTime);
}

SlaveInstance* fmuPreview(FmuInstance* fmu) {
    // A run of gets with no write between them computes the initial equations once.
    if (!fmu->previewCurrent) {
        instancePreviewInitialize(&fmu->preview, &fmu->core);
        fmu->previewCurrent = true;
    }
    return &fmu->preview;
}

bool faultEndsRun(SlaveFault fault) {
    switch (fault) {
        case SlaveFault::pastStopTime:
        case SlaveFault::clockStalled:
        case SlaveFault::stopRequested:
        case SlaveFault::stageFailed:
        case SlaveFault::nonFinite:
            return true;
        // A fault not listed above counts as a refusal, so a new one that strikes mid-step needs
        // its own case.
        default:
            return false;
    }
}

SlaveFault fmuGetState(FmuInstance* fmu, SnapshotHandle* handle) {
    SlaveSnapshot* snapshot = nullptr;
    const SlaveFault fault = *handle != 0
                                 ? snapshotFind(&fmu->snapshots, *handle, &snapshot)
                                 : snapshotCreate(&fmu->core, &fmu->snapshots, handle, &snapshot);
    if (fault == SlaveFault::none) {
        // The phase is saved with the values so that fmuSetState can bring back both together.
        snapshotTake(snapshot, &fmu->core, fmu->phase);
    }
    return fault;
}

SlaveFault fmuSetState(FmuInstance* fmu, SnapshotHandle handle) {
    SlaveSnapshot* snapshot = nullptr;
    const SlaveFault fault = snapshotFind(&fmu->snapshots, handle, &snapshot);
    if (fault == SlaveFault::none) {
        snapshotRestore(&fmu->core, snapshot);
        fmu->phase = snapshot->phase;
        // The preview was computed from the values just replaced.
        fmu->previewCurrent = false;
    }
    return fault;
}

SlaveFault fmuFreeState(FmuInstance* fmu, SnapshotHandle handle) {
    SlaveSnapshot* snapshot = nullptr;
    const SlaveFault fault = snapshotFind(&fmu->snapshots, handle, &snapshot);
    if (fault == SlaveFault::none) {
        snapshotFree(&fmu->core, &fmu->snapshots, handle);
    }
    return fault;
}

SlaveFault fmuFindState(const FmuInstance* fmu, SnapshotHandle handle) {
    SlaveSnapshot* snapshot = nullptr;
    // Only the fault matters here; the snapshot found is dropped.
    return snapshotFind(&fmu->snapshots, handle, &snapshot);
}

SlaveFault fmuSerializeState(const FmuInstance* fmu, SnapshotHandle handle,
                             const SnapshotIdentity& identity, std::uint8_t* bytes,
                             std::size_t size) {
    SlaveSnapshot* snapshot = nullptr;
    const SlaveFault fault = snapshotFind(&fmu->snapshots, handle, &snapshot);
    return fault == SlaveFault::none ? snapshotSerialize(snapshot, identity, bytes, size) : fault;
}

SlaveFault fmuDeserializeState(FmuInstance* fmu, const SnapshotIdentity& identity,
                               const std::uint8_t* bytes, std::size_t size,
                               SnapshotHandle* handle) {
    // Phase and preview flag stay as they are; the new handle takes effect through fmuSetState.
    return snapshotDeserialize(&fmu->core, &fmu->snapshots, identity, bytes, size, handle);
}

}  // namespace quaystone
