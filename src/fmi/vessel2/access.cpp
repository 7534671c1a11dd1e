// The vessel's variables by value reference: the reals (parameters, inputs,
// outputs), the seed (Integer) and controlOnEstimate (Boolean). Parameters
// and the seed may be set before initialisation ends, inputs in any state
// that allows a set, outputs never; a set is checked whole before anything
// of it is written.
#include <cmath>

#include "fmi/vessel2/vessel2_adapter.h"
#include "vessel_table.h"

namespace quaystone::vessel2 {
namespace {

// The kind decides when a variable may be set and whether a get needs the preview; other marks a
// reference outside the range asked about.
enum class Kind : std::uint8_t { parameter, input, output, other };

// What a value reference names, for a variable of the given type.
Kind kindOf(std::uint32_t vr, std::uint32_t typeFirst, std::uint32_t typeEnd) {
    // The range is half open: typeEnd itself is already outside.
    if (vr < typeFirst || vr >= typeEnd) {
        return Kind::other;
    }
    // The seed and controlOnEstimate are picked out by reference first, because the comparisons
    // below describe only the order of the reals. Counting controlOnEstimate as an input is what
    // lets it be changed between steps.
    if (vr == vessel::vr::seed) {
        return Kind::parameter;
    }
    if (vr == vessel::vr::controlOnEstimate) {
        return Kind::input;
    }
    // The reals are numbered parameters first, then inputs, then outputs, so two boundaries are
    // enough to tell them apart. A table in another order would break this.
    if (vr < static_cast<std::uint32_t>(vessel::firstInput)) {
        return Kind::parameter;
    }
    return vr < static_cast<std::uint32_t>(vessel::firstOutput) ? Kind::input : Kind::output;
}

// The value references of one FMI type, from first up to but not including end, with the type's
// name for messages.
struct TypeRange {
    const char* typeName;
    std::uint32_t first;
    std::uint32_t end;
};

constexpr TypeRange reals{"Real", 0, static_cast<std::uint32_t>(vessel::realCount)};
// A range of a single reference. Once a list has passed wellFormed with it, each entry is the
// seed, so the Integer functions need no lookup by reference.
constexpr TypeRange integers{"Integer", vessel::vr::seed, vessel::vr::seed + 1};
constexpr TypeRange booleans{"Boolean", vessel::vr::controlOnEstimate,
                             vessel::vr::controlOnEstimate + 1};

// The list is well formed: arrays for a non-empty list, every value
// reference one of the type's.
bool wellFormed(const VesselInstance* record, Fmi2Call call, const TypeRange& type,
                const fmi2ValueReference vr[], std::size_t nvr, const void* value) {
    const char* const function = fmi2Rule(call).name;
    // Null arrays are accepted with an empty list, since nothing is then read through them.
    if (nvr > 0 && (vr == nullptr || value == nullptr)) {
        refuse(record, "%s: no value-reference or value array for a non-empty list.", function);
        return false;
    }
    // This check is what keeps later indexing in bounds: the callers use vr[i] directly as an
    // index into reals and variableNames, so it has to come before them.
    for (std::size_t i = 0; i < nvr; ++i) {
        if (kindOf(vr[i], type.first, type.end) == Kind::other) {
            refuse(record, "%s: value reference %u is not a %s variable of the vessel.", function,
                   vr[i], type.typeName);
            return false;
        }
    }
    return true;
}

// Every value reference may be set in the instance's state.
bool settable(const VesselInstance* record, Fmi2Call call, const TypeRange& type,
              const fmi2ValueReference vr[], std::size_t nvr) {
    // Whether the call is allowed in this state at all was settled by allowed(); what remains is
    // the rule for the single variable.
    const Fmi2Phase phase = phaseOf(record);
    for (std::size_t i = 0; i < nvr; ++i) {
        const Kind kind = kindOf(vr[i], type.first, type.end);
        const char* rule = nullptr;
        // In stepComplete, for example, setting the seed is refused as a parameter, while
        // controlOnEstimate passes as an input. The first variable that breaks a rule ends the
        // check, and nothing has been written by then.
        if (kind == Kind::output) {
            rule = "outputs are computed by the vessel";
        } else if (kind == Kind::parameter && phase == Fmi2Phase::stepComplete) {
            rule = "parameters are read at initialisation; only inputs may be set now";
        }
        if (rule != nullptr) {
            refuse(record, "%s: %s (value reference %u) in the state %s: %s.", fmi2Rule(call).name,
                   vessel::variableNames[vr[i]], vr[i], phaseName(phase), rule);
            return false;
        }
    }
    return true;
}

// What a get reads: in initialisation mode the outputs as initialisation
// would compute them from what is written now; otherwise the run.
const VesselRecord* readSource(VesselInstance* record, Fmi2Call call, const fmi2ValueReference vr[],
                               std::size_t nvr) {
    if (phaseOf(record) != Fmi2Phase::initializationMode) {
        return &record->vessel;
    }
    bool outputs = false;
    for (std::size_t i = 0; i < nvr; ++i) {
        // The range covers all variables, not one type, because the list has already been checked
        // against its own type.
        outputs = outputs || kindOf(vr[i], 0, vessel::variableCount) == Kind::output;
    }
    if (!outputs) {
        return &record->vessel;
    }
    // Initialisation runs on a copy, so the values written to the vessel stay as they are for
    // fmi2ExitInitializationMode. The result is kept: two gets of an output in a row initialise
    // once, and a set in between makes the second get compute again.
    if (!record->previewCurrent) {
        record->preview = record->vessel;
        record->previewProblem = vesselInitialise(&record->preview);
        record->previewCurrent = true;
    }
    // A failed preview is kept as well, so further gets of outputs are refused with the same
    // message until something is written. Gets without outputs returned earlier and still work, so
    // the master can look at what it wrote.
    const VesselProblem problem = record->previewProblem;
    if (problem.status != VesselStatus::ok) {
        const std::uint32_t at = problem.reference;
        refuse(record,
               "%s: the outputs cannot be computed: initialisation would refuse %s (value "
               "reference %u) as it is written.",
               fmi2Rule(call).name, vessel::variableNames[at], at);
        return nullptr;
    }
    // The entire list is then read from the preview, including any parameters and inputs that
    // stand beside the outputs.
    return &record->preview;
}

// Called after every successful set. An empty list changes nothing, so it keeps a current preview;
// any other drops it, even if the values written equal the old ones.
void written(VesselInstance* record, std::size_t nvr) {
    record->previewCurrent = record->previewCurrent && nvr == 0;
}

}  // namespace

fmi2Status getReal(fmi2Component c, const fmi2ValueReference vr[], std::size_t nvr,
                   fmi2Real value[]) {
    VesselInstance* record = recordOf(c);
    // The order matters: allowed() needs a record, and the list is examined only when the state
    // permits the call.
    if (record == nullptr || !allowed(record, Fmi2Call::getReal) ||
        !wellFormed(record, Fmi2Call::getReal, reals, vr, nvr, value)) {
        return fmi2Error;
    }
    const VesselRecord* source = readSource(record, Fmi2Call::getReal, vr, nvr);
    if (source == nullptr) {
        return fmi2Error;
    }
    for (std::size_t i = 0; i < nvr; ++i) {
        value[i] = source->reals[vr[i]];
    }
    return fmi2OK;
}

// A value that is not finite is refused whole, and the instance enters the
// error state: a master that went on would run on inputs it did not mean.
fmi2Status setReal(fmi2Component c, const fmi2ValueReference vr[], std::size_t nvr,
                   const fmi2Real value[]) {
    VesselInstance* record = recordOf(c);
    if (record == nullptr || !allowed(record, Fmi2Call::setReal) ||
        !wellFormed(record, Fmi2Call::setReal, reals, vr, nvr, value) ||
        !settable(record, Fmi2Call::setReal, reals, vr, nvr)) {
        return fmi2Error;
    }
    // A separate pass before the writing one: given 1.0 and then NaN, the loop stops at the second
    // value and the 1.0 is not stored either.
    for (std::size_t i = 0; i < nvr; ++i) {
        if (!std::isfinite(value[i])) {
            // The state changes before the message is sent, so the text's "now in the state error"
            // holds when the master reads it.
            enter(record, Fmi2Phase::error);
            return refuse(record,
                          "fmi2SetReal: %s (value reference %u) is given %g, not a finite "
                          "value; nothing is set; now in the state error.",
                          vessel::variableNames[vr[i]], vr[i], value[i]);
        }
    }
    // If a reference appears twice in the list, the later value stays.
    for (std::size_t i = 0; i < nvr; ++i) {
        record->vessel.reals[vr[i]] = value[i];
    }
    written(record, nvr);
    return fmi2OK;
}

fmi2Status getInteger(fmi2Component c, const fmi2ValueReference vr[], std::size_t nvr,
                      fmi2Integer value[]) {
    VesselInstance* record = recordOf(c);
    if (record == nullptr || !allowed(record, Fmi2Call::getInteger) ||
        !wellFormed(record, Fmi2Call::getInteger, integers, vr, nvr, value)) {
        return fmi2Error;
    }
    // Read from the vessel and not through readSource, since the seed is no output and needs no
    // preview.
    for (std::size_t i = 0; i < nvr; ++i) {
        value[i] = record->vessel.seed;
    }
    return fmi2OK;
}

fmi2Status setInteger(fmi2Component c, const fmi2ValueReference vr[], std::size_t nvr,
                      const fmi2Integer value[]) {
    VesselInstance* record = recordOf(c);
    if (record == nullptr || !allowed(record, Fmi2Call::setInteger) ||
        !wellFormed(record, Fmi2Call::setInteger, integers, vr, nvr, value) ||
        !settable(record, Fmi2Call::setInteger, integers, vr, nvr)) {
        return fmi2Error;
    }
    for (std::size_t i = 0; i < nvr; ++i) {
        record->vessel.seed = value[i];
    }
    // Initialisation reads the seed, so a preview computed with the old one no longer counts.
    written(record, nvr);
    return fmi2OK;
}

fmi2Status getBoolean(fmi2Component c, const fmi2ValueReference vr[], std::size_t nvr,
                      fmi2Boolean value[]) {
    VesselInstance* record = recordOf(c);
    if (record == nullptr || !allowed(record, Fmi2Call::getBoolean) ||
        !wellFormed(record, Fmi2Call::getBoolean, booleans, vr, nvr, value)) {
        return fmi2Error;
    }
    for (std::size_t i = 0; i < nvr; ++i) {
        // The stored bool is turned into FMI's own constants, so a master that set 5 reads back
        // fmi2True.
        value[i] = record->vessel.controlOnEstimate ? fmi2True : fmi2False;
    }
    return fmi2OK;
}

// Any value but fmi2False is true, as in C.
fmi2Status setBoolean(fmi2Component c, const fmi2ValueReference vr[], std::size_t nvr,
                      const fmi2Boolean value[]) {
    VesselInstance* record = recordOf(c);
    if (record == nullptr || !allowed(record, Fmi2Call::setBoolean) ||
        !wellFormed(record, Fmi2Call::setBoolean, booleans, vr, nvr, value) ||
        !settable(record, Fmi2Call::setBoolean, booleans, vr, nvr)) {
        return fmi2Error;
    }
    for (std::size_t i = 0; i < nvr; ++i) {
        record->vessel.controlOnEstimate = value[i] != fmi2False;
    }
    // The switch is an input to initialisation too, so the preview is dropped as for the other
    // sets.
    written(record, nvr);
    return fmi2OK;
}

// Serves both the get and the set of strings; call selects the state rule and the name in
// messages. An empty list is accepted, as there is nothing to look up.
fmi2Status noStrings(fmi2Component c, Fmi2Call call, std::size_t nvr) {
    VesselInstance* record = recordOf(c);
    if (record == nullptr || !allowed(record, call)) {
        return fmi2Error;
    }
    if (nvr != 0) {
        return refuse(record, "%s: the vessel has no variables of this type.", fmi2Rule(call).name);
    }
    return fmi2OK;
}

}  // namespace quaystone::vessel2
