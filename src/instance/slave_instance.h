// The slave instance: the one record behind an instance handle, whatever the
// FMI version. An adapter whose version needs more per instance puts this
// record first in a standard-layout record of its own, so that a pointer to
// either is a pointer to both.
#pragma once

#include <cstdint>

#include "fast/fast_cache.h"
#include "instance/host_services.h"
#include "matrix/matrix_view.h"
#include "model_table.h"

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
