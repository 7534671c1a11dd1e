// Messages of the FMI 2.0 slave: the master's logger, by category.
#include <cstdarg>
#include <cstdio>

#include "fmi/fmi2/fmi2_adapter.h"

namespace {

const char* categoryName(Fmi2Category category) {
    switch (category) {
        case logStatusError:
            return "logStatusError";
        case logStatusDiscard:
            return "logStatusDiscard";
        case logCalls:
            return "logCalls";
        // Reached by logAll and by a combination of bits that is no single category.
        default:
            return "logAll";
    }
}

void logFormatted(const Fmi2Instance* r, fmi2Status status, Fmi2Category category,
                  const char* format, va_list args) {
    // Tested before the formatting, so a message that is switched off costs no vsnprintf.
    if (r->logger == nullptr || (r->logCategories & category) == 0) {
        return;
    }
    // Long enough for every message of this library; a longer one is cut.
    char text[512];
    // Writes at most 511 characters and the terminating zero, so text is a complete string even
    // when the message was cut.
    std::vsnprintf(text, sizeof text, format, args);
    // The text goes out as an argument of "%s", so a percent sign in it, from a name for example,
    // is not taken for a conversion.
    r->logger(r->environment, r->core.instanceName, status, categoryName(category), "%s", text);
}

}  // namespace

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
        // Listed without a name of its own, so that the switch covers the whole enumeration; it
        // shares "unknown" with numbers outside it.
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

bool fmi2Allowed(const Fmi2Instance* r, const char* function, unsigned states) {
    // states holds one bit per phase, at the position of the phase's number: phase 2 is allowed
    // when the mask contains 1u << 2, which is 4.
    if ((states & (1u << r->mode.phase)) != 0) {
        return true;
    }
    fmi2Refuse(r, "%s is not allowed in the state %s.", function, phaseName(phaseOf(r)));
    return false;
}

const char* faultText(SlaveFault fault) {
    return slaveFaultText(fault);
}
