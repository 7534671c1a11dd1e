// The clock of a communication step as the fast loops run it: the stage
// sequence's checks of its sub-step loop, in its order. Always inlined, so
// that the wide loop's file, built for another instruction set, never leaves
// a copy of its own for the rest of the library to link against.
#pragma once

#include "basis/sub_step.h"

namespace quaystone {

// The clock of one communication step: where it ends, the stop time and the
// sub-step size.
struct FastClock {
    double end;
    bool stopTimeDefined;
    double stopTime;
    double stepSize;
};

// Whether another sub-step follows from time, and its size h; otherwise how
// the loop ends.
inline __attribute__((always_inline)) bool subStepFollows(const FastClock& k, double time,
                                                          double* h, StepEnd* ending) {
    if (!(k.end > time)) {
        *ending = StepEnd::reached;
        return false;
    }
    if (k.stopTimeDefined && time >= k.stopTime) {
        *ending = StepEnd::pastStopTime;
        return false;
    }
    *h = subStepSize(time, k.end, k.stopTimeDefined, k.stopTime, k.stepSize);
    if (!subStepMovesClock(time, *h)) {
        *ending = StepEnd::clockStalled;
        return false;
    }
    return true;
}

}  // namespace quaystone
