// What FMI 1.0 and 2.0 log when the shared logic refuses an instantiation:
// the texts masters of both versions know, one copy for both.
#pragma once

#include "slave/slave.h"

namespace quaystone {

struct InstantiationMessage {
    bool named;        // the text follows "<function>: "
    const char* text;  // a fixed text, to be logged as the argument of "%s"
};

InstantiationMessage instantiationMessage(SlaveFault fault);

}  // namespace quaystone
