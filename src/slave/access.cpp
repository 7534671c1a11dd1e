// Variable access by value reference: the index into the instance's 306 reals.
#include <climits>
#include <cmath>
#include <cstring>

#include "model_table.h"
#include "fast/fast_cache.h"
#include "slave/slave.h"

namespace quaystone {

namespace {

// What a list of value references may touch, found before anything is read
// or written.
struct Listed {
    SlaveFault fault;
    bool parameter;   // it names a parameter
    bool nonInput;    // it names a real that is not an input
};

// A call is refused whole when it names a real outside the array or hands no
// array for a non-empty list, so nothing is ever touched out of bounds.
Listed listed(const SlaveInstance* instance, const std::uint32_t* vr, std::size_t nvr,
              const void* value) {
    if (instance == nullptr) {
        return Listed{SlaveFault::noInstance, false, false};
    }
    if (nvr == 0) {
        return Listed{SlaveFault::none, false, false};
    }
    if (vr == nullptr || value == nullptr) {
        return Listed{SlaveFault::missingArray, false, false};
    }
    std::uint32_t lowest = UINT32_MAX;
    std::uint32_t highest = 0;
    bool nonInput = false;
    for (std::size_t i = 0; i < nvr; ++i) {
        lowest = vr[i] < lowest ? vr[i] : lowest;
        highest = vr[i] > highest ? vr[i] : highest;
        nonInput = nonInput || !isInput(vr[i]);
    }
    if (highest >= static_cast<std::uint32_t>(model::realCount)) {
        return Listed{SlaveFault::badReference, false, false};
    }
    return Listed{SlaveFault::none, lowest < static_cast<std::uint32_t>(model::parameterCount),
                  nonInput};
}

// The list a master names at every communication step, six values as two
// runs of three value references (two of the model's vectors of three: the
// inputs, or the outputs in either order), recognised in a few compares; the
// first of each run in *a and *b. Every other list takes the general path.
bool twoRunsOfThree(const std::uint32_t* vr, std::size_t nvr, std::uint32_t* a, std::uint32_t* b) {
    if (nvr != 6 || vr == nullptr) {
        return false;
    }
    *a = vr[0];
    *b = vr[3];
    return vr[1] == *a + 1 && vr[2] == *a + 2 && vr[4] == *b + 1 && vr[5] == *b + 2;
}

// A run of three from first names three reals, or three inputs.
constexpr std::uint32_t lastRunStart = static_cast<std::uint32_t>(model::realCount) - 3;
bool runWithinReals(std::uint32_t first) {
    return first <= lastRunStart;
}
bool runWithinInputs(std::uint32_t first) {
    return first - model::vr::controlForce <= 3u;
}

// Every write to a parameter marks the instance, even with an unchanged
// value; a write of anything but an input is one the fast loop must check.
void noteWrites(SlaveInstance* instance, const Listed& l) {
    if (l.parameter) {
        instance->parametersChanged = true;
    }
    if (l.nonInput) {
        fastInvalidate(&instance->fast);
    }
}

}  // namespace

// The range is tested on the real before the cast: a cast of a value whose
// truncation does not fit is undefined.
std::int32_t realToInteger(double x) {
    if (x > -2147483649.0 && x < 2147483648.0) {
        return static_cast<std::int32_t>(x);
    }
    return INT32_MIN;
}

void instanceReadRuns(const SlaveInstance* instance, std::uint32_t a, std::uint32_t b,
                      double* value) {
    std::memcpy(value, instance->reals + a, 3 * sizeof(double));
    std::memcpy(value + 3, instance->reals + b, 3 * sizeof(double));
}

void instanceWriteInputRuns(SlaveInstance* instance, std::uint32_t a, std::uint32_t b,
                            const double* value) {
    std::memcpy(instance->reals + a, value, 3 * sizeof(double));
    std::memcpy(instance->reals + b, value + 3, 3 * sizeof(double));
}

// x * 0.0 is a zero for every finite x and NaN otherwise, and a sum of zeros
// that starts from +0.0 stays zero.
bool sixFinite(const double* value) {
    double probe = 0.0;
    for (int k = 0; k < 6; ++k) {
        probe = probe + value[k] * 0.0;
    }
    return probe == 0.0;
}

bool inputRunsOf(const std::uint32_t* vr, std::size_t nvr, std::uint32_t* a, std::uint32_t* b) {
    return twoRunsOfThree(vr, nvr, a, b) && runWithinInputs(*a) && runWithinInputs(*b);
}

bool variableInSet(std::uint32_t vr, VariableSet set) {
    if (vr >= static_cast<std::uint32_t>(model::realCount)) {
        return false;
    }
    const model::VariableKind kind = model::variableKinds[vr];
    switch (set) {
        case VariableSet::all:
            return true;
        case VariableSet::startValues:
            return kind == model::VariableKind::parameter || kind == model::VariableKind::initial ||
                   kind == model::VariableKind::input;
        case VariableSet::inputs:
            return kind == model::VariableKind::input;
        case VariableSet::initialUnknowns:
            return kind == model::VariableKind::output || kind == model::VariableKind::computed;
    }
    return false;
}

std::size_t firstOutsideSet(const std::uint32_t* vr, std::size_t nvr, VariableSet set) {
    if (vr == nullptr) {
        return nvr;
    }
    for (std::size_t i = 0; i < nvr; ++i) {
        if (vr[i] < static_cast<std::uint32_t>(model::realCount) && !variableInSet(vr[i], set)) {
            return i;
        }
    }
    return nvr;
}

std::size_t firstNonFinite(const double* value, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        if (!std::isfinite(value[i])) {
            return i;
        }
    }
    return n;
}

