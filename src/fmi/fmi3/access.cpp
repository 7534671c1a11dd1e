// FMI 3.0 variable access: each quantity is one Float64 variable, read and
// written whole, by the value reference of its first element.
#include <cstdint>

#include "fmi/fmi3/fmi3_adapter.h"
#include "model_table.h"

namespace quaystone::fmi3 {

namespace {

constexpr std::size_t largestQuantity() {
    std::size_t n = 0;
    for (std::uint8_t size : model::quantitySize) {
        n = size > n ? size : n;
    }
    return n;
}

// Elements of the variable a value reference names; 0 when it names none.
std::size_t elementsOf(fmi3ValueReference vr) {
    if (vr == fmi3TimeReference) {
        return 1;
    }
    return vr < fmi3TimeReference ? model::quantitySize[vr] : 0;
}

// Whether the variable may be set in the instance's state: in a state the
// row of fmi3SetFloat64 allows, the parameters and start values until
// initialisation ends, the inputs until termination. Calculated variables
// and time never.
bool settable(Fmi3Mode mode, fmi3ValueReference vr) {
    if (vr == fmi3TimeReference ||
        !callAllowed(fmi3Rule(Fmi3Call::setFloat64), static_cast<std::uint32_t>(mode))) {
        return false;
    }
    switch (mode) {
        case Fmi3Mode::instantiated:
        case Fmi3Mode::initializationMode:
            return variableInSet(vr, VariableSet::startValues);
        case Fmi3Mode::stepMode:
            return variableInSet(vr, VariableSet::inputs);
        default:
            return false;
    }
}

// Whether inputs may be set in the instance's state: what settable answers
// for every input, without asking the variable.
bool inputsSettable(Fmi3Mode mode) {
    return callAllowed(fmi3Rule(Fmi3Call::setFloat64), static_cast<std::uint32_t>(mode)) &&
           (mode == Fmi3Mode::instantiated || mode == Fmi3Mode::initializationMode ||
            mode == Fmi3Mode::stepMode);
}

// The list an importer names at every communication step: two whole vectors
// of three, six values (the inputs; the outputs, in either order),
// recognised in a few compares; each named in full by the six value
// references of its elements. Every other list takes the general path.
bool twoVectors(const fmi3ValueReference vr[], std::size_t nvr, std::size_t nValues,
                const void* values) {
    return nvr == 2 && nValues == 6 && vr != nullptr && values != nullptr &&
           vr[0] < fmi3TimeReference && vr[1] < fmi3TimeReference &&
           model::quantitySize[vr[0]] == 3 && model::quantitySize[vr[1]] == 3;
}

bool isInput(fmi3ValueReference vr) {
    return model::variableKinds[vr] == model::VariableKind::input;
}

// The quantity's name: its first element's without the index.
void addVariable(LogText* t, fmi3ValueReference vr) {
    logAddUntil(t, vr == fmi3TimeReference ? "time" : model::variableNames[vr], '[');
    logAdd(t, " (value reference ");
    logAddNumber(t, vr);
    logAdd(t, ")");
}

// The value reference names no variable: another element of a quantity, or
// nothing at all.
fmi3Status refuseReference(const Fmi3Instance* instance, const char* function,
                           fmi3ValueReference vr) {
    LogText t;
    logStart(&t, function);
    logAdd(&t, "value reference ");
    logAddNumber(&t, vr);
    if (vr < fmi3TimeReference) {
        fmi3ValueReference first = vr;
        while (model::quantitySize[first] == 0) {
            --first;
        }
        logAdd(&t, " is an element of ");
        addVariable(&t, first);
        logAdd(&t, ", not a variable");
    } else {
        logAdd(&t, " names no variable");
    }
    logError(instance, t);
    return fmi3Error;
}

fmi3Status refuseCount(const Fmi3Instance* instance, const char* function, std::size_t nValues,
                       std::size_t total, std::size_t nValueReferences) {
    LogText t;
    logStart(&t, function);
    logAdd(&t, "nValues is ");
    logAddNumber(&t, nValues);
    logAdd(&t, ", but the ");
    logAddNumber(&t, nValueReferences);
    logAdd(&t, " value references hold ");
    logAddNumber(&t, total);
    logAdd(&t, " values");
    logError(instance, t);
    return fmi3Error;
}

fmi3Status refuseWrite(const Fmi3Instance* instance, fmi3ValueReference vr) {
    LogText t;
    logStart(&t, "fmi3SetFloat64");
    addVariable(&t, vr);
    if (vr == fmi3TimeReference) {
        logAdd(&t, " is the independent variable: only a step moves it");
    } else if (variableInSet(vr, VariableSet::startValues)) {
        logAdd(&t, variableInSet(vr, VariableSet::inputs) ? " cannot be set in "
                                                          : " is a fixed parameter: not in ");
        logAdd(&t, modeName(fmi3ModeOf(instance)));
    } else {
        logAdd(&t, " is calculated by the FMU: it cannot be set");
    }
    logError(instance, t);
    return fmi3Error;
}

// The first variable of a write given a NaN or infinite value: refused, and
// the instance terminated (FMI 3.0's rule after an error), since an importer
// that went on would run on inputs it did not mean; fmi3OK when all are
// finite.
fmi3Status refuseNonFinite(Fmi3Instance* instance, const fmi3ValueReference vr[],
                           std::size_t nvr, const fmi3Float64 values[]) {
    std::size_t at = 0;
    for (std::size_t k = 0; k < nvr; ++k) {
        const std::size_t n = elementsOf(vr[k]);
        const std::size_t bad = firstNonFinite(values + at, n);
        if (bad < n) {
            fmi3Enter(instance, Fmi3Mode::terminated);
            LogText t;
            logStart(&t, "fmi3SetFloat64");
            addVariable(&t, vr[k]);
            logAdd(&t, " is given ");
            logAddReal(&t, values[at + bad]);
            logAdd(&t, ", not a finite value; nothing is set; now terminated");
            logError(instance, t);
            return fmi3Error;
        }
        at += n;
    }
    return fmi3OK;
}

// Checks a whole call before anything is read or written: every value
// reference names a variable (and, for a write, one settable now), and
// nValues is their number of elements.
fmi3Status checkList(const Fmi3Instance* instance, const char* function,
                     const fmi3ValueReference vr[], std::size_t nvr, const void* values,
                     std::size_t nValues, bool write) {
    if (nvr > 0 && vr == nullptr) {
        return refuse(instance, function, "no array of value references");
    }
    std::size_t total = 0;
    for (std::size_t k = 0; k < nvr; ++k) {
        const std::size_t n = elementsOf(vr[k]);
        if (n == 0) {
            return refuseReference(instance, function, vr[k]);
        }
        // Saturates rather than wraps on an absurd list.
        total = n > SIZE_MAX - total ? SIZE_MAX : total + n;
    }
    if (total != nValues) {
        return refuseCount(instance, function, nValues, total, nvr);
    }
    if (nValues > 0 && values == nullptr) {
        return refuse(instance, function, "no array of values");
    }
    for (std::size_t k = 0; write && k < nvr; ++k) {
        if (!settable(fmi3ModeOf(instance), vr[k])) {
            return refuseWrite(instance, vr[k]);
        }
    }
    return fmi3OK;
}

// The value references of one variable's elements, in order.
std::size_t elementList(fmi3ValueReference first, std::uint32_t* elements) {
    const std::size_t n = model::quantitySize[first];
    for (std::size_t k = 0; k < n; ++k) {
        elements[k] = first + static_cast<std::uint32_t>(k);
    }
    return n;
}

}  // namespace

fmi3Status getFloat64(fmi3Instance handle, const fmi3ValueReference vr[], std::size_t nvr,
                        fmi3Float64 values[], std::size_t nValues) {
    Fmi3Instance* instance = fmi3Record(handle);
    if (instance == nullptr) {
        return fmi3Error;
    }
    const bool initializing = fmi3ModeOf(instance) == Fmi3Mode::initializationMode;
    if (twoVectors(vr, nvr, nValues, values)) {
        instanceReadRuns(fmuReadSource(&instance->fmu, initializing), vr[0], vr[1], values);
        return fmi3OK;
    }
    const fmi3Status checked =
        checkList(instance, "fmi3GetFloat64", vr, nvr, values, nValues, false);
    if (checked != fmi3OK) {
        return checked;
    }
    if (nvr == 0) {
        return fmi3OK;
    }
    SlaveInstance* source = fmuReadSource(&instance->fmu, initializing);
    std::uint32_t elements[largestQuantity()];
    std::size_t at = 0;
    for (std::size_t k = 0; k < nvr; ++k) {
        if (vr[k] == fmi3TimeReference) {
            values[at++] = source->time;
            continue;
        }
        const std::size_t n = elementList(vr[k], elements);
        instanceGetReal(source, elements, n, values + at);
        at += n;
    }
    return fmi3OK;
}

fmi3Status setFloat64(fmi3Instance handle, const fmi3ValueReference vr[], std::size_t nvr,
                        const fmi3Float64 values[], std::size_t nValues) {
    Fmi3Instance* instance = fmi3Record(handle);
    if (instance == nullptr) {
        return fmi3Error;
    }
    // A value that is not finite is the general path's to refuse.
    if (twoVectors(vr, nvr, nValues, values) && isInput(vr[0]) && isInput(vr[1]) &&
        inputsSettable(fmi3ModeOf(instance)) && sixFinite(values)) {
        instanceWriteInputRuns(&instance->fmu.core, vr[0], vr[1], values);
        fmuWritten(&instance->fmu, nvr);
        return fmi3OK;
    }
    const fmi3Status checked =
        checkList(instance, "fmi3SetFloat64", vr, nvr, values, nValues, true);
    if (checked != fmi3OK) {
        return checked;
    }
    if (refuseNonFinite(instance, vr, nvr, values) != fmi3OK) {
        return fmi3Error;
    }
    std::uint32_t elements[largestQuantity()];
    std::size_t at = 0;
    for (std::size_t k = 0; k < nvr; ++k) {
        const std::size_t n = elementList(vr[k], elements);
        instanceSetReal(&instance->fmu.core, elements, n, values + at);
        at += n;
    }
    fmuWritten(&instance->fmu, nvr);
    return fmi3OK;
}

fmi3Status noValues(fmi3Instance handle, const char* function, const char* what,
                        std::size_t nvr) {
    Fmi3Instance* instance = fmi3Record(handle);
    if (instanceNoValues(instance == nullptr ? nullptr : &instance->fmu.core, nvr) ==
        SlaveFault::none) {
        return fmi3OK;
    }
    if (instance != nullptr) {
        LogText t;
        logStart(&t, function);
        logAdd(&t, "the model has no ");
        logAdd(&t, what);
        logError(instance, t);
    }
    return fmi3Error;
}

}  // namespace quaystone::fmi3
