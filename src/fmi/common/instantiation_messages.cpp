#include "fmi/common/instantiation_messages.h"

namespace quaystone {

InstantiationMessage instantiationMessage(SlaveFault fault) {
    switch (fault) {
        case SlaveFault::missingName:
            return {false, "Missing instance name."};
        case SlaveFault::missingHost:
            return {false, "Missing memory callback function."};
        case SlaveFault::recordMemory:
            return {false, "Out of memory while allocating model instance"};
        case SlaveFault::nameMemory:
            return {true, "Out of memory while allocating instance name"};
        default:
            return {false, "Instantiation failed."};
    }
}

}  // namespace quaystone
