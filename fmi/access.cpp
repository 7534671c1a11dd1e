// Variable access by value reference: the index into the instance's 306 reals.
#include <cstdint>

#include "fmi/slave_api.h"
#include "fmi/slave_instance.h"
#include "model_table.h"

namespace {

// A call is refused whole when it names a real outside the array or hands no
// array for a non-empty list, so nothing is ever touched out of bounds.
bool callAccepted(const SlaveInstance* instance, const fmiValueReference* vr, std::size_t nvr,
                  const void* value) {
    if (instance == nullptr) {
        return false;
    }
    if (nvr == 0) {
        return true;
    }
    if (vr == nullptr || value == nullptr) {
        return false;
    }
    for (std::size_t i = 0; i < nvr; ++i) {
        if (vr[i] >= static_cast<fmiValueReference>(model::realCount)) {
            return false;
        }
    }
    return true;
}

// Every write to a parameter marks the instance, even with an unchanged value.
void storeReal(SlaveInstance* instance, fmiValueReference vr, double x) {
    instance->reals[vr] = x;
    if (vr < static_cast<fmiValueReference>(model::parameterCount)) {
        instance->parametersChanged = true;
    }
}

}  // namespace

// The range is tested on the real before the cast: a cast of a value whose
// truncation does not fit is undefined.
fmiInteger realToInteger(double x) {
    if (x > -2147483649.0 && x < 2147483648.0) {
        return static_cast<fmiInteger>(x);
    }
    return INT32_MIN;
}

bool instanceNoValues(const SlaveInstance* instance, std::size_t nvr) {
    return instance != nullptr && nvr == 0;
}

bool instanceGetReal(SlaveInstance* instance, const fmiValueReference* vr, std::size_t nvr,
                     fmiReal* value) {
    if (!callAccepted(instance, vr, nvr, value)) {
        return false;
    }
    for (std::size_t i = 0; i < nvr; ++i) {
        value[i] = instance->reals[vr[i]];
    }
    return true;
}

bool instanceGetInteger(SlaveInstance* instance, const fmiValueReference* vr, std::size_t nvr,
                        fmiInteger* value) {
    if (!callAccepted(instance, vr, nvr, value)) {
        return false;
    }
    for (std::size_t i = 0; i < nvr; ++i) {
        value[i] = realToInteger(instance->reals[vr[i]]);
    }
    return true;
}

bool instanceGetBoolean(SlaveInstance* instance, const fmiValueReference* vr, std::size_t nvr,
                        fmiBoolean* value) {
    if (!callAccepted(instance, vr, nvr, value)) {
        return false;
    }
    for (std::size_t i = 0; i < nvr; ++i) {
        value[i] = (instance->reals[vr[i]] == 1.0) ? fmiTrue : fmiFalse;
    }
    return true;
}

bool instanceSetReal(SlaveInstance* instance, const fmiValueReference* vr, std::size_t nvr,
                     const fmiReal* value) {
    if (!callAccepted(instance, vr, nvr, value)) {
        return false;
    }
    for (std::size_t i = 0; i < nvr; ++i) {
        storeReal(instance, vr[i], value[i]);
    }
    return true;
}

bool instanceSetInteger(SlaveInstance* instance, const fmiValueReference* vr, std::size_t nvr,
                        const fmiInteger* value) {
    if (!callAccepted(instance, vr, nvr, value)) {
        return false;
    }
    for (std::size_t i = 0; i < nvr; ++i) {
        storeReal(instance, vr[i], static_cast<double>(value[i]));
    }
    return true;
}

bool instanceSetBoolean(SlaveInstance* instance, const fmiValueReference* vr, std::size_t nvr,
                        const fmiBoolean* value) {
    if (!callAccepted(instance, vr, nvr, value)) {
        return false;
    }
    for (std::size_t i = 0; i < nvr; ++i) {
        storeReal(instance, vr[i], value[i] != 0 ? 1.0 : 0.0);
    }
    return true;
}
