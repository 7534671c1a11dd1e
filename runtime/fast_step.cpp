// The fast sub-step loop.
//
// Why it gives the stage sequence's bits: matMultiply sums its products from
// +0.0 in index order, and such a running sum is never -0.0 (x + y is -0.0
// only when both are). Adding a product that is a zero times a finite number
// (either sign of zero) therefore leaves the sum unchanged, and a product row
// whose other entries are zeros equals 0.0 + p, or (0.0 + p) + q, over its
// structurally non-zero entries in index order. That holds only while the
// skipped entries are zeros and their operands finite: the matrices are
// checked once per call, and since a non-finite value anywhere in a sub-step
// reaches a rate (every intermediate feeds one through a product with a
// non-zero or a sum) and a non-finite state never becomes finite again,
// finite states and rates at the end of the call prove every sub-step finite.
// Otherwise the call is declined before anything is written, and the stage
// sequence runs from the untouched record.
//
// Inputs, matrices, sine and cosine are fixed for the whole call; the states
// and rates live in locals, and the slots are written once, at the end, from
// an evaluation of the final states, which is the last sub-step's.
#include "runtime/fast_step.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "fmi/slave_instance.h"
#include "model_table.h"

namespace {

namespace vr = model::vr;

constexpr double surgeQuadraticDamping = 0x1.6058000000001p+12;
constexpr double swayQuadraticDamping = 27418.0;
constexpr double positionGain = 1.1;

// Value references of every matrix entry the kernel treats as zero: outside
// the diagonal blocks of waveSystem and the identity block of waveOutput,
// off the diagonal of the 3x3 matrices, off the two diagonals of gainK1.
struct ZeroEntries {
    std::uint16_t index[84];
    int count;
};

constexpr ZeroEntries zeroEntries() {
    ZeroEntries z{};
    auto add = [&z](std::uint32_t at) { z.index[z.count++] = static_cast<std::uint16_t>(at); };
    for (int r = 0; r < 6; ++r) {
        for (int c = 0; c < 6; ++c) {
            bool kept = (r < 3) ? (c == r + 3) : (c == r - 3 || c == r);
            if (!kept) add(vr::waveSystem + r * 6 + c);
        }
    }
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 6; ++c) {
            if (c != r + 3) add(vr::waveOutput + r * 6 + c);
        }
    }
    const std::uint32_t diagonal[] = {vr::dampingMatrix, vr::massInverse, vr::biasTimeInverse,
                                      vr::gainK3, vr::gainK4};
    for (std::uint32_t first : diagonal) {
        for (int k = 0; k < 9; ++k) {
            if (k % 4 != 0) add(first + k);
        }
    }
    for (int r = 0; r < 6; ++r) {
        for (int c = 0; c < 3; ++c) {
            if (c != r % 3) add(vr::gainK1 + r * 3 + c);
        }
    }
    return z;
}

constexpr ZeroEntries skipped = zeroEntries();
static_assert(skipped.count == 84, "every skipped entry is listed");

