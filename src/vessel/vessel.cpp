// The vessel's initialisation and communication step. Every expression keeps
// the order of operations that docs/vessel.md gives, so that a plain
// reimplementation of that text gives the same bits.
#include "vessel/vessel.h"

#include <cmath>
#include <cstring>

#include "vessel/vessel_trig.h"
#include "vessel/basic_math.h"

namespace {

namespace vr = vessel::vr;

bool isFinite(double x) {
    return x - x == 0.0;  // x - x is NaN for an infinity or a NaN, 0 otherwise
}

// Whether x is finite and has the sign its parameter requires; a NaN fails in every case.
bool holds(double x, vessel::Valid valid) {
    switch (valid) {
        case vessel::Valid::positive:
            return isFinite(x) && x > 0.0;
        case vessel::Valid::nonNegative:
            return isFinite(x) && x >= 0.0;
        // No limit on the sign, but the value must still be finite.
        case vessel::Valid::any:
            break;
    }
    return isFinite(x);
}

// reference is the index in the record's reals of the parameter to blame.
constexpr VesselProblem problem(VesselStatus status, std::uint32_t reference) {
    return {status, reference};
}

constexpr VesselProblem kFine = {VesselStatus::ok, 0};

// The constants of the run, or what is wrong with the parameters.
VesselProblem constantsFrom(const double* p, VesselConstants* k) {
    // Each parameter is checked alone before any is used; the products and quotients formed from
    // them below can still overflow, and have their own checks.
    for (int i = 0; i < vessel::parameterCount; ++i) {
        if (!holds(p[i], vessel::parameterValid[i])) {
            return problem(VesselStatus::invalidParameter, static_cast<std::uint32_t>(i));
        }
    }
    const double mass = p[vr::massFactor] * p[vr::mass];
    if (!isFinite(mass)) {
        return problem(VesselStatus::parameterOverflow, vr::massFactor);
    }
    // One mass, factor included, serves both horizontal axes; the third entry is the yaw inertia.
    k->inertia[0] = mass;
    k->inertia[1] = mass;
    k->inertia[2] = p[vr::yawInertia];
    for (int i = 0; i < 3; ++i) {
        k->inverseInertia[i] = 1.0 / k->inertia[i];
    }
    // Two entries only: rates gives yaw a linear drag alone.
    for (int i = 0; i < 2; ++i) {
        k->quadraticDamping[i] = p[vr::quadraticDamping + i];
    }
    const double zeta = p[vr::controllerDamping];
    for (int i = 0; i < 3; ++i) {
        k->linearDamping[i] = p[vr::linearDamping + i];
        const double w0 = p[vr::waveFrequency + i];
        const double lambda = p[vr::waveDamping + i];
        const double rms = p[vr::waveRms + i];
        k->waveFrequency[i] = w0;
        k->waveDamping[i] = lambda;
        // The oscillator in vesselStep has a stationary variance of gain^2 / (4 lambda w0), so
        // this gain makes its deviation rms. With rms 0.5, lambda 0.1 and w0 0.8 the gain is 0.5
        // sqrt(0.32) = 0.283, and 0.08 / 0.32 = 0.25 = 0.5^2.
        k->waveGain[i] = rms * std::sqrt(4.0 * lambda * w0);
        // rms / w0 is tested too because vesselInitialise scales the starting wave integral by it.
        if (!isFinite(k->waveGain[i]) || !isFinite(rms / w0)) {
            return problem(VesselStatus::parameterOverflow, vr::waveFrequency + i);
        }
        k->noiseRms[i] = p[vr::noiseRms + i];
        k->meanForce[i] = p[vr::meanForce + i];
        const double decay = basicExp(-vessel::step / p[vr::forceTimeConstant + i]);
        k->forceDecay[i] = decay;
        // Chosen so that decay^2 + (drive / variation)^2 = 1, which keeps the slow force's
        // variance constant from step to step: a decay of 0.8 gives a drive of 0.6 times the
        // variation, and 0.64 + 0.36 = 1.
        k->forceDrive[i] = p[vr::forceVariation + i] * std::sqrt(1.0 - decay * decay);
        const double bandwidth = p[vr::controllerBandwidth + i];
        const double inertia = k->inertia[i];
        // Gains for a mass with the wanted bandwidth and damping ratio: inertia 2, bandwidth 0.5
        // and zeta 1 give 0.5 proportional, 2 derivative and 0.025 integral.
        k->proportionalGain[i] = inertia * (bandwidth * bandwidth);
        k->derivativeGain[i] = 2.0 * zeta * bandwidth * inertia;
        k->integralGain[i] = k->proportionalGain[i] * bandwidth / 10.0;
        // The integral gain must also be above zero: vesselInitialise divides by it, and the
        // square of a tiny bandwidth can underflow to 0.
        if (!isFinite(k->proportionalGain[i]) || !isFinite(k->derivativeGain[i]) ||
            !isFinite(k->integralGain[i]) || !(k->integralGain[i] > 0.0)) {
            return problem(VesselStatus::parameterOverflow, vr::controllerBandwidth + i);
        }
    }
    k->subStep = vessel::step / vessel::subSteps;
    k->sqrtSubStep = std::sqrt(k->subStep);
    const double north = p[vr::moveNorth];
    const double east = p[vr::moveEast];
    k->legs[0] = {p[vr::moveStart], p[vr::moveEnd], {north, east, 0.0}};
    // Repeats north and east because vesselReference blends the change between consecutive
    // targets: only the heading moves in this leg.
    k->legs[1] = {p[vr::turnStart], p[vr::turnEnd], {north, east, p[vr::turn]}};
    return kFine;
}

struct Motion {
    double pose[3];
    double velocity[3];
};

// Rates of the pose (earth frame) and of the body velocity under the thrust
// (body frame) and the environmental force (earth frame); s and c the sine
// and cosine of the heading.
Motion rates(const VesselConstants& k, const Motion& m, double s, double c, const double* thrust,
             const double* force) {
    const double u = m.velocity[0];
    const double v = m.velocity[1];
    const double r = m.velocity[2];
    // The earth-frame force turned by minus the heading. At a heading of 90 degrees (s = 1, c = 0)
    // a force of 1 to the north becomes 0 along the first body axis and -1 along the second.
    const double body0 = c * force[0] + s * force[1];
    const double body1 = -s * force[0] + c * force[1];
    // fabs(u) * u rather than u * u keeps the sign of u, so the drag opposes the motion in both
    // directions.
    const double drag0 = k.linearDamping[0] * u + std::fabs(u) * u * k.quadraticDamping[0];
    const double drag1 = k.linearDamping[1] * v + std::fabs(v) * v * k.quadraticDamping[1];
    const double drag2 = k.linearDamping[2] * r;
    return {{c * u - s * v, s * u + c * v, r},
            {(thrust[0] + body0 - drag0) * k.inverseInertia[0], (thrust[1] + body1 - drag1) * k.inverseInertia[1],
             (thrust[2] + force[2] - drag2) * k.inverseInertia[2]}};
}

// The motion reached from m by following a constant rate for a time a; m itself is unchanged.
Motion along(const Motion& m, double a, const Motion& rate) {
    Motion out;
    for (int i = 0; i < 3; ++i) {
        out.pose[i] = m.pose[i] + a * rate.pose[i];
        out.velocity[i] = m.velocity[i] + a * rate.velocity[i];
    }
    return out;
}

// sixth is h / 6. The weights 1, 2, 2, 1 add up to 6, so four equal rates k give x + h k.
double combined(double x, double sixth, double k1, double k2, double k3, double k4) {
    return x + sixth * (k1 + 2.0 * k2 + 2.0 * k3 + k4);
}

// The rates at m + a rate: the heading's sine and cosine turned from those
// of m's heading (s, c) by a times the rate of the heading.
Motion ratesAlong(const VesselConstants& k, const Motion& m, double a, const Motion& rate, double s, double c,
                  const double* thrust, const double* force) {
    const Motion y = along(m, a, rate);
    double sy;
    double cy;
    vesselTurned(s, c, a * rate.pose[2], y.pose[2], &sy, &cy);
    return rates(k, y, sy, cy, thrust, force);
}

// One classical Runge-Kutta step of h; one sine and cosine of the heading,
// the stages' turned from it.
void rungeKutta(const VesselConstants& k, double h, const double* thrust, const double* force,
                Motion* m) {
    const double a = h / 2.0;
    double s;
    double c;
    vesselSinCos(m->pose[2], &s, &c);
    // Every stage starts again from *m, not from the stage before, so s and c of the starting
    // heading suit all of them. *m must therefore stay untouched until the four rates are known;
    // thrust and force are held constant throughout.
    const Motion k1 = rates(k, *m, s, c, thrust, force);
    const Motion k2 = ratesAlong(k, *m, a, k1, s, c, thrust, force);
    const Motion k3 = ratesAlong(k, *m, a, k2, s, c, thrust, force);
    const Motion k4 = ratesAlong(k, *m, h, k3, s, c, thrust, force);
    const double sixth = h / 6.0;
    for (int i = 0; i < 3; ++i) {
        m->pose[i] = combined(m->pose[i], sixth, k1.pose[i], k2.pose[i], k3.pose[i], k4.pose[i]);
    }
    for (int i = 0; i < 3; ++i) {
        m->velocity[i] = combined(m->velocity[i], sixth, k1.velocity[i], k2.velocity[i],
                                  k3.velocity[i], k4.velocity[i]);
    }
}

// The controller at the communication point reached: PID with feed-forward
// on the true motion or on the estimate inputs, into body-frame thrust.
void control(VesselRecord* vessel, double sine, double cosine, const double* trueVelocity) {
    const VesselConstants& k = vessel->constants;
    VesselState& st = vessel->state;
    double reference[9];
    // The time comes from the step count, so vesselStep has to advance steps before it calls
    // arrive.
    vesselReference(k.legs, 2, vesselTime(vessel), reference);
    const double* pose = st.pose;
    const double* velocity = trueVelocity;
    double s = sine;
    double c = cosine;
    // The estimate inputs replace pose and velocity together, and the thrust is then turned by the
    // estimated heading, not the true one. The velocities of both sources are compared with the
    // reference's earth-frame rates.
    if (vessel->controlOnEstimate) {
        pose = vessel->reals + vr::estimatedPosition;
        velocity = vessel->reals + vr::estimatedVelocity;
        vesselSinCos(pose[2], &s, &c);
    }
    double earth[3];
    for (int i = 0; i < 3; ++i) {
        const double error = pose[i] - reference[i];
        const double rateError = velocity[i] - reference[3 + i];
        // Advanced before it is used, so the thrust already includes this point's error. Each call
        // adds one step's worth, which is why control may run only once per communication point.
        st.integral[i] += error * vessel::step;
        // Feedback on the three errors, then the inertia and linear damping forces that the
        // reference motion itself needs. Quadratic drag has no feed-forward and is left to the
        // feedback.
        earth[i] = -k.proportionalGain[i] * error - k.derivativeGain[i] * rateError -
                   k.integralGain[i] * st.integral[i] + k.inertia[i] * reference[6 + i] +
                   k.linearDamping[i] * reference[3 + i];
    }
    // Back from the earth frame to the body frame, in which rates expects the thrust; the yaw
    // moment is the same in both.
    st.thrust[0] = c * earth[0] + s * earth[1];
    st.thrust[1] = -s * earth[0] + c * earth[1];
    st.thrust[2] = earth[2];
}

// The outputs of the communication point reached, the controller's thrust
// for the next step among them.
void arrive(VesselRecord* vessel, const double* noise) {
    const VesselState& st = vessel->state;
    double s;
    double c;
    vesselSinCos(st.pose[2], &s, &c);
    const double u = st.velocity[0];
    const double v = st.velocity[1];
    const double trueVelocity[3] = {c * u - s * v, s * u + c * v, st.velocity[2]};
    // Has to come before the outputs are copied, since it writes the st.thrust that goes out as
    // controlForce.
    control(vessel, s, c, trueVelocity);
    double* out = vessel->reals;
    for (int i = 0; i < 3; ++i) {
        out[vr::controlForce + i] = st.thrust[i];
        // The measurement sees wave motion and noise on top of the true pose, whereas the
        // controller on the true motion sees neither.
        out[vr::measuredPosition + i] = st.pose[i] + st.wave[i] + noise[i];
        out[vr::truePosition + i] = st.pose[i];
        out[vr::trueVelocity + i] = trueVelocity[i];
        out[vr::waveMotion + i] = st.wave[i];
        out[vr::environmentalForce + i] = vessel->constants.meanForce[i] + st.slowForce[i];
    }
}

void drawNoise(const VesselConstants& k, VesselRandom* random, double* noise) {
    // Draws three numbers even where the noise is zero, so the settings of the noise do not shift
    // the random sequence.
    for (int i = 0; i < 3; ++i) {
        noise[i] = randomNormal(random) * k.noiseRms[i];
    }
}

}  // namespace

