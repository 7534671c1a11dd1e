// Messages of the FMI 2.0 slave: the master's logger, by category.
#include <cstdarg>
#include <cstdio>

#include "fmi2/fmi2_adapter.h"

namespace {

// Formats the FMI 2.0 slave's messages, hands them to the master's logger, and supplies the texts
// for phases and faults. fmi2Log and fmi2Refuse gather their variable arguments into a va_list and
// both go through logFormatted, which drops a message whose category bit is not set in the
// instance's logCategories. fmi2Refuse also returns fmi2Error, so a caller can report and leave in
// one statement; fmi2Allowed uses it to report a call made in the wrong phase.
const char* categoryName(Fmi2Category category) {
    switch (category) {
        case logStatusError:
            return "logStatusError";
        case logStatusDiscard:
            return "logStatusDiscard";
        case logCalls:
            return "logCalls";
        default:
            return "logAll";
    }
}

// Takes a va_list so that both variadic functions can share it; the caller keeps the duty of
// va_start and va_end.
void logFormatted(const Fmi2Instance* r, fmi2Status status, Fmi2Category category,
                  const char* format, va_list args) {
    // The categories are bits: instantiation sets those for errors and discards, and the one for
    // calls only with loggingOn. Testing before formatting keeps a silenced message cheap.
    if (r->logger == nullptr || (r->logCategories & category) == 0) {
        return;
    }
    // Long enough for every message of this library; a longer one is cut.
    char text[512];
    // At most 511 characters and the terminating zero fit, so the text is terminated even when
    // cut.
    std::vsnprintf(text, sizeof text, format, args);
    // The finished text travels as an argument of "%s": a percent sign inside it must not be read
    // by the logger as a format of its own.
    r->logger(r->environment, r->core.instanceName, status, categoryName(category), "%s", text);
}

}  // namespace

// count is an enumerator but not a phase, so it shares "unknown" with integers outside the
// enumeration.
const char* phaseName(Fmi2Phase phase) {
    switch (phase) {
        case Fmi2Phase::instantiated:
            return "instantiated";
        case Fmi2Phase::initializationMode:
            return "initializationMode";
        case Fmi2Phase::stepComplete:
            return "stepComplete";
        case Fmi2Phase::terminated:
            return "terminated";
        case Fmi2Phase::error:
            return "error";
        case Fmi2Phase::count:
            break;
    }
    return "unknown";
}

void fmi2Log(const Fmi2Instance* r, fmi2Status status, Fmi2Category category,
             const char* format, ...) {
    va_list args;
    va_start(args, format);
    logFormatted(r, status, category, format, args);
    va_end(args);
}

fmi2Status fmi2Refuse(const Fmi2Instance* r, const char* format, ...) {
    va_list args;
    va_start(args, format);
    logFormatted(r, fmi2Error, logStatusError, format, args);
    va_end(args);
    return fmi2Error;
}

// Bit n of states stands for the phase with value n: a mask of 6 (binary 110) admits the phases 1
// and 2 and refuses 0.
bool fmi2Allowed(const Fmi2Instance* r, const char* function, unsigned states) {
    if ((states & (1u << r->mode.phase)) != 0) {
        return true;
    }
    fmi2Refuse(r, "%s is not allowed in the state %s.", function, phaseName(phaseOf(r)));
    return false;
}

// The texts are lower-case fragments to be built into a longer message. Faults of instantiation
// have no case here and get the default; messageOf in fmi2/instantiate.cpp words those.
const char* faultText(SlaveFault fault) {
    switch (fault) {
        case SlaveFault::badStartTime:
            return "the start time is not finite";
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
        case SlaveFault::snapshotMemory:
            return "out of memory for an FMU state";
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
        default:
            return "the call failed";
    }
}
