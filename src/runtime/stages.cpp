// The stage sequences and the explicit Euler integrator.
#include "runtime/stages.h"

#include "model_table.h"
#include "observer/observer.h"
#include "instance/slave_instance.h"
#include "basis/sub_step.h"

namespace quaystone {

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
    const double h = subStepSize(instance->time, end, instance->stopTimeDefined,
                                 instance->stopTime, instance->stepSize);
    if (!subStepMovesClock(instance->time, h)) {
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
    fastInvalidate(&instance->fast);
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

// Sub-steps from the instance's own clock until it reaches the end or the
// stop time. The states it leaves are not the fast loop's to trust.
StepEnd slaveStepTo(SlaveInstance* instance, double end) {
    fastInvalidate(&instance->fast);
    while (end > instance->time) {
        if (instance->stopTimeDefined && instance->time >= instance->stopTime) {
            return StepEnd::pastStopTime;
        }
        if (instance->stopRequested) {
            return StepEnd::stopRequested;
        }
        if (!slaveStep(instance, instance->time, end)) {
            return StepEnd::clockStalled;
        }
    }
    return StepEnd::reached;
}

bool slaveTerminate(SlaveInstance* instance, double time) {
    instance->time = time;
    modelFinalEquations(instance);
    modelShutdown(instance);
    return integratorFinish(instance);
}

}  // namespace quaystone
