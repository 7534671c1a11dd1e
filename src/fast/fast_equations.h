// The observer's dynamic and output equations as the fast sub-step loop
// (fast_step.h) evaluates them: straight-line code over the
// structure that the initial equations give the observer's matrices, the
// first two elements of every vector of three (north and east, or surge and
// sway) packed into a pair and the third on its own. Each element is the same
// IEEE operation on the same operands in the same order as in
// dynamic_equations.cpp; a pair only computes two elements at once.
//
// Why it gives the reference bits: matMultiply sums its products from +0.0 in
// index order, and such a running sum is never -0.0 (x + y is -0.0 only when
// both are). Adding a product that is a zero times a finite number (either
// sign of zero) therefore leaves the sum unchanged, and a product row whose
// other entries are zeros equals 0.0 + p, or (0.0 + p) + q, over its
// structurally non-zero entries in index order. That holds only while the
// skipped entries are zeros (fastStructureIntact) and their operands finite:
// a non-finite value anywhere in a sub-step reaches a rate (every
// intermediate feeds one through a product or a sum, and a product or sum
// with a non-finite operand is non-finite), and a non-finite state never
// becomes finite again, so finite rates at the end of a call prove every
// sub-step of it finite (fastFinite).
//
// Without the slots (store false) only the rates count: the sign of a zero
// changes nothing downstream but the sign of a zero result (there is no
// division), and no rate of the stage sequence is ever -0.0, so the +0.0
// starts are left out and each rate gets one + 0.0 at its end instead.
#pragma once

#include <cstdint>
#include <cstring>

#include "basis/coefficients.h"
#include "basis/rotation.h"
#include "fast/fast_frame.h"
#include "matrix/matrix_view.h"
#include "model_table.h"

