// Messages of the FMI 2.0 slave: the master's logger, by category, and the
// one place where a refusal or a fault of the shared logic becomes a message,
// fmi2Error and, where the run ended, the error phase.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "fmi/fmi2/fmi2_adapter.h"

namespace quaystone::fmi2 {
namespace {

const char* categoryName(Fmi2Category category) {
    switch (category) {
        case logStatusError:
            return "logStatusError";
        case logStatusDiscard:
            return "logStatusDiscard";
        case logCalls:
            return "logCalls";
        // Several bits at once have no name of their own and are reported under the widest
        // category.
        default:
            return "logAll";
    }
}

void logFormatted(const Fmi2Instance* record, fmi2Status status, Fmi2Category category,
                  const char* format, va_list args) {
    // Covers both a missing logger and a category switched off, before time is spent on the
    // formatting.
    if (!logs(record, category)) {
        return;
    }
    // Long enough for every message of this library; a longer one is cut.
    char text[512];
    // A message of 600 characters arrives as its first 511, with the terminating zero in the last
    // byte.
    std::vsnprintf(text, sizeof text, format, args);
    // The finished text is data, not a format: a "%d" inside a name quoted in it reaches the
    // master unchanged. It lives on this stack frame, so it is valid only until the logger
    // returns.
    record->logger(record->environment, record->fmu.core.instanceName, status, categoryName(category), "%s",
              text);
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
    // Also the answer for a number outside the enumeration, as the phase is stored as a plain
    // integer and cast back.
    return "unknown";
}

void log(const Fmi2Instance* record, fmi2Status status, Fmi2Category category, const char* format,
         ...) {
    va_list args;
    va_start(args, format);
    logFormatted(record, status, category, format, args);
    va_end(args);
}

// The status does not depend on the logging: with logStatusError off the caller still gets
// fmi2Error, only without a message. That lets callers write the refusal as a single return.
fmi2Status refuse(const Fmi2Instance* record, const char* format, ...) {
    va_list args;
    va_start(args, format);
    logFormatted(record, fmi2Error, logStatusError, format, args);
    va_end(args);
    return fmi2Error;
}

// Returns false in every case, so that allowed can put it after || and pay for the message only
// when the phase test fails.
bool refusedInPhase(const Fmi2Instance* record, Fmi2Call call) {
    refuse(record, "%s is not allowed in the state %s.", fmi2Rule(call).name,
           phaseName(fmi2PhaseOf(record)));
    return false;
}

fmi2Status failed(Fmi2Instance* record, Fmi2Call call, SlaveFault fault) {
    const char* const function = fmi2Rule(call).name;
    // Done ahead of the message and apart from it, so the phase changes even when logging is off.
    // Other faults leave the phase alone and the master may go on.
    if (faultEndsRun(fault)) {
        record->fmu.phase = static_cast<std::uint32_t>(Fmi2Phase::error);
    }
    // Gets a longer message because the master has a way forward: the state can be carried over as
    // bytes, though not as a handle.
    if (fault == SlaveFault::stateForeign) {
        return refuse(record,
                      "%s: %s; to use the FMU state of another instance here, serialize it "
                      "there (fmi2SerializeFMUstate) and deserialize it here "
                      "(fmi2DeSerializeFMUstate).",
                      function, slaveFaultText(fault));
    }
    return refuse(record, "%s: %s.", function, slaveFaultText(fault));
}

fmi2Status setDebugLogging(fmi2Component c, fmi2Boolean loggingOn, std::size_t nCategories,
                           const fmi2String categories[]) {
    Fmi2Instance* record = fmi2Record(c);
    // A null component has no logger, so it is answered without a message and must be tested
    // before allowed reads the record.
    if (record == nullptr || !allowed(record, Fmi2Call::setDebugLogging)) {
        return fmi2Error;
    }
    // An empty list stands for all categories: on gives 1 | 2 | 4 = 7, off gives 0, which silences
    // refusals too.
    if (nCategories == 0) {
        record->logCategories = loggingOn ? logAll : 0u;
        return fmi2OK;
    }
    if (categories == nullptr) {
        return refuse(record, "fmi2SetDebugLogging: no category array for a list of them.");
    }
    // names and bits run in parallel, and the loop below counts to 4; a new category needs an
    // entry in both and a higher bound.
    static const char* const names[] = {"logStatusError", "logStatusDiscard", "logCalls",
                                        "logAll"};
    static const std::uint32_t bits[] = {logStatusError, logStatusDiscard, logCalls, logAll};
    std::uint32_t chosen = 0;
    for (std::size_t i = 0; i < nCategories; ++i) {
        std::uint32_t bit = 0;
        // A null entry skips the search, leaves bit at 0 and so is refused as unknown, without
        // reaching strcmp.
        for (std::size_t k = 0; k < 4 && categories[i] != nullptr; ++k) {
            bit = std::strcmp(categories[i], names[k]) == 0 ? bits[k] : bit;
        }
        if (bit == 0) {
            // The choice is gathered in chosen first, so one unknown name refuses the whole list
            // and the categories stay as they were.
            return refuse(record, "fmi2SetDebugLogging: unknown log category %s.",
                          categories[i] != nullptr ? categories[i] : "(null)");
        }
        chosen |= bit;
    }
    // Starting from 3 (both status categories), switching logCalls on gives 3 | 4 = 7; switching
    // logStatusDiscard off then gives 7 & ~2 = 5.
    record->logCategories = loggingOn ? (record->logCategories | chosen) : (record->logCategories & ~chosen);
    return fmi2OK;
}

}  // namespace quaystone::fmi2
