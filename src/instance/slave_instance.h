// The slave instance: the one record behind an instance handle, whatever the
// FMI version. An adapter whose version needs more per instance puts this
// record first in a standard-layout record of its own, so that a pointer to
// either is a pointer to both.
//
// Its fields are listed once, here, and so is what an FMU state carries of
// them (carriedFlags, carriedTimes, carriedArrays below): the snapshots, their
// restore, the initialisation preview and the serialised form all follow
// those lists.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fast/fast_cache.h"
#include "instance/host_services.h"
#include "matrix/matrix_view.h"
#include "model_table.h"

namespace quaystone {

// Everything an instance needs lives here; after instantiation nothing is
// allocated. The 306 reals are one array indexed by value reference, with a
// base pointer to the first real of each of the five blocks. The views and
// base pointers point into the record, so it never moves once bound.
struct SlaveInstance {
    HostServices host;
    char* instanceName;
    char* resourceLocation;
    double stopTime;
    bool stopTimeDefined;
    double stepSize;
    double time;
    bool stopRequested;
    bool parametersChanged;
    // The experiment an FMI 2.0 or 3.0 master set up for the next
    // initialisation (FMI 1.0 passes it to the initialisation itself).
    double experimentStartTime;
    bool experimentStopTimeDefined;
    double experimentStopTime;
    // parameters 0-26, initial values 27-41, variables 42-275,
    // states 276-290, rates 291-305
    double reals[model::realCount];
    MatrixView views[model::viewCount];
    double temporaries[model::temporaryCount];
    double workspace[model::workspaceCount];
    double* parameterBase;
    double* initialValueBase;
    double* variableBase;
    double* stateBase;
    double* rateBase;
    // The fast loop's own (fast/fast_cache.h): no part of the model's state.
    FastCache fast;
};

// ---- what an FMU state carries of an instance, in the order of its
// serialised form (docs/fmu-state.md): the flags (bit k of its flags word is
// carriedFlags[k]), the times, then the arrays as one run of reals. The rest
// (host services, name, resource location, views and base pointers, step
// size, the fast loop's cache) belongs to the instance that restores.

inline constexpr bool SlaveInstance::*carriedFlags[] = {
    &SlaveInstance::stopTimeDefined, &SlaveInstance::stopRequested,
    &SlaveInstance::parametersChanged, &SlaveInstance::experimentStopTimeDefined};
inline constexpr double SlaveInstance::*carriedTimes[] = {
    &SlaveInstance::time, &SlaveInstance::stopTime, &SlaveInstance::experimentStartTime,
    &SlaveInstance::experimentStopTime};

struct CarriedArray {
    std::size_t offset;  // of its first real in the record
    std::size_t count;
};
inline constexpr CarriedArray carriedArrays[] = {
    {offsetof(SlaveInstance, reals), model::realCount},
    {offsetof(SlaveInstance, temporaries), model::temporaryCount},
    {offsetof(SlaveInstance, workspace), model::workspaceCount}};

inline constexpr std::size_t carriedFlagCount = sizeof carriedFlags / sizeof carriedFlags[0];
inline constexpr std::size_t carriedTimeCount = sizeof carriedTimes / sizeof carriedTimes[0];
inline constexpr std::size_t carriedArrayCount = sizeof carriedArrays / sizeof carriedArrays[0];

constexpr std::size_t carriedRealCount() {
    std::size_t n = 0;
    for (const CarriedArray& a : carriedArrays) {
        n += a.count;
    }
    return n;
}

inline double* carriedArray(SlaveInstance* instance, const CarriedArray& a) {
    return reinterpret_cast<double*>(reinterpret_cast<char*>(instance) + a.offset);
}

inline const double* carriedArray(const SlaveInstance* instance, const CarriedArray& a) {
    return reinterpret_cast<const double*>(reinterpret_cast<const char*>(instance) + a.offset);
}

// Everything carried, from one instance into another (the preview's copy).
void carriedCopy(SlaveInstance* to, const SlaveInstance* from);

}  // namespace quaystone