std::uint64_t bitsOf(double x) {
    std::uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

__attribute__((noinline)) bool structureIntact(const double* reals) {
    std::uint64_t any = 0;
#pragma GCC unroll 84
    for (int k = 0; k < skipped.count; ++k) {
        any |= bitsOf(reals[skipped.index[k]]);
    }
    return (any << 1) == 0;  // only sign bits set: every entry is +0.0 or -0.0
}

// x * 0.0 is a zero for every finite x and NaN otherwise, and a sum of zeros
// that starts from +0.0 stays zero.
template <int n>
__attribute__((noinline)) bool allFinite(const double* x) {
    double probe = 0.0;
#pragma GCC unroll 30
    for (int k = 0; k < n; ++k) {
        probe = probe + x[k] * 0.0;
    }
    return probe == 0.0;
}

// Everything one call holds fixed: the inputs, sine and cosine of the
// measured heading, and the structurally non-zero matrix entries.
struct Frame {
    double tau[3];
    double y[3];
    double cosine, sine, negSine;
    double waveUpper[3];       // waveSystem (i, 3 + i)
    double waveLowerLeft[3];   // waveSystem (3 + i, i)
    double waveLowerRight[3];  // waveSystem (3 + i, 3 + i)
    double waveOut[3];         // waveOutput (i, 3 + i)
    double damping[3];
    double massInv[3];
    double biasTimeInv[3];
    double k1Upper[3];  // gainK1 (i, i)
    double k1Lower[3];  // gainK1 (3 + i, i)
    double k3[3];
    double k4[3];
};

Frame frameOf(const double* reals) {
    Frame f;
    for (int i = 0; i < 3; ++i) {
        f.tau[i] = reals[vr::controlForce + i];
        f.y[i] = reals[vr::measuredPosition + i];
        f.waveUpper[i] = reals[vr::waveSystem + i * 6 + 3 + i];
        f.waveLowerLeft[i] = reals[vr::waveSystem + (3 + i) * 6 + i];
        f.waveLowerRight[i] = reals[vr::waveSystem + (3 + i) * 6 + 3 + i];
        f.waveOut[i] = reals[vr::waveOutput + i * 6 + 3 + i];
        f.damping[i] = reals[vr::dampingMatrix + i * 4];
        f.massInv[i] = reals[vr::massInverse + i * 4];
        f.biasTimeInv[i] = reals[vr::biasTimeInverse + i * 4];
        f.k1Upper[i] = reals[vr::gainK1 + i * 4];
        f.k1Lower[i] = reals[vr::gainK1 + 9 + i * 4];
        f.k3[i] = reals[vr::gainK3 + i * 4];
        f.k4[i] = reals[vr::gainK4 + i * 4];
    }
    const double psi = f.y[2];
    f.cosine = std::cos(psi);
    f.sine = std::sin(psi);
    f.negSine = -f.sine;
    return f;
}

void store3(double* to, double a, double b, double c) {
    to[0] = a;
    to[1] = b;
    to[2] = c;
}

void storeRotation(double* to, double c, double s01, double s10) {
    to[0] = c;
    to[1] = s01;
    to[2] = 0.0;
    to[3] = s10;
    to[4] = c;
    to[5] = 0.0;
    to[6] = 0.0;
    to[7] = 0.0;
    to[8] = 1.0;
}

// The dynamic equations over states x (wave 0-5, velocity 6-8, bias 9-11,
// position 12-14) into rates r, in the stage sequence's order of operations.
// With store set, every slot the dynamic and output stages write is written,
// each product sum with its +0.0 start. Without it only the rates count:
// the sign of a zero changes nothing downstream but the sign of a zero result
// (there is no division), and no rate of the stage sequence is ever -0.0, so
// the starts are left out and each rate gets one + 0.0 at its end instead.
template <bool store>
inline __attribute__((always_inline)) void evaluate(const Frame& f, const double* x, double* r,
                                                    SlaveInstance* instance) {
    auto sum = [](double p) { return store ? 0.0 + p : p; };
    auto rate = [](double v) { return store ? v : v + 0.0; };
    const double* xi = x;
    const double* nu = x + 6;
    const double* b = x + 9;
    const double* eta = x + 12;
    const double c = f.cosine;
    const double s = f.sine;
    const double ns = f.negSine;

    const double ev0 = sum(c * nu[0]) + ns * nu[1];
    const double ev1 = sum(s * nu[0]) + c * nu[1];
    const double ev2 = sum(nu[2]);
    const double bb0 = sum(c * b[0]) + s * b[1];
    const double bb1 = sum(ns * b[0]) + c * b[1];
    const double bb2 = sum(b[2]);
    double wd[6];
    double wm[3];
    double ld[3];
    double bd[3];
    double pm[3];
    double e[3];
    for (int i = 0; i < 3; ++i) {
        wd[i] = sum(f.waveUpper[i] * xi[3 + i]);
        wd[3 + i] = sum(f.waveLowerLeft[i] * xi[i]) + f.waveLowerRight[i] * xi[3 + i];
        wm[i] = sum(f.waveOut[i] * xi[3 + i]);
        ld[i] = sum(f.damping[i] * nu[i]);
        bd[i] = sum(f.biasTimeInv[i] * b[i]);
    }
    const double qd0 = std::fabs(nu[0]) * (nu[0] * surgeQuadraticDamping);
    const double qd1 = std::fabs(nu[1]) * (nu[1] * swayQuadraticDamping);
    const double df[3] = {ld[0] + qd0, ld[1] + qd1, sum(ld[2])};  // plus the third, 0.0
    for (int i = 0; i < 3; ++i) {
        pm[i] = wm[i] + eta[i];
        e[i] = f.y[i] - pm[i];
    }
    double wc[6];
    double pc[3];
    double bc[3];
    double vc[3];
    for (int i = 0; i < 3; ++i) {
        wc[i] = sum(f.k1Upper[i] * e[i]);
        wc[3 + i] = sum(f.k1Lower[i] * e[i]);
        pc[i] = sum(positionGain * e[i]);
        bc[i] = sum(f.k3[i] * e[i]);
        vc[i] = sum(f.k4[i] * e[i]);
    }
    for (int k = 0; k < 6; ++k) {
        r[k] = rate(wd[k] + wc[k]);
    }
    const double ev[3] = {ev0, ev1, ev2};
    for (int i = 0; i < 3; ++i) {
        r[12 + i] = rate(pc[i] + ev[i]);
        r[9 + i] = rate(bc[i] - bd[i]);
    }
    const double bvc[3] = {sum(c * vc[0]) + s * vc[1], sum(ns * vc[0]) + c * vc[1], sum(vc[2])};
    const double bb[3] = {bb0, bb1, bb2};
    double fwc[3];
    double fwb[3];
    double nf[3];
    for (int i = 0; i < 3; ++i) {
        fwc[i] = bvc[i] + f.tau[i];
        fwb[i] = fwc[i] + bb[i];
        nf[i] = fwb[i] - df[i];
        r[6 + i] = rate(sum(f.massInv[i] * nf[i]));
    }

    if constexpr (store) {
        double* reals = instance->reals;
        const MatrixView* views = instance->views;
        namespace mv = model::view;
        store3(reals + vr::forceInput, f.tau[0], f.tau[1], f.tau[2]);
        store3(reals + vr::measurement, f.y[0], f.y[1], f.y[2]);
        store3(reals + vr::measuredNorth, f.y[0], f.y[1], f.y[2]);
        storeRotation(reals + vr::rotation, c, ns, s);
        store3(reals + vr::earthVelocity, ev0, ev1, ev2);
        store3(reals + vr::earthVelocityOut, ev0, ev1, ev2);
        storeRotation(views[mv::rotationTransposeA].data, c, s, ns);
        store3(reals + vr::bodyBias, bb0, bb1, bb2);
        std::memcpy(reals + vr::waveDrive, wd, sizeof wd);
        std::memcpy(reals + vr::waveMotion, wm, sizeof wm);
        std::memcpy(views[mv::linearDamping].data, ld, sizeof ld);
        store3(views[mv::quadraticDamping].data, qd0, qd1, 0.0);
        std::memcpy(reals + vr::dampingForce, df, sizeof df);
        std::memcpy(reals + vr::biasDecay, bd, sizeof bd);
        std::memcpy(reals + vr::predictedMeasurement, pm, sizeof pm);
        std::memcpy(reals + vr::innovation, e, sizeof e);
        std::memcpy(reals + vr::waveCorrection, wc, sizeof wc);
        double* k2 = views[mv::gainK2].data;
        for (int k = 0; k < 9; ++k) {
            k2[k] = (k % 4 == 0) ? positionGain : 0.0;
        }
        std::memcpy(reals + vr::positionCorrection, pc, sizeof pc);
        std::memcpy(reals + vr::biasCorrection, bc, sizeof bc);
        std::memcpy(reals + vr::velocityCorrection, vc, sizeof vc);
        storeRotation(views[mv::rotationTransposeB].data, c, s, ns);
        std::memcpy(reals + vr::bodyVelocityCorrection, bvc, sizeof bvc);
        std::memcpy(reals + vr::forceWithCorrection, fwc, sizeof fwc);
        std::memcpy(views[mv::forceWithBias].data, fwb, sizeof fwb);
        std::memcpy(reals + vr::netForce, nf, sizeof nf);
        std::memcpy(reals + vr::waveStateRate, r, model::stateCount * sizeof(double));
        // the output stage
        store3(reals + vr::positionOutput, eta[0], eta[1], eta[2]);
        store3(reals + vr::velocityOutput, ev0, ev1, ev2);
    }
}

}  // namespace