SlaveFault instanceNoValues(const SlaveInstance* instance, std::size_t nvr) {
    if (instance == nullptr) {
        return SlaveFault::noInstance;
    }
    return nvr == 0 ? SlaveFault::none : SlaveFault::noVariables;
}

SlaveFault instanceGetReal(SlaveInstance* instance, const std::uint32_t* vr, std::size_t nvr,
                           double* value) {
    std::uint32_t a = 0;
    std::uint32_t b = 0;
    if (instance != nullptr && value != nullptr && twoRunsOfThree(vr, nvr, &a, &b) &&
        runWithinReals(a) && runWithinReals(b)) {
        instanceReadRuns(instance, a, b, value);
        return SlaveFault::none;
    }
    const Listed l = listed(instance, vr, nvr, value);
    if (l.fault != SlaveFault::none) {
        return l.fault;
    }
    for (std::size_t i = 0; i < nvr; ++i) {
        value[i] = instance->reals[vr[i]];
    }
    return SlaveFault::none;
}

SlaveFault instanceGetInteger(SlaveInstance* instance, const std::uint32_t* vr, std::size_t nvr,
                              std::int32_t* value) {
    const Listed l = listed(instance, vr, nvr, value);
    if (l.fault != SlaveFault::none) {
        return l.fault;
    }
    for (std::size_t i = 0; i < nvr; ++i) {
        value[i] = realToInteger(instance->reals[vr[i]]);
    }
    return SlaveFault::none;
}

SlaveFault instanceGetBoolean(SlaveInstance* instance, const std::uint32_t* vr, std::size_t nvr,
                              char* value) {
    const Listed l = listed(instance, vr, nvr, value);
    if (l.fault != SlaveFault::none) {
        return l.fault;
    }
    for (std::size_t i = 0; i < nvr; ++i) {
        value[i] = (instance->reals[vr[i]] == 1.0) ? 1 : 0;
    }
    return SlaveFault::none;
}

SlaveFault instanceSetReal(SlaveInstance* instance, const std::uint32_t* vr, std::size_t nvr,
                           const double* value) {
    std::uint32_t a = 0;
    std::uint32_t b = 0;
    // inputs only: no parameter, nothing the fast loop must check again
    if (instance != nullptr && value != nullptr && inputRunsOf(vr, nvr, &a, &b)) {
        instanceWriteInputRuns(instance, a, b, value);
        return SlaveFault::none;
    }
    const Listed l = listed(instance, vr, nvr, value);
    if (l.fault != SlaveFault::none) {
        return l.fault;
    }
    for (std::size_t i = 0; i < nvr; ++i) {
        instance->reals[vr[i]] = value[i];
    }
    noteWrites(instance, l);
    return SlaveFault::none;
}

SlaveFault instanceSetFiniteReal(SlaveInstance* instance, const std::uint32_t* vr,
                                 std::size_t nvr, const double* value, std::size_t* at) {
    std::uint32_t a = 0;
    std::uint32_t b = 0;
    if (instance != nullptr && value != nullptr && inputRunsOf(vr, nvr, &a, &b) &&
        sixFinite(value)) {
        instanceWriteInputRuns(instance, a, b, value);
        return SlaveFault::none;
    }
    const Listed l = listed(instance, vr, nvr, value);
    if (l.fault != SlaveFault::none) {
        return l.fault;
    }
    *at = firstNonFinite(value, nvr);
    return *at == nvr ? instanceSetReal(instance, vr, nvr, value) : SlaveFault::nonFinite;
}

SlaveFault instanceSetInteger(SlaveInstance* instance, const std::uint32_t* vr, std::size_t nvr,
                              const std::int32_t* value) {
    const Listed l = listed(instance, vr, nvr, value);
    if (l.fault != SlaveFault::none) {
        return l.fault;
    }
    for (std::size_t i = 0; i < nvr; ++i) {
        instance->reals[vr[i]] = static_cast<double>(value[i]);
    }
    noteWrites(instance, l);
    return SlaveFault::none;
}

SlaveFault instanceSetBoolean(SlaveInstance* instance, const std::uint32_t* vr, std::size_t nvr,
                              const char* value) {
    const Listed l = listed(instance, vr, nvr, value);
    if (l.fault != SlaveFault::none) {
        return l.fault;
    }
    for (std::size_t i = 0; i < nvr; ++i) {
        instance->reals[vr[i]] = value[i] != 0 ? 1.0 : 0.0;
    }
    noteWrites(instance, l);
    return SlaveFault::none;
}

}  // namespace quaystone