void vesselSetDefaults(VesselRecord* vessel) {
    // Clears padding as well, along with the constants, state and generator, which
    // vesselInitialise fills in.
    std::memset(vessel, 0, sizeof *vessel);
    std::memcpy(vessel->reals, vessel::realStarts, sizeof vessel->reals);
    vessel->seed = vessel::seedStart;
    vessel->controlOnEstimate = vessel::controlOnEstimateStart;
    vessel->initialised = false;
}

// Works on local copies and writes to the record only once every check has passed, so a failed
// call leaves it as it was. The draws run in a fixed order: three waves, three wave integrals,
// three slow forces, three noises. Changing that order changes the whole run of a given seed.
VesselProblem vesselInitialise(VesselRecord* vessel) {
    // Zeroed whole, padding included, so that the record's bytes are a
    // function of its values alone.
    VesselConstants k;
    std::memset(&k, 0, sizeof k);
    const VesselProblem found = constantsFrom(vessel->reals, &k);
    if (found.status != VesselStatus::ok) {
        return found;
    }
    // The seed's 32 bits as an unsigned number.
    VesselRandom random;
    std::memset(&random, 0, sizeof random);
    randomSeed(&random, static_cast<std::uint32_t>(vessel->seed));
    VesselState st;
    std::memset(&st, 0, sizeof st);
    const double* p = vessel->reals;
    // Waves and force variation start stationary; the integral holds the force.
    for (int i = 0; i < 3; ++i) {
        st.wave[i] = p[vr::waveRms + i] * randomNormal(&random);
    }
    for (int i = 0; i < 3; ++i) {
        // The integral of an oscillation at w0 has 1 / w0 of its amplitude, hence the division for
        // a stationary start.
        st.waveIntegral[i] = p[vr::waveRms + i] / k.waveFrequency[i] * randomNormal(&random);
    }
    for (int i = 0; i < 3; ++i) {
        st.slowForce[i] = p[vr::forceVariation + i] * randomNormal(&random);
    }
    for (int i = 0; i < 3; ++i) {
        // With this value the integral term of control equals minus the mean and slow force, so
        // the run starts without a transient from building it up.
        st.integral[i] = (k.meanForce[i] + st.slowForce[i]) / k.integralGain[i];
        if (!isFinite(st.integral[i])) {
            return problem(VesselStatus::parameterOverflow, vr::controllerBandwidth + i);
        }
    }
    double noise[3];
    drawNoise(k, &random, noise);
    vessel->constants = k;
    vessel->state = st;
    vessel->random = random;
    vessel->initialised = true;
    // Last, because it reads the constants and state just stored in the record and computes the
    // thrust for the first step.
    arrive(vessel, noise);
    return kFine;
}

