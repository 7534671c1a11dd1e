// The clock rule every FMI version's step follows, whatever the model: a
// communication point on the clock within a relative tolerance, so that a
// master that adds up its steps, or counts them in nanoseconds, stays on it.
// No FMI type, nothing of a model.
#pragma once

#include <cmath>

namespace quaystone {

// How far a communication point may lie from the clock: 1e-9 of the clock,
// and 1e-9 s near 0.
inline double clockTolerance(double clock) {
    return 1e-9 * std::fmax(1.0, std::fabs(clock));
}

inline bool onClock(double point, double clock) {
    return std::fabs(point - clock) <= clockTolerance(clock);
}

}  // namespace quaystone
