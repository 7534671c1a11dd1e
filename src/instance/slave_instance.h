// The slave instance: the one record behind an instance handle, whatever the
// FMI version. An adapter whose version needs more per instance puts this
// record first in a standard-layout record of its own, so that a pointer to
// either is a pointer to both.
#pragma once

#include <cstdint>

#include "instance/host_services.h"
#include "matrix/matrix_view.h"
#include "model_table.h"

// Sine and cosine of a heading, kept by the heading's bits. They are a
// function of those bits alone, so a triple written together is never stale,
// whatever happens to the instance meanwhile.
struct HeadingTurn {
    std::uint64_t headingBits;
    double sine;
    double cosine;
};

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
    // The fast sub-step loop (runtime/fast_step.h): referenceStepsOnly sends
    // every communication step through the stage sequence, so that a test can
    // hold the two side by side; fastSteps counts the communication steps the
    // fast loop has run; fastVerified says that the matrices still have the
    // structure it relies on and the states and rates are finite, as it last
    // checked (any write but of an input clears it). fastHeading holds the
    // sine and cosine of the heading the fast loop last saw, so that a heading
    // held over several calls is evaluated once.
    bool referenceStepsOnly;
    bool fastVerified;
    std::uint64_t fastSteps;
    HeadingTurn fastHeading;
};
