/*
 * Maps an instantiation fault to a fixed text, which depends on the FMI version only where the
 * name could not be allocated.
 */
#include "fmi/common/instantiation_messages.h"

namespace quaystone {

const char* instantiationMessage(SlaveFault fault, FmiVersion version) {
    switch (fault) {
        case SlaveFault::missingName:
            return "Missing instance name.";
        case SlaveFault::missingHost:
            return "Missing memory callback function.";
        case SlaveFault::recordMemory:
            return "Out of memory while allocating model instance";
        case SlaveFault::nameMemory:
            // This text names the function the master called, so it differs per version.
            return version == FmiVersion::fmi1
                       ? "fmiInstantiateSlave: Out of memory while allocating instance name"
                       : "fmi2Instantiate: Out of memory while allocating instance name";
        // Faults without a text of their own still yield a non-null string.
        default:
            return "Instantiation failed.";
    }
}

}  // namespace quaystone
