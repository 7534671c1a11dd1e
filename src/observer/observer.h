// The observer's equation stages.
#pragma once

namespace quaystone {

struct SlaveInstance;

// Parameters into the constant matrices, initial values into the states.
void modelInitialEquations(SlaveInstance* instance);
// The 15 rates from the states and the inputs.
void modelDynamicEquations(SlaveInstance* instance);
// The position estimate and earth-frame velocity into the output slots.
void modelOutputEquations(SlaveInstance* instance);

}  // namespace quaystone
