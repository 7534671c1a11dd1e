// The fast sub-step loop: the stage sequence's sub-step loop with the
// integrator step and the dynamic equations inside, on locals.
//
// Inputs, matrices, sine and cosine are fixed for the whole call; the states
// and rates live in locals. The last sub-step's evaluation writes every slot
// the dynamic and output stages write, and the states, rates and clock follow
// once its rates prove every sub-step finite (observer/fast_equations.h says
// why that suffices).
#include "fast/fast_step.h"

#include "fast/fast_equations.h"

namespace quaystone {

namespace {

namespace vr = model::vr;

// x * 0.0 is a zero for every finite x and NaN otherwise, and a sum of zeros
// that starts from +0.0 stays zero.
template <int n>
bool allFinite(const double* x) {
    double probe = 0.0;
    for (int k = 0; k < n; ++k) {
        probe = probe + x[k] * 0.0;
    }
    return probe == 0.0;
}

// The structure and finiteness the loop relies on, checked only when
// something may have changed them since the last check.
bool verified(FastCache* cache, const double* reals) {
    if (!cache->verified) {
        // states and rates are one run of 30 reals
        cache->verified = fastStructureIntact(reals) &&
                          allFinite<2 * model::stateCount>(reals + vr::waveState);
    }
    return cache->verified;
}

// The checks of the stage sequence's sub-step loop, in its order: whether
// another sub-step follows from time, and its size h; otherwise how the loop
// ends.
bool subStepFollows(const FastClock& k, double time, double* h, StepEnd* ending) {
    if (!(k.end > time)) {
        *ending = StepEnd::reached;
        return false;
    }
    if (k.stopTimeDefined && time >= k.stopTime) {
        *ending = StepEnd::pastStopTime;
        return false;
    }
    *h = subStepSize(time, k.end, k.stopTimeDefined, k.stopTime, k.stepSize);
    if (!subStepMovesClock(time, *h)) {
        *ending = StepEnd::clockStalled;
        return false;
    }
    return true;
}

// Every state advances by h times the rate of the previous evaluation, the
// product rounded before the sum.
void eulerUpdate(FastVector& x, const FastVector& r, RealPair hh, double h) {
    x.pair = (hh * r.pair) + x.pair;
    x.third = (h * r.third) + x.third;
}

void eulerUpdate(FastStates& x, const FastStates& r, double h) {
    const RealPair hh = realPair(h, h);
    eulerUpdate(x.integratedWave, r.integratedWave, hh, h);
    eulerUpdate(x.wave, r.wave, hh, h);
    eulerUpdate(x.velocity, r.velocity, hh, h);
    eulerUpdate(x.bias, r.bias, hh, h);
    eulerUpdate(x.position, r.position, hh, h);
}

}  // namespace

StepEnd fastDoStep(FastCache* cache, double* reals, const MatrixView* views,
                   const FastClock& clock, bool stopRequested, double* clockTime) {
    if (cache->referenceStepsOnly || stopRequested || !verified(cache, reals)) {
        return StepEnd::declined;
    }
    double time = *clockTime;
    double h = 0.0;
    StepEnd ending = StepEnd::reached;
    if (subStepFollows(clock, time, &h, &ending)) {
        const FastFrame f = fastFrameOf(reals, &cache->heading);
        FastStates states = fastStatesAt(reals + vr::waveState);
        FastStates rates = fastStatesAt(reals + vr::waveStateRate);
        for (;;) {
            eulerUpdate(states, rates, h);
            time = time + h;
            if (!subStepFollows(clock, time, &h, &ending)) {
                break;
            }
            fastEvaluate<false>(f, states, rates, nullptr, nullptr);
        }
        fastEvaluate<true>(f, states, rates, reals, views);
        if (!fastFinite(rates)) {
            return StepEnd::declined;
        }
        storeStates(reals + vr::waveState, states);
        storeStates(reals + vr::waveStateRate, rates);
        *clockTime = time;
    }
    ++cache->steps;
    return ending;
}

}  // namespace quaystone
