// What FMI 1.0 and 2.0 log when the shared logic refuses an instantiation:
// the texts masters of both versions know, one copy for both. Fixed texts
// without a '%', so FMI 1.0 hands each to the master's logger as its format,
// as it always has, and a master that prints the format unformatted shows the
// same text.
#pragma once

#include "slave/slave.h"

namespace quaystone {

enum class FmiVersion { fmi1, fmi2 };

const char* instantiationMessage(SlaveFault fault, FmiVersion version);

}  // namespace quaystone
