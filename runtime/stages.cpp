// The stage sequences and the explicit Euler integrator.
#include "runtime/stages.h"

#include "fmi/slave_instance.h"
#include "model_table.h"
#include "observer/observer.h"

// This model has nothing to prepare, nothing static to recompute, no input
// filtering and nothing to close: these stages keep their places only.
bool modelStart(SlaveInstance* /*instance*/) {
    return true;
}

void modelStaticEquations(SlaveInstance* /*instance*/) {}

void modelInputEquations(SlaveInstance* /*instance*/) {}

void modelFinalEquations(SlaveInstance* /*instance*/) {}

void modelShutdown(SlaveInstance* /*instance*/) {}

// One sub-step of at most stepSize, shortened to end at the communication
// point or the stop time. The states advance with the rates of the previous
// evaluation; the dynamic stage then computes the rates of the new states.
bool integratorStep(SlaveInstance* instance, double end) {
    // Both minima take the right operand when the comparison fails, so a NaN
    // stop time limits nothing.
    const double limit =
        instance->stopTimeDefined ? ((end < instance->stopTime) ? end : instance->stopTime) : end;
    const double remaining = limit - instance->time;
    const double h = (remaining < instance->stepSize) ? remaining : instance->stepSize;
    // Far out (from 2^47 s) the step is below the clock's rounding: refuse the
    // sub-step rather than loop forever without progress.
    if (instance->time + h == instance->time) {
        return false;
    }
    for (int i = 0; i < model::stateCount; ++i) {
        const double increment = h * instance->rateBase[i];
        instance->stateBase[i] = increment + instance->stateBase[i];
    }
    instance->time = instance->time + h;
    modelDynamicEquations(instance);
    return true;
}

bool integratorFinish(SlaveInstance* /*instance*/) {
    return true;
}

bool slaveInitialize(SlaveInstance* instance) {
    if (!modelStart(instance)) {
        return false;
    }
    modelInitialEquations(instance);
    modelStaticEquations(instance);
    modelInputEquations(instance);
    modelDynamicEquations(instance);
    modelOutputEquations(instance);
    return true;
}

bool slaveStep(SlaveInstance* instance, double time, double end) {
    instance->time = time;
    modelInputEquations(instance);
    if (!integratorStep(instance, end)) {
        return false;
    }
    modelOutputEquations(instance);
    return true;
}

bool slaveTerminate(SlaveInstance* instance, double time) {
    instance->time = time;
    modelFinalEquations(instance);
    modelShutdown(instance);
    return integratorFinish(instance);
}