FastStepOutcome fastDoStep(SlaveInstance* instance, double end) {
    if (instance->referenceStepsOnly || instance->stopRequested) {
        return FastStepOutcome::declined;
    }
    const double* reals = instance->reals;
    // states and rates are one run of 30 reals
    if (!structureIntact(reals) || !allFinite<2 * model::stateCount>(reals + vr::waveState)) {
        return FastStepOutcome::declined;
    }
    double x[model::stateCount];
    double r[model::stateCount];
    std::memcpy(x, reals + vr::waveState, sizeof x);
    std::memcpy(r, reals + vr::waveStateRate, sizeof r);
    const Frame f = frameOf(reals);
    const bool stopDefined = instance->stopTimeDefined;
    const double stopTime = instance->stopTime;
    const double stepSize = instance->stepSize;
    double time = instance->time;
    bool failed = false;
    bool stepped = false;
    // The sub-step loop of fmiDoStep with slaveStep and integratorStep inside.
    while (end > time) {
        if (stopDefined && time >= stopTime) {
            failed = true;
            break;
        }
        const double limit = stopDefined ? ((end < stopTime) ? end : stopTime) : end;
        const double remaining = limit - time;
        const double h = (remaining < stepSize) ? remaining : stepSize;
        if (time + h == time) {
            failed = true;
            break;
        }
        for (int k = 0; k < model::stateCount; ++k) {
            const double increment = h * r[k];
            x[k] = increment + x[k];
        }
        time = time + h;
        evaluate<false>(f, x, r, nullptr);
        stepped = true;
    }
    if (stepped) {
        if (!allFinite<model::stateCount>(x) || !allFinite<model::stateCount>(r)) {
            return FastStepOutcome::declined;
        }
        std::memcpy(instance->reals + vr::waveState, x, sizeof x);
        instance->time = time;
        evaluate<true>(f, x, r, instance);
    }
    ++instance->fastSteps;
    return failed ? FastStepOutcome::failed : FastStepOutcome::completed;
}
