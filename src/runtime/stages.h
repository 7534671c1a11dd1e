// The evaluation stages, the Euler integrator and the three stage sequences.
#pragma once

#include "basis/sub_step.h"

namespace quaystone {

struct SlaveInstance;

bool modelStart(SlaveInstance* instance);
void modelStaticEquations(SlaveInstance* instance);
void modelInputEquations(SlaveInstance* instance);
void modelFinalEquations(SlaveInstance* instance);
void modelShutdown(SlaveInstance* instance);

bool integratorStep(SlaveInstance* instance, double end);
bool integratorFinish(SlaveInstance* instance);

bool slaveInitialize(SlaveInstance* instance);
bool slaveStep(SlaveInstance* instance, double time, double end);
// Every sub-step of a communication step that ends at end, through the stage
// sequence.
StepEnd slaveStepTo(SlaveInstance* instance, double end);
bool slaveTerminate(SlaveInstance* instance, double time);

}  // namespace quaystone
