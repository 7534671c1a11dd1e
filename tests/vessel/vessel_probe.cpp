// The vessel core for Python's ctypes, in the test build only: plain C
// functions on a record the caller owns (vesselProbeRecordSize bytes,
// aligned for doubles), and the generator, the normals, the headings' sine
// and cosine and the own logarithm and exponential on their own.
#include <cstddef>
#include <cstdint>

#include "vessel/basic_math.h"
#include "vessel/random.h"
#include "vessel/vessel.h"
#include "vessel/vessel_trig.h"

#define PROBE extern "C" __attribute__((visibility("default")))

PROBE std::size_t vesselProbeRecordSize() {
    return sizeof(VesselRecord);
}

PROBE void vesselProbeSetDefaults(VesselRecord* vessel) {
    vesselSetDefaults(vessel);
}

PROBE double* vesselProbeReals(VesselRecord* vessel) {
    return vessel->reals;
}

PROBE void vesselProbeSetSeed(VesselRecord* vessel, std::int32_t seed) {
    vessel->seed = seed;
}

PROBE void vesselProbeSetControlOnEstimate(VesselRecord* vessel, int on) {
    vessel->controlOnEstimate = on != 0;
}

// The status as its number; *reference the parameter at fault.
PROBE int vesselProbeInitialise(VesselRecord* vessel, std::uint32_t* reference) {
    const VesselProblem found = vesselInitialise(vessel);
    *reference = found.reference;
    return static_cast<int>(found.status);
}

PROBE int vesselProbeStep(VesselRecord* vessel) {
    return static_cast<int>(vesselStep(vessel));
}

// Initialise and take steps, the 64 reals after each into out
// ((steps + 1) * realCount doubles); with feedback, the estimate inputs are
// the measurement and the true velocity of the point reached. The first
// status that is not ok, or ok.
PROBE int vesselProbeRun(VesselRecord* vessel, int steps, int feedback, double* out) {
    const VesselProblem found = vesselInitialise(vessel);
    if (found.status != VesselStatus::ok) {
        return static_cast<int>(found.status);
    }
    double* reals = vessel->reals;
    for (int k = 0;; ++k) {
        for (int j = 0; j < vessel::realCount; ++j) {
            out[k * vessel::realCount + j] = reals[j];
        }
        if (k == steps) {
            return 0;
        }
        if (feedback) {
            for (int i = 0; i < 3; ++i) {
                reals[vessel::vr::estimatedPosition + i] = reals[vessel::vr::measuredPosition + i];
                reals[vessel::vr::estimatedVelocity + i] = reals[vessel::vr::trueVelocity + i];
            }
        }
        const VesselStatus status = vesselStep(vessel);
        if (status != VesselStatus::ok) {
            return static_cast<int>(status);
        }
    }
}

PROBE double vesselProbeLog(double x) {
    return basicLog(x);
}

PROBE double vesselProbeExp(double x) {
    return basicExp(x);
}

PROBE void vesselProbeLogs(const double* x, int count, double* out) {
    for (int k = 0; k < count; ++k) {
        out[k] = basicLog(x[k]);
    }
}

PROBE void vesselProbeExps(const double* x, int count, double* out) {
    for (int k = 0; k < count; ++k) {
        out[k] = basicExp(x[k]);
    }
}

// The sine and cosine of each heading x[k] into out[2k], out[2k + 1].
PROBE void vesselProbeSinCoses(const double* x, int count, double* out) {
    for (int k = 0; k < count; ++k) {
        vesselSinCos(x[k], &out[2 * k], &out[2 * k + 1]);
    }
}

// vesselTurned on the argument rows (s, c, d, xd) of a[4k...] into out[2k], out[2k + 1].
PROBE void vesselProbeTurned(const double* a, int count, double* out) {
    for (int k = 0; k < count; ++k) {
        const double* row = a + 4 * k;
        vesselTurned(row[0], row[1], row[2], row[3], &out[2 * k], &out[2 * k + 1]);
    }
}

// The seeded state's four words.
PROBE void vesselProbeSeedWords(std::uint64_t seed, std::uint64_t* words) {
    VesselRandom random;
    randomSeed(&random, seed);
    for (int k = 0; k < 4; ++k) {
        words[k] = random.words[k];
    }
}

// count outputs of xoshiro256** from the given words.
PROBE void vesselProbeOutputs(const std::uint64_t* words, int count, std::uint64_t* out) {
    VesselRandom random = {{words[0], words[1], words[2], words[3]}};
    for (int k = 0; k < count; ++k) {
        out[k] = randomNext(&random);
    }
}

// count normals from the seed.
PROBE void vesselProbeNormals(std::uint64_t seed, int count, double* out) {
    VesselRandom random;
    randomSeed(&random, seed);
    for (int k = 0; k < count; ++k) {
        out[k] = randomNormal(&random);
    }
}
