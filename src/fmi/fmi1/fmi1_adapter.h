// The FMI 1.0 adapter behind the exported functions (exports.cpp): what only
// FMI 1.0 has, on top of the shared slave logic (slave/slave.h).
#pragma once

#include "fmi/fmi1/fmi1_types.h"
#include "slave/slave.h"

namespace quaystone::fmi1 {

// Identity, checks of the arguments and the master's logger: null on any
// failure, with the reason logged. The instance takes three blocks from the
// master's allocateMemory: the record, the copy of the name and the resource
// path (none when the location is null or empty, or the block is refused).
fmiComponent instantiate(fmiString instanceName, fmiString fmuGUID, fmiString fmuLocation,
                         const fmiCallbackFunctions* functions);

// The resource directory of an fmuLocation URI as a Windows path ending in a
// backslash, allocated through the instance's host services; null when the
// location is null or empty, or the allocation fails.
char* locationToPath(SlaveInstance* instance, const char* location);

// FMI 1.0 keeps its own failure reporting: after instantiation nothing is
// logged, and every fault is fmiError.
inline fmiStatus status(SlaveFault fault) {
    return fault == SlaveFault::none ? fmiOK : fmiError;
}

inline SlaveInstance* slaveOf(fmiComponent c) {
    return static_cast<SlaveInstance*>(c);
}

}  // namespace quaystone::fmi1
