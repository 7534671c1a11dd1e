// FMI 3.0 logging: messages built in a fixed buffer, one category, and the
// answers of what this FMU does not support.
#include <cstdio>
#include <cstring>

#include "fmi/fmi3/fmi3_adapter.h"

namespace quaystone::fmi3 {

namespace {

// The same string goes out with the messages and is compared with the names given to
// setDebugLogging. The refusal text there spells the name out a second time, so a change here has
// to be made in both places.
const char* const errorCategory = "logStatusError";

// Once the buffer is full, further characters are dropped without an error: length stops at sizeof
// text - 1, and an overlong message reaches the importer cut short but still terminated.
void logPut(LogText* t, char ch) {
    // Room is kept for the terminating zero.
    if (t->length + 1 < sizeof t->text) {
        t->text[t->length++] = ch;
        t->text[t->length] = '\0';
    }
}

}  // namespace

void logStart(LogText* t, const char* function) {
    // The adding functions append at length and never reset it, so a LogText has to pass through
    // here first. A null function gives a message with no prefix.
    t->length = 0;
    t->text[0] = '\0';
    if (function != nullptr) {
        logAdd(t, function);
        logAdd(t, ": ");
    }
}

void logAdd(LogText* t, const char* text) {
    logAddUntil(t, text, '\0');
}

void logAddUntil(LogText* t, const char* text, char stop) {
    for (const char* p = text; *p != '\0' && *p != stop; ++p) {
        // FMI log messages use '#' to mark a variable reference, so a literal one is doubled:
        // "a#b" is stored as "a##b".
        if (*p == '#') {
            logPut(t, '#');
        }
        logPut(t, *p);
    }
}

void logAddNumber(LogText* t, std::uint64_t n) {
    // The largest 64-bit value, 18446744073709551615, has 20 digits, so it fits with its
    // terminating zero.
    char digits[24];
    std::snprintf(digits, sizeof digits, "%llu", static_cast<unsigned long long>(n));
    logAdd(t, digits);
}

void logAddReal(LogText* t, double x) {
    char digits[32];
    // 17 significant digits are enough to read the same double back. The longest results, such as
    // -1.7976931348623157e+308, take 24 characters and the zero.
    std::snprintf(digits, sizeof digits, "%.17g", x);
    logAdd(t, digits);
}

void logError(const Fmi3Instance* instance, const LogText& t) {
    if (instance->errorsLogged && instance->logMessage != nullptr) {
        instance->logMessage(instance->environment, fmi3Error, errorCategory, t.text);
    }
}

fmi3Status refuse(const Fmi3Instance* instance, const char* function, const char* reason) {
    // Without an instance there is nowhere to send the message, but the result is still fmi3Error,
    // so callers can return this call directly.
    if (instance != nullptr) {
        LogText t;
        logStart(&t, function);
        logAdd(&t, reason);
        logError(instance, t);
    }
    return fmi3Error;
}

fmi3Status unsupported(fmi3Instance instance, const char* function, const char* reason) {
    return refuse(fmi3Record(instance), function, reason);
}

const char* modeName(Fmi3Mode mode) {
    switch (mode) {
        case Fmi3Mode::count:
            break;
        case Fmi3Mode::instantiated:
            return "the instantiated state";
        case Fmi3Mode::initializationMode:
            return "initialization mode";
        case Fmi3Mode::stepMode:
            return "step mode";
        case Fmi3Mode::terminated:
            return "the terminated state";
    }
    // Reached by count and by a value outside the enumeration. The switch has no default label,
    // which lets a compiler warn when a new mode is not named.
    return "an unknown state";
}

fmi3Status refuseInMode(const Fmi3Instance* instance, const char* function) {
    if (instance != nullptr) {
        LogText t;
        logStart(&t, function);
        logAdd(&t, "not allowed in ");
        logAdd(&t, modeName(fmi3ModeOf(instance)));
        logError(instance, t);
    }
    return fmi3Error;
}

fmi3Status failed(Fmi3Instance* instance, const char* function, SlaveFault fault) {
    // The mode changes before the message goes out, so an importer's callback runs with the
    // instance already terminated.
    if (faultEndsRun(fault)) {
        fmi3Enter(instance, Fmi3Mode::terminated);
    }
    switch (fault) {
        case SlaveFault::blobToken:
            return refuse(instance, function, "serialized for another instantiation token");
        case SlaveFault::stateForeign:
            return refuse(instance, function,
                          "not an FMU state of this instance; to use the FMU state of another "
                          "instance here, serialize it there (fmi3SerializeFMUState) and "
                          "deserialize it here (fmi3DeserializeFMUState)");
        default:
            return refuse(instance, function, slaveFaultText(fault));
    }
}

fmi3Status setDebugLogging(fmi3Instance handle, fmi3Boolean loggingOn, std::size_t nCategories,
                          const fmi3String categories[]) {
    Fmi3Instance* instance = fmi3Record(handle);
    if (!allowed(instance, Fmi3Call::setDebugLogging)) {
        return fmi3Error;
    }
    const char* const function = "fmi3SetDebugLogging";
    if (nCategories > 0 && categories == nullptr) {
        return refuse(instance, function, "no array of categories");
    }
    // The whole list is checked before errorsLogged is touched, so one unknown or null name leaves
    // the switch as it was.
    for (std::size_t k = 0; k < nCategories; ++k) {
        if (categories[k] == nullptr || std::strcmp(categories[k], errorCategory) != 0) {
            LogText t;
            logStart(&t, function);
            logAdd(&t, "unknown log category ");
            logAdd(&t, categories[k] != nullptr ? categories[k] : "(null)");
            logAdd(&t, "; the one category is logStatusError");
            logError(instance, t);
            return fmi3Error;
        }
    }
    // With no categories the switch applies to all of them, the one there is.
    instance->errorsLogged = loggingOn;
    return fmi3OK;
}

}  // namespace quaystone::fmi3