namespace quaystone {

// Every matrix entry the fast equations skip is +0.0 or -0.0: outside the
// diagonal blocks of waveSystem and the identity block of waveOutput, off the
// diagonal of the 3x3 matrices, off the two diagonals of gainK1.
bool fastStructureIntact(const double* reals);

// The matrix entries of the frame, from the record's reals: once they are
// verified, until the cache is invalid again.
void fastFrameMatrices(FastFrame* f, const double* reals);

// The inputs of a call into the frame. Sine and cosine of the measured
// heading, and the rotation, stay when its bits are those of the heading kept
// there, and are computed once otherwise (and kept).
void fastFrameInputs(FastFrame* f, const double* reals);

// ---- pairs and vectors

inline RealPair realPair(double a, double b) {
    return RealPair{a, b};
}

inline RealPair pairAt(const double* at) {
    RealPair p;
    std::memcpy(&p, at, sizeof p);
    return p;
}

inline void storePair(double* at, RealPair p) {
    std::memcpy(at, &p, sizeof p);
}

inline RealPair firstOf(RealPair p) {
    return RealPair{p[0], p[0]};
}

inline RealPair secondOf(RealPair p) {
    return RealPair{p[1], p[1]};
}

// Clears the sign bits, as realAbs does.
inline RealPair pairAbs(RealPair p) {
    BitsPair bits;
    std::memcpy(&bits, &p, sizeof bits);
    bits &= BitsPair{0x7FFFFFFFFFFFFFFFu, 0x7FFFFFFFFFFFFFFFu};
    std::memcpy(&p, &bits, sizeof p);
    return p;
}

inline FastVector fastVector(RealPair pair, double third) {
    return FastVector{pair, third, 0.0};
}

inline FastVector vectorAt(const double* at) {
    return fastVector(pairAt(at), at[2]);
}

inline void storeVector(double* at, const FastVector& v) {
    storePair(at, v.pair);
    at[2] = v.third;
}

inline FastVector operator+(const FastVector& a, const FastVector& b) {
    return fastVector(a.pair + b.pair, a.third + b.third);
}

inline FastVector operator-(const FastVector& a, const FastVector& b) {
    return fastVector(a.pair - b.pair, a.third - b.third);
}

inline FastVector operator*(const FastVector& a, const FastVector& b) {
    return fastVector(a.pair * b.pair, a.third * b.third);
}

inline FastVector operator*(double s, const FastVector& b) {
    return fastVector(realPair(s, s) * b.pair, s * b.third);
}

inline FastStates fastStatesAt(const double* at) {
    return FastStates{vectorAt(at), vectorAt(at + 3), vectorAt(at + 6), vectorAt(at + 9),
                      vectorAt(at + 12)};
}

inline void storeStates(double* at, const FastStates& s) {
    storeVector(at, s.integratedWave);
    storeVector(at + 3, s.wave);
    storeVector(at + 6, s.velocity);
    storeVector(at + 9, s.bias);
    storeVector(at + 12, s.position);
}

// x * 0.0 is a zero for every finite x and NaN otherwise, and a sum of zeros
// that starts from +0.0 stays zero.
inline bool fastFinite(const FastStates& s) {
    const RealPair zero = realPair(0.0, 0.0);
    const FastVector* const vectors[5] = {&s.integratedWave, &s.wave, &s.velocity, &s.bias,
                                          &s.position};
    RealPair pairs = zero;
    double thirds = 0.0;
    for (const FastVector* v : vectors) {
        pairs = pairs + v->pair * zero;
        thirds = thirds + v->third * 0.0;
    }
    return ((pairs[0] + pairs[1]) + thirds) == 0.0;
}

// ---- the equations

// A product sum's start: +0.0 with the slots, nothing without.
template <bool store>
inline FastVector started(const FastVector& p) {
    return store ? fastVector(realPair(0.0, 0.0) + p.pair, 0.0 + p.third) : p;
}

template <bool store>
inline FastVector rated(const FastVector& v) {
    return store ? v : fastVector(v.pair + realPair(0.0, 0.0), v.third + 0.0);
}

// R(psi) v: the rotation's rows (c, -s, 0), (s, c, 0), (0, 0, 1).
template <bool store>
inline FastVector toEarth(const FastFrame& f, const FastVector& v) {
    const RealPair first = f.cosSin.pair * firstOf(v.pair);
    return fastVector(
        (store ? realPair(0.0, 0.0) + first : first) + f.negSinCos.pair * secondOf(v.pair),
        store ? 0.0 + v.third : v.third);
}

// R(psi)^T v: the rows (c, s, 0), (-s, c, 0), (0, 0, 1).
template <bool store>
inline FastVector toBody(const FastFrame& f, const FastVector& v) {
    const RealPair first = f.cosNegSin.pair * firstOf(v.pair);
    return fastVector(
        (store ? realPair(0.0, 0.0) + first : first) + f.sinCos.pair * secondOf(v.pair),
        store ? 0.0 + v.third : v.third);
}

// The rates r of the states x. With store set, every slot that the dynamic and
// output stages write is written too (into the reals and the temporaries the
// views bind), except the rates themselves: the caller writes them once
// fastFinite has accepted them.
template <bool store>
inline __attribute__((always_inline)) void fastEvaluate(const FastFrame& f, const FastStates& x,
                                                        FastStates& r, double* reals,
                                                        const MatrixView* views) {
    const FastVector& xi = x.integratedWave;
    const FastVector& w = x.wave;
    const FastVector& nu = x.velocity;
    const FastVector& b = x.bias;
    const FastVector& eta = x.position;

    const FastVector ev = toEarth<store>(f, nu);
    const FastVector bb = toBody<store>(f, b);
    const FastVector wdUpper = started<store>(f.waveUpper * w);
    const FastVector wdLower = started<store>(f.waveLowerLeft * xi) + f.waveLowerRight * w;
    const FastVector wm = started<store>(f.waveOut * w);
    const FastVector ld = started<store>(f.damping * nu);
    const FastVector bd = started<store>(f.biasTimeInverse * b);
    const RealPair qd =
        pairAbs(nu.pair) * (nu.pair * realPair(surgeQuadraticDamping, swayQuadraticDamping));
    // plus the third quadratic term, 0.0
    const FastVector df = fastVector(ld.pair + qd, store ? 0.0 + ld.third : ld.third);
    const FastVector pm = wm + eta;
    const FastVector e = f.measurement - pm;
    const FastVector wcUpper = started<store>(f.k1Upper * e);
    const FastVector wcLower = started<store>(f.k1Lower * e);
    const FastVector pc = started<store>(positionGain * e);
    const FastVector bc = started<store>(f.k3 * e);
    const FastVector vc = started<store>(f.k4 * e);
    r.integratedWave = rated<store>(wdUpper + wcUpper);
    r.wave = rated<store>(wdLower + wcLower);
    r.position = rated<store>(pc + ev);
    r.bias = rated<store>(bc - bd);
    const FastVector bvc = toBody<store>(f, vc);
    const FastVector fwc = bvc + f.force;
    const FastVector fwb = fwc + bb;
    const FastVector nf = fwb - df;
    r.velocity = rated<store>(started<store>(f.massInverse * nf));

    if constexpr (store) {
        namespace vr = model::vr;
        namespace mv = model::view;
        const double c = f.heading.cosine;
        const double s = f.heading.sine;
        const double ns = f.negSine;
        storeVector(reals + vr::forceInput, f.force);
        storeVector(reals + vr::measurement, f.measurement);
        storeVector(reals + vr::measuredNorth, f.measurement);
        storeRotation(reals + vr::rotation, c, ns, s);
        storeVector(reals + vr::earthVelocity, ev);
        storeVector(reals + vr::earthVelocityOut, ev);
        storeRotation(views[mv::rotationTransposeA].data, c, s, ns);
        storeVector(reals + vr::bodyBias, bb);
        storeVector(reals + vr::waveDrive, wdUpper);
        storeVector(reals + vr::waveDrive + 3, wdLower);
        storeVector(reals + vr::waveMotion, wm);
        storeVector(views[mv::linearDamping].data, ld);
        storeVector(views[mv::quadraticDamping].data, fastVector(qd, 0.0));
        storeVector(reals + vr::dampingForce, df);
        storeVector(reals + vr::biasDecay, bd);
        storeVector(reals + vr::predictedMeasurement, pm);
        storeVector(reals + vr::innovation, e);
        storeVector(reals + vr::waveCorrection, wcUpper);
        storeVector(reals + vr::waveCorrection + 3, wcLower);
        double* k2 = views[mv::gainK2].data;
        for (int k = 0; k < 9; ++k) {
            k2[k] = (k % 4 == 0) ? positionGain : 0.0;
        }
        storeVector(reals + vr::positionCorrection, pc);
        storeVector(reals + vr::biasCorrection, bc);
        storeVector(reals + vr::velocityCorrection, vc);
        storeRotation(views[mv::rotationTransposeB].data, c, s, ns);
        storeVector(reals + vr::bodyVelocityCorrection, bvc);
        storeVector(reals + vr::forceWithCorrection, fwc);
        storeVector(views[mv::forceWithBias].data, fwb);
        storeVector(reals + vr::netForce, nf);
        // the output stage
        storeVector(reals + vr::positionOutput, eta);
        storeVector(reals + vr::velocityOutput, ev);
    }
}

}  // namespace quaystone
