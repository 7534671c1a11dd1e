// The fast sub-step loop of a communication step: the same bits in every slot
// as the stage sequence, from straight-line code over the structure that the
// initial equations give the observer's matrices (fast_equations.h).
#pragma once

#include "basis/sub_step.h"
#include "fast/fast_cache.h"
#include "matrix/matrix_view.h"

namespace quaystone {

// The clock of one communication step: where it ends, the stop time and the
// sub-step size; time is the instance's clock, moved when the loop runs.
struct FastClock {
    double end;
    bool stopTimeDefined;
    double stopTime;
    double stepSize;
};

// Runs every sub-step of the communication step that ends at clock.end from
// *time on the reals (and the temporaries the views bind), as the stage
// sequence would, but only when the result is sure to be the stage
// sequence's bit for bit: the zeros the initial equations put into the
// matrices are intact, and every state and rate stays finite. Otherwise it
// declines, with the states, rates and clock untouched (the intermediates it
// may have written are all rewritten by the stage sequence's first sub-step).
// A requested stop is the stage sequence's to answer: declined too.
StepEnd fastDoStep(FastCache* cache, double* reals, const MatrixView* views,
                   const FastClock& clock, bool stopRequested, double* time);

}  // namespace quaystone
