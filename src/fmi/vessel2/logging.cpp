// The vessel's messages: the master's logger by category, the refusals of
// calls the state does not allow, and fmi2SetDebugLogging over the
// categories of its model description.
#include <cstdarg>
#include <cstdio>

#include "fmi/common/log_categories.h"
#include "fmi/vessel2/vessel2_adapter.h"

namespace quaystone::vessel2 {
namespace {

// The model description's categories; the last names them all.
constexpr LogCategory categories[] = {
    {"logStatusError", logStatusError},
    {"logStatusDiscard", logStatusDiscard},
    {"logCalls", logCalls},
    {"logAll", logAll},
};

// Common end of log and refuse, which can hand their variable arguments on only as a va_list.
void logFormatted(const VesselInstance* record, fmi2Status status, Category category,
                  const char* format, va_list args) {
    // Tested before formatting, so a message in a category that is off costs no more than a bit
    // test.
    if ((record->logCategories & category) == 0) {
        return;
    }
    // Long enough for every message of this library; a longer one is cut.
    char text[512];
    // Writes at most 511 characters and a terminator, so a message of 600 characters loses its
    // last 89.
    std::vsnprintf(text, sizeof text, format, args);
    // The finished text may itself hold a percent sign, for instance from a category name the
    // master passed, so it must not become the format.
    record->logger(record->environment, record->instanceName, status,
                   categoryName(categories, category), "%s", text);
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
        case Fmi2Phase::count:
            break;
    }
    // Reached for count and for a stored number that matches no enumerator, since the record keeps
    // the phase as a plain integer.
    return "unknown";
}

void log(const VesselInstance* record, fmi2Status status, Category category, const char* format,
         ...) {
    va_list args;
    va_start(args, format);
    logFormatted(record, status, category, format, args);
    va_end(args);
}

// The result is fmi2Error even when logStatusError is switched off and nothing is logged, so a
// caller can return it directly.
fmi2Status refuse(const VesselInstance* record, const char* format, ...) {
    va_list args;
    va_start(args, format);
    logFormatted(record, fmi2Error, logStatusError, format, args);
    va_end(args);
    return fmi2Error;
}

bool allowed(const VesselInstance* record, Fmi2Call call) {
    if (callAllowed(fmi2Rule(call), record->phase)) {
        return true;
    }
    // The fmi2Error from refuse is dropped here; reset and setDebugLogging return their own when
    // they see false.
    refuse(record, "%s is not allowed in the state %s.", fmi2Rule(call).name,
           phaseName(phaseOf(record)));
    return false;
}

fmi2Status setDebugLogging(fmi2Component c, fmi2Boolean loggingOn, std::size_t nCategories,
                           const fmi2String names[]) {
    VesselInstance* record = recordOf(c);
    if (record == nullptr || !allowed(record, Fmi2Call::setDebugLogging)) {
        return fmi2Error;
    }
    // An empty list may come with a null array; only a count above zero needs one.
    if (nCategories > 0 && names == nullptr) {
        return refuse(record, "fmi2SetDebugLogging: no category array for a list of them.");
    }
    const char* unknown = nullptr;
    if (!switchCategories(categories, &record->logCategories, loggingOn != fmi2False, nCategories,
                          names, &unknown)) {
        return refuse(record, "fmi2SetDebugLogging: unknown log category %s.", unknown);
    }
    return fmi2OK;
}

}  // namespace quaystone::vessel2
