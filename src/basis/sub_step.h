// The Euler sub-step rule, one copy for the stage sequence (runtime/), the
// fast loop (fast/) and the benchmarks.
#pragma once

#include <cstdint>

namespace quaystone {

// The integrator's step; a sub-step is shorter only to end on a communication
// point or the stop time.
inline constexpr double eulerStepSize = 0.01;

// How a communication step's run of sub-steps ended.
enum class StepEnd : std::uint8_t {
    reached,        // the clock reached the end
    pastStopTime,   // the clock stands at the stop time, and the end lies beyond it
    clockStalled,   // a sub-step no longer moves the clock
    stopRequested,  // a stop was requested
    declined,       // the fast loop only: its preconditions failed, nothing was integrated
};

// The next sub-step from time toward end: stepSize, shortened to end at end or
// at a defined stop time. Both minima take the right operand when the
// comparison fails, so a NaN stop time limits nothing. These two are always
// inlined: the fast loop's wide file, built for another instruction set, must
// leave no copy of them for the rest of the library to link against.
inline __attribute__((always_inline)) double subStepSize(double time, double end,
                                                        bool stopTimeDefined, double stopTime,
                                                        double stepSize) {
    const double limit = stopTimeDefined ? ((end < stopTime) ? end : stopTime) : end;
    const double remaining = limit - time;
    return (remaining < stepSize) ? remaining : stepSize;
}

// Far out (from 2^47 s) a sub-step is below the clock's rounding: it must be
// refused rather than looped on forever without progress.
inline __attribute__((always_inline)) bool subStepMovesClock(double time, double h) {
    return time + h != time;
}

}  // namespace quaystone
