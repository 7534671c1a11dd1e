// Why a shared call failed, in words, for the adapters' messages.
#include "slave/slave.h"

namespace quaystone {

const char* slaveFaultText(SlaveFault fault) {
    switch (fault) {
        case SlaveFault::none:
            return "no fault";
        case SlaveFault::noInstance:
            return "no instance";
        case SlaveFault::missingName:
            return "missing instance name";
        case SlaveFault::missingHost:
            return "missing memory callback function";
        case SlaveFault::recordMemory:
            return "out of memory while allocating the instance";
        case SlaveFault::nameMemory:
            return "out of memory while copying the instance name";
        case SlaveFault::badStartTime:
            return "the start time is not finite";
        case SlaveFault::pointOffClock:
            return "the communication point is not the clock";
        case SlaveFault::noProgress:
            return "the step makes no progress";
        case SlaveFault::endUnreachable:
            return "the step's end is infinite and no finite stop time limits it";
        case SlaveFault::pastStopTime:
            return "the step ends past the stop time; integrated up to the stop time";
        case SlaveFault::clockStalled:
            return "the clock is so large that a sub-step of 0.01 s no longer moves it";
        case SlaveFault::stopRequested:
            return "a stop was requested";
        case SlaveFault::stageFailed:
            return "a stage of the model failed";
        case SlaveFault::badReference:
            return "a value reference of 306 or more";
        case SlaveFault::missingArray:
            return "no value-reference or value array for a non-empty list";
        case SlaveFault::noVariables:
            return "the model has no variables of this type";
        case SlaveFault::nonFinite:
            return "a value that is not finite";
        case SlaveFault::snapshotMemory:
            return "out of memory for an FMU state";
        case SlaveFault::snapshotHandles:
            return "this instance has made as many FMU states as its handles can tell apart";
        case SlaveFault::stateNull:
            return "no FMU state (a null pointer)";
        case SlaveFault::stateFreed:
            return "an FMU state this instance has already freed";
        case SlaveFault::stateForeign:
            return "not an FMU state of this instance";
        case SlaveFault::bufferMissing:
            return "the buffer is null";
        case SlaveFault::bufferTooSmall:
            return "the buffer is smaller than the serialized FMU state";
        case SlaveFault::blobShort:
            return "too short to be a serialized FMU state";
        case SlaveFault::blobForeign:
            return "not a serialized FMU state of this model";
        case SlaveFault::blobFormat:
            return "a serialized FMU state of another format version";
        case SlaveFault::blobLength:
            return "its recorded length is not the size given";
        case SlaveFault::blobChecksum:
            return "its checksum does not match: the bytes are corrupted";
        case SlaveFault::blobVersion:
            return "serialized by another FMI version of this model";
        case SlaveFault::blobToken:
            return "serialized for another GUID";
        case SlaveFault::blobLayout:
            return "serialized for another layout of the model's reals";
        case SlaveFault::blobContent:
            return "it holds a state no instance can be in";
    }
    return "the call failed";
}

}  // namespace quaystone
