// The test seam, in a test build of the library only (never in the shipped
// one): instantiation with a test master's allocator in place of the C
// library's, so that its refusals, guard bytes and counts reach FMI 3.0
// instances as they reach FMI 1.0 ones through allocateMemory.
#include <cstddef>

#include "fmi/common/export.h"
#include "fmi/fmi3/fmi3_adapter.h"

QUAYSTONE_EXPORT fmi3Instance
quaystoneSeamInstantiateCoSimulation(
    void* (*allocate)(std::size_t count, std::size_t size), void (*release)(void* block),
    fmi3String instanceName, fmi3String instantiationToken, fmi3String resourcePath,
    fmi3Boolean loggingOn, fmi3Boolean eventModeUsed,
    std::size_t nRequiredIntermediateVariables, fmi3InstanceEnvironment instanceEnvironment,
    fmi3LogMessageCallback logMessage) {
    return quaystone::fmi3::instantiate(
        quaystone::fmi3::Fmi3Arguments{instanceName, instantiationToken, resourcePath, loggingOn, eventModeUsed,
                      nRequiredIntermediateVariables, instanceEnvironment, logMessage},
        quaystone::HostServices{allocate, release});
}
