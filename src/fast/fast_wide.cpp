// The wide sub-step loop (fast_wide.h), built with -mavx2 where the target
// is x86-64. Every helper here is internal or inlined, so that none of this
// file's AVX code can stand in for a function of the baseline build.
//
// A vector of three is one register of four lanes (x1, x2, x3, spare), the
// spare lane +0.0 in every frame vector, state and rate. Each lane of each
// operation is the baseline loop's operation on that element, so lanes 1 to 3
// hold the baseline's values, but for the sign of a zero in intermediates:
// the rotation's third element is x3 * 1.0 + 0.0 * spare where the baseline
// takes x3 as it is, and the quadratic damping's third element (+0.0 times a
// zero) is added where the baseline has none. Neither can change a non-zero
// value, and every rate ends with + 0.0 as in the baseline loop, so the rates
// and states are the baseline's bit for bit (fast_equations.h: the sign of a
// zero changes nothing downstream but the sign of a zero result). The spare
// lane stays a zero while lanes 1 to 3 are finite, and feeds only the
// products by 0.0 above.
#include "fast/fast_wide.h"

#if defined(__AVX2__)

#include <immintrin.h>

#include <cstdint>

#include "basis/coefficients.h"

namespace quaystone {

namespace {

typedef __m256d Lanes;

inline __attribute__((always_inline)) Lanes lanesOf(const FastVector& v) {
    return _mm256_loadu_pd(reinterpret_cast<const double*>(&v));
}

inline __attribute__((always_inline)) void storeLanes(FastVector* v, Lanes x) {
    _mm256_storeu_pd(reinterpret_cast<double*>(v), x);
}

inline __attribute__((always_inline)) Lanes broadcast(double x) {
    return _mm256_set1_pd(x);
}

struct WideStates {
    Lanes integratedWave, wave, velocity, bias, position;
};

inline __attribute__((always_inline)) WideStates wideStatesOf(const FastStates& s) {
    return WideStates{lanesOf(s.integratedWave), lanesOf(s.wave), lanesOf(s.velocity),
                      lanesOf(s.bias), lanesOf(s.position)};
}

inline __attribute__((always_inline)) void storeStates(FastStates* s, const WideStates& w) {
    storeLanes(&s->integratedWave, w.integratedWave);
    storeLanes(&s->wave, w.wave);
    storeLanes(&s->velocity, w.velocity);
    storeLanes(&s->bias, w.bias);
    storeLanes(&s->position, w.position);
}

// The constants of the equations as lanes.
struct WideConstants {
    Lanes positionGain, quadratic, absFirstTwo, zero;
};

inline __attribute__((always_inline)) WideConstants wideConstants() {
    const std::int64_t magnitude = 0x7FFFFFFFFFFFFFFF;
    return WideConstants{broadcast(positionGain),
                         _mm256_setr_pd(surgeQuadraticDamping, swayQuadraticDamping, 0.0, 0.0),
                         _mm256_castsi256_pd(_mm256_setr_epi64x(magnitude, magnitude, 0, 0)),
                         _mm256_setzero_pd()};
}

// A rotation about the vertical: first * (x1, x1, x3, x3) + second * (x2, x2,
// spare, spare), as toEarth and toBody take their pairs.
inline __attribute__((always_inline)) Lanes rotated(Lanes v, Lanes first, Lanes second) {
    return first * _mm256_movedup_pd(v) + second * _mm256_permute_pd(v, 0xF);
}

// fastEvaluate<false> (fast_equations.h), four lanes at a time; the frame's
// vectors are read where they are used, from the instance's cache.
inline __attribute__((always_inline)) void evaluate(const FastFrame& f, const WideConstants& k,
                                                    const WideStates& x, WideStates& r) {
    const Lanes ev = rotated(x.velocity, lanesOf(f.cosSin), lanesOf(f.negSinCos));
    const Lanes bb = rotated(x.bias, lanesOf(f.cosNegSin), lanesOf(f.sinCos));
    const Lanes wdUpper = lanesOf(f.waveUpper) * x.wave;
    const Lanes wdLower =
        lanesOf(f.waveLowerLeft) * x.integratedWave + lanesOf(f.waveLowerRight) * x.wave;
    const Lanes wm = lanesOf(f.waveOut) * x.wave;
    const Lanes ld = lanesOf(f.damping) * x.velocity;
    const Lanes bd = lanesOf(f.biasTimeInverse) * x.bias;
    const Lanes qd = _mm256_and_pd(x.velocity, k.absFirstTwo) * (x.velocity * k.quadratic);
    const Lanes df = ld + qd;
    const Lanes pm = wm + x.position;
    const Lanes e = lanesOf(f.measurement) - pm;
    const Lanes wcUpper = lanesOf(f.k1Upper) * e;
    const Lanes wcLower = lanesOf(f.k1Lower) * e;
    const Lanes pc = k.positionGain * e;
    const Lanes bc = lanesOf(f.k3) * e;
    const Lanes vc = lanesOf(f.k4) * e;
    r.integratedWave = (wdUpper + wcUpper) + k.zero;
    r.wave = (wdLower + wcLower) + k.zero;
    r.position = (pc + ev) + k.zero;
    r.bias = (bc - bd) + k.zero;
    const Lanes bvc = rotated(vc, lanesOf(f.cosNegSin), lanesOf(f.sinCos));
    const Lanes fwc = bvc + lanesOf(f.force);
    const Lanes fwb = fwc + bb;
    const Lanes nf = fwb - df;
    r.velocity = (lanesOf(f.massInverse) * nf) + k.zero;
}

inline __attribute__((always_inline)) void eulerUpdate(WideStates& x, const WideStates& r,
                                                       double h) {
    const Lanes hh = broadcast(h);
    x.integratedWave = (hh * r.integratedWave) + x.integratedWave;
    x.wave = (hh * r.wave) + x.wave;
    x.velocity = (hh * r.velocity) + x.velocity;
    x.bias = (hh * r.bias) + x.bias;
    x.position = (hh * r.position) + x.position;
}

}  // namespace

bool fastWideLoopBuilt() {
    return true;
}

void fastWideSubSteps(const FastFrame& frame, const FastClock& clock, FastStates* states,
                      FastStates* rates, double* time, double* h, StepEnd* ending) {
    const WideConstants k = wideConstants();
    WideStates x = wideStatesOf(*states);
    WideStates r = wideStatesOf(*rates);
    double t = *time;
    double step = *h;
    StepEnd end = StepEnd::reached;
    for (;;) {
        eulerUpdate(x, r, step);
        t = t + step;
        if (!subStepFollows(clock, t, &step, &end)) {
            break;
        }
        evaluate(frame, k, x, r);
    }
    storeStates(states, x);
    storeStates(rates, r);
    *time = t;
    *h = step;
    *ending = end;
}

}  // namespace quaystone

#else  // no AVX2 in this build: the baseline loop alone

#include "fast/fast_step.h"

namespace quaystone {

bool fastWideLoopBuilt() {
    return false;
}

// Never chosen (fastWideLoopUsable is false); should it run, the baseline.
void fastWideSubSteps(const FastFrame& frame, const FastClock& clock, FastStates* states,
                      FastStates* rates, double* time, double* h, StepEnd* ending) {
    fastloop::baselineSubSteps(frame, clock, *states, *rates, *time, *h, *ending);
}

}  // namespace quaystone

#endif
