// The manoeuvre the controller follows: legs, each a smooth quintic blend
// from the previous leg's target (the first from the origin, heading 0) to
// its own, with the reference's rate and acceleration for the feed-forward.
#pragma once

struct VesselLeg {
    double start;      // s from the start of the run
    double end;        // s
    double target[3];  // north m, east m, heading rad
};

struct VesselBlend {
    double value;         // 0 up to start, 1 from end on
    double rate;          // 1/s
    double acceleration;  // 1/s2
};

// 10 s^3 - 15 s^4 + 6 s^5 with s = (t - start) / (end - start), and its
// first two derivatives in t; a leg that ends where it starts is a step.
VesselBlend vesselBlend(double t, double start, double end);

// The reference at t: pose (north, east, heading), its rate and acceleration.
void vesselReference(const VesselLeg* legs, int legCount, double t, double reference[9]);
