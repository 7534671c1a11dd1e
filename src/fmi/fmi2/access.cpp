// FMI 2.0 variable access: the 306 reals by value reference; the model has no
// integer, boolean or string variables.
#include "fmi/fmi2/fmi2_adapter.h"
#include "model_table.h"

namespace quaystone::fmi2 {
namespace {

// Which variables a set may name in a phase its row allows: start values
// before and during initialisation (the inputs too: masters write input start
// values before initialisation), inputs once it is done; never a calculated
// parameter, an output or a local.
VariableSet settableIn(Fmi2Phase phase) {
    return phase == Fmi2Phase::stepComplete ? VariableSet::inputs : VariableSet::startValues;
}

const char* setName(VariableSet set) {
    switch (set) {
        case VariableSet::startValues:
            return "only parameters, start values and inputs may be set";
        case VariableSet::inputs:
            return "only inputs may be set";
        default:
            return "";
    }
}

// The list's first value reference outside the set, refused with its name.
bool withinSet(const Fmi2Instance* record, const char* function, const fmi2ValueReference vr[],
               std::size_t nvr, VariableSet set) {
    const std::size_t at = firstOutsideSet(vr, nvr, set);
    if (at == nvr) {
        return true;
    }
    refuse(record, "%s: %s (value reference %u) in the state %s: %s.", function,
           model::variableNames[vr[at]], vr[at], phaseName(fmi2PhaseOf(record)), setName(set));
    return false;
}

}  // namespace

// Gets in initialisation mode see every variable as the initial equations
// would leave it, computed from what is written now; afterwards every
// variable (in the error state, for inspection).
fmi2Status getReal(fmi2Component c, const fmi2ValueReference vr[], std::size_t nvr,
                   fmi2Real value[]) {
    Fmi2Instance* record = fmi2Record(c);
    if (record == nullptr || !allowed(record, Fmi2Call::getReal)) {
        return fmi2Error;
    }
    const bool initializing = fmi2PhaseOf(record) == Fmi2Phase::initializationMode && nvr > 0;
    const SlaveFault fault =
        instanceGetReal(fmuReadSource(&record->fmu, initializing), vr, nvr, value);
    return fault == SlaveFault::none ? fmi2OK : failed(record, Fmi2Call::getReal, fault);
}

fmi2Status setReal(fmi2Component c, const fmi2ValueReference vr[], std::size_t nvr,
                   const fmi2Real value[]) {
    Fmi2Instance* record = fmi2Record(c);
    if (record == nullptr || !allowed(record, Fmi2Call::setReal)) {
        return fmi2Error;
    }
    // The inputs a master sets at every step lie within every set; a value
    // that is not finite is the general path's to refuse.
    std::uint32_t a = 0;
    std::uint32_t b = 0;
    if (inputRunsOf(vr, nvr, &a, &b) && value != nullptr && sixFinite(value)) {
        instanceWriteInputRuns(&record->fmu.core, a, b, value);
        fmuWritten(&record->fmu, nvr);
        return fmi2OK;
    }
    if (!withinSet(record, "fmi2SetReal", vr, nvr, settableIn(fmi2PhaseOf(record)))) {
        return fmi2Error;
    }
    std::size_t at = 0;
    const SlaveFault fault = instanceSetFiniteReal(&record->fmu.core, vr, nvr, value, &at);
    // A master that went on after a value it did not mean would run on
    // inputs it did not mean: nothing is set, and the instance enters the
    // error state, from which fmi2Reset or fmi2SetFMUstate lead out.
    if (fault == SlaveFault::nonFinite) {
        record->fmu.phase = static_cast<std::uint32_t>(Fmi2Phase::error);
        return refuse(record,
                      "fmi2SetReal: %s (value reference %u) is given %g, not a finite "
                      "value; nothing is set; now in the state error.",
                      model::variableNames[vr[at]], vr[at], value[at]);
    }
    if (fault != SlaveFault::none) {
        return failed(record, Fmi2Call::setReal, fault);
    }
    fmuWritten(&record->fmu, nvr);
    return fmi2OK;
}

fmi2Status noValues(fmi2Component c, Fmi2Call call, std::size_t nvr) {
    Fmi2Instance* record = fmi2Record(c);
    if (record == nullptr || !allowed(record, call)) {
        return fmi2Error;
    }
    if (nvr != 0) {
        return refuse(record, "%s: the model has no variables of this type.", fmi2Rule(call).name);
    }
    return fmi2OK;
}

}  // namespace quaystone::fmi2
