// The slave instance: the one record that a master's fmiComponent points to.
#pragma once

#include <cstdint>

#include "fmi/fmi_types.h"
#include "matrix/matrix_view.h"
#include "model_table.h"

// Everything an instance needs lives here; after instantiation nothing is
// allocated. The 306 reals are one array indexed by value reference, with a
// base pointer to the first real of each of the five blocks. The views and
// base pointers point into the record, so it never moves once bound.
struct SlaveInstance {
    fmiCallbackFunctions callbacks;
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
    // The fast sub-step loop (runtime/fast_step.h): referenceStepsOnly sends
    // every communication step through the stage sequence, so that a test can
    // hold the two side by side; fastSteps counts the communication steps the
    // fast loop has run.
    bool referenceStepsOnly;
    std::uint64_t fastSteps;
};
