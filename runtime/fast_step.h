// The fast sub-step loop of a communication step: the same bits in every slot
// as the stage sequence, from straight-line code over the structure that the
// initial equations give the observer's matrices.
#pragma once

struct SlaveInstance;

enum class FastStepOutcome {
    declined,   // preconditions not met: nothing was touched, run the stage sequence
    completed,  // the clock reached end
    failed      // stopped where the stage sequence stops with a failure
};

// Runs every sub-step of the communication step that ends at end, as the
// sub-step loop of fmiDoStep would, but only when the result is sure to be
// the stage sequence's bit for bit: the zeros the initial equations put into
// the matrices are intact, and every state and rate stays finite. Otherwise it
// declines without writing anything.
FastStepOutcome fastDoStep(SlaveInstance* instance, double end);
