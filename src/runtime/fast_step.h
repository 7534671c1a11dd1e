// The fast sub-step loop of a communication step: the same bits in every slot
// as the stage sequence, from straight-line code over the structure that the
// initial equations give the observer's matrices (observer/fast_equations.h).
#pragma once

#include <cstdint>

#include "instance/slave_instance.h"
#include "model_table.h"
#include "runtime/sub_step.h"

// Runs every sub-step of the communication step that ends at end, as the
// stage sequence would, but only when the result is sure to be the stage
// sequence's bit for bit: the zeros the initial equations put into the
// matrices are intact, and every state and rate stays finite. Otherwise it
// declines, with the states, rates and clock untouched (the intermediates it
// may have written are all rewritten by the stage sequence's first sub-step).
StepEnd fastDoStep(SlaveInstance* instance, double end);

// The fast loop checks the matrices' structure and the finiteness of the
// states and rates once, and keeps the result until something may have
// changed them: a write of any real but an input, an initialisation, a step
// through the stage sequence.
inline void fastStepInvalidate(SlaveInstance* instance) {
    instance->fastVerified = false;
}

static_assert(model::vr::measuredPosition == model::vr::controlForce + 3,
              "the six inputs are one run of value references");

inline bool isInput(std::uint32_t vr) {
    return vr - model::vr::controlForce < 6u;
}
