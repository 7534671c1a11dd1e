// The vessel simulation core: the ship, the waves, the environmental force,
// the sensor noise and the station-keeping controller, as one plain record
// and three functions. Nothing is allocated, nothing is global, nothing
// throws; the record may be copied byte for byte at any time and the copy
// continues with the same bits. docs/vessel.md describes the model.
//
// Life cycle: vesselSetDefaults, then write parameters and inputs into
// reals (and seed, controlOnEstimate), vesselInitialise, then at every
// communication point write the inputs and call vesselStep. After either
// call the outputs in reals are those of the communication point reached.
#pragma once

#include <cstdint>

#include "vessel/manoeuvre.h"
#include "vessel/random.h"
#include "vessel_table.h"

// What initialisation fixes from the parameters for the whole run.
struct VesselConstants {
    double inertia[3];           // kg, kg, kg.m2
    double inverseInertia[3];    // 1 / inertia, rounded
    double linearDamping[3];
    double quadraticDamping[2];
    double waveFrequency[3];
    double waveDamping[3];
    double waveGain[3];          // RMS times sqrt(4 damping frequency)
    double noiseRms[3];
    double meanForce[3];
    double forceDecay[3];        // exp(-step / time constant)
    double forceDrive[3];        // variation times sqrt(1 - decay^2)
    double proportionalGain[3];
    double derivativeGain[3];
    double integralGain[3];
    double subStep;              // s
    double sqrtSubStep;
    VesselLeg legs[2];           // the move, then the turn
};

// The truth between communication points.
struct VesselState {
    double pose[3];          // true low-frequency north m, east m, heading rad
    double velocity[3];      // body frame: surge m/s, sway m/s, yaw rate rad/s
    double waveIntegral[3];  // integral of the wave motion
    double wave[3];          // wave motion in the measurement
    double slowForce[3];     // slow part of the environmental force, earth frame
    double integral[3];      // the controller's integral of the pose error, m.s, m.s, rad.s
    double thrust[3];        // commanded thrust over the next step, body frame
    std::uint64_t steps;     // communication steps since initialisation
};

struct VesselRecord {
    // By value reference: parameters, inputs, outputs (vessel_table.h).
    double reals[vessel::realCount];
    std::int32_t seed;        // value reference vessel::vr::seed
    bool controlOnEstimate;   // value reference vessel::vr::controlOnEstimate
    bool initialised;
    VesselConstants constants;
    VesselState state;
    VesselRandom random;
};

enum class VesselStatus : std::uint8_t {
    ok,
    notInitialised,     // a step before a successful initialisation
    invalidParameter,   // a parameter outside its valid range (vessel::parameterValid)
    parameterOverflow,  // parameters whose products leave the doubles' range
};

// What initialisation found; reference is the value reference of the
// parameter at fault (0 when status is ok).
struct VesselProblem {
    VesselStatus status;
    std::uint32_t reference;
};

// Every real, the seed and the switch at their start values; not initialised.
void vesselSetDefaults(VesselRecord* vessel);

// From the parameters and the seed: the constants, the random start (waves
// and force variation stationary, the controller's integral holding the
// force), and the outputs at time 0. A refused initialisation changes
// nothing.
VesselProblem vesselInitialise(VesselRecord* vessel);

// One communication step (vessel::step, 0.1 s) with the inputs as they are;
// the outputs are then those of the new time.
VesselStatus vesselStep(VesselRecord* vessel);

// Time since initialisation: steps times the communication step.
double vesselTime(const VesselRecord* vessel);
