// What a refused call must leave as it was, for the FMI 2.0 and 3.0 tests and
// fuzz targets: everything of an instance that a call may change. The shared
// record's reals, clock and flags, the adapter's state and experiment, its log
// switches and its FMU states (how many it made and holds); doubles through
// their bits.
#pragma once

#include <cstdint>
#include <vector>

#include "fmi/common/fmu_instance.h"
#include "tests/support/bits.h"

namespace heldstate {

struct Held {
    std::vector<std::uint64_t> reals;
    std::uint64_t time, stopTime, startTime, experimentStop;
    bool stopTimeDefined, experimentStopDefined, parametersChanged;
    std::uint32_t phase;
    // FMI 2.0: the log categories switched on; FMI 3.0: whether errors are logged.
    std::uint32_t logSwitches;
    std::uint32_t snapshotsMade, snapshotsHeld;
    bool operator==(const Held& o) const {
        return reals == o.reals && time == o.time && stopTime == o.stopTime &&
               startTime == o.startTime && experimentStop == o.experimentStop &&
               stopTimeDefined == o.stopTimeDefined &&
               experimentStopDefined == o.experimentStopDefined &&
               parametersChanged == o.parametersChanged && phase == o.phase &&
               logSwitches == o.logSwitches && snapshotsMade == o.snapshotsMade &&
               snapshotsHeld == o.snapshotsHeld;
    }
};

// Of an adapter record: its shared record, its state and experiment, its log
// switches and its FMU states.
inline Held of(const quaystone::FmuInstance& fmu, std::uint32_t logSwitches) {
    const quaystone::SlaveInstance& core = fmu.core;
    const quaystone::SnapshotTable& snapshots = fmu.snapshots;
    Held h;
    for (double x : core.reals) h.reals.push_back(bitsOf(x));
    h.time = bitsOf(core.time);
    h.stopTime = bitsOf(core.stopTime);
    h.startTime = bitsOf(core.experimentStartTime);
    h.experimentStop = bitsOf(core.experimentStopTime);
    h.stopTimeDefined = core.stopTimeDefined;
    h.experimentStopDefined = core.experimentStopTimeDefined;
    h.parametersChanged = core.parametersChanged;
    h.phase = fmu.phase;
    h.logSwitches = logSwitches;
    h.snapshotsMade = snapshots.made;
    h.snapshotsHeld = snapshots.count;
    return h;
}

}  // namespace heldstate