// Advances by one communication step: thrust and environmental force stay as they were at its
// start while the motion and waves take their substeps, then the slow force, the step count, the
// noise and the outputs follow in that order.
VesselStatus vesselStep(VesselRecord* vessel) {
    if (!vessel->initialised) {
        return VesselStatus::notInitialised;
    }
    const VesselConstants& k = vessel->constants;
    VesselState& st = vessel->state;
    VesselRandom* random = &vessel->random;
    double force[3];
    for (int i = 0; i < 3; ++i) {
        force[i] = k.meanForce[i] + st.slowForce[i];
    }
    Motion m;
    for (int i = 0; i < 3; ++i) {
        m.pose[i] = st.pose[i];
        m.velocity[i] = st.velocity[i];
    }
    const double h = k.subStep;
    for (int j = 0; j < vessel::subSteps; ++j) {
        rungeKutta(k, h, st.thrust, force, &m);
        // The wave motion: semi-implicit Euler with a white-noise kick.
        for (int i = 0; i < 3; ++i) {
            const double w0 = k.waveFrequency[i];
            const double x1 = st.waveIntegral[i];
            // Scaled by the square root of the substep, so that the variance of the noise summed
            // over a given time does not depend on the substep's length.
            const double kick = randomNormal(random) * k.sqrtSubStep;
            const double x2 = st.wave[i] + (h * (-w0 * w0 * x1 - 2.0 * k.waveDamping[i] * w0 * st.wave[i]) +
                                            k.waveGain[i] * kick);
            st.wave[i] = x2;
            // Takes the new x2, not the old wave value; the old one would make this explicit
            // Euler, which feeds energy into an oscillation.
            st.waveIntegral[i] = x1 + h * x2;
        }
    }
    for (int i = 0; i < 3; ++i) {
        st.pose[i] = m.pose[i];
        st.velocity[i] = m.velocity[i];
    }
    for (int i = 0; i < 3; ++i) {
        // Updated after the motion, so the new force acts from the next step on; arrive already
        // reports it.
        st.slowForce[i] = k.forceDecay[i] * st.slowForce[i] + k.forceDrive[i] * randomNormal(random);
    }
    // Before arrive, whose controller takes the reference at the time just reached.
    st.steps += 1;
    double noise[3];
    drawNoise(k, random, noise);
    arrive(vessel, noise);
    return VesselStatus::ok;
}

double vesselTime(const VesselRecord* vessel) {
    // A product rather than a running sum, so rounding errors do not accumulate over a long run.
    return static_cast<double>(vessel->state.steps) * vessel::step;
}
