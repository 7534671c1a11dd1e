/*
 * Sums the legs into one reference: each adds its blend times the change from the previous leg's
 * target, so finished legs telescope to the last one's target and legs not yet begun add nothing.
 */
#include "vessel/manoeuvre.h"

VesselBlend vesselBlend(double t, double start, double end) {
    // Tested first, so a leg with start equal to end gives 0 at that instant and 1 after it, and
    // span below is positive.
    if (t <= start) {
        return {0.0, 0.0, 0.0};
    }
    if (t >= end) {
        return {1.0, 0.0, 0.0};
    }
    const double span = end - start;
    const double s = (t - start) / span;
    return {s * s * s * (10.0 - 15.0 * s + 6.0 * s * s),
            30.0 * s * s * (1.0 - s) * (1.0 - s) / span,
            60.0 * s * (1.0 - s) * (1.0 - 2.0 * s) / (span * span)};
}

void vesselReference(const VesselLeg* legs, int legCount, double t, double reference[9]) {
    for (int k = 0; k < 9; ++k) {
        reference[k] = 0.0;
    }
    double from[3] = {0.0, 0.0, 0.0};
    for (int m = 0; m < legCount; ++m) {
        const VesselLeg& leg = legs[m];
        const VesselBlend b = vesselBlend(t, leg.start, leg.end);
        for (int i = 0; i < 3; ++i) {
            const double change = leg.target[i] - from[i];
            reference[i] += change * b.value;
            reference[3 + i] += change * b.rate;
            reference[6 + i] += change * b.acceleration;
            from[i] = leg.target[i];
        }
    }
}
