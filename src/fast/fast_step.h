// The fast sub-step loop of a communication step: the same bits in every slot
// as the stage sequence, from straight-line code over the structure that the
// initial equations give the observer's matrices (fast_equations.h).
//
// The loop is the stage sequence's sub-step loop with the integrator step and
// the dynamic equations inside, on locals: inputs, matrices, sine and cosine
// are fixed for the whole call; the states and rates live in locals. The last
// sub-step's evaluation writes every slot the dynamic and output stages
// write, and the states, rates and clock follow once its rates prove every
// sub-step finite (fast_equations.h says why that suffices).
#pragma once

#include "fast/fast_cache.h"
#include "fast/fast_clock.h"
#include "fast/fast_equations.h"
#include "fast/fast_wide.h"
#include "matrix/matrix_view.h"
#include "model_table.h"

namespace quaystone {

namespace fastloop {

// x * 0.0 is a zero for every finite x and NaN otherwise, and a sum of zeros
// that starts from +0.0 stays zero.
template <int n>
inline bool allFinite(const double* x) {
    double probe = 0.0;
    for (int k = 0; k < n; ++k) {
        probe = probe + x[k] * 0.0;
    }
    return probe == 0.0;
}

// The structure and finiteness the loop relies on, checked only when
// something may have changed them since the last check; the frame takes the
// matrix entries once they pass.
inline bool verified(FastCache* cache, const double* reals) {
    if (!cache->verified) {
        // states and rates are one run of 30 reals
        cache->verified = fastStructureIntact(reals) &&
                          allFinite<2 * model::stateCount>(reals + model::vr::waveState);
        if (cache->verified) {
            fastFrameMatrices(&cache->frame, reals);
        }
    }
    return cache->verified;
}

// Every state advances by h times the rate of the previous evaluation, the
// product rounded before the sum.
inline void eulerUpdate(FastVector& x, const FastVector& r, RealPair hh, double h) {
    x.pair = (hh * r.pair) + x.pair;
    x.third = (h * r.third) + x.third;
}

inline void eulerUpdate(FastStates& x, const FastStates& r, double h) {
    const RealPair hh = realPair(h, h);
    eulerUpdate(x.integratedWave, r.integratedWave, hh, h);
    eulerUpdate(x.wave, r.wave, hh, h);
    eulerUpdate(x.velocity, r.velocity, hh, h);
    eulerUpdate(x.bias, r.bias, hh, h);
    eulerUpdate(x.position, r.position, hh, h);
}

// The sub-steps of a call but its last evaluation, the first of size h from
// time; time, h and ending as subStepFollows leaves them after the last.
// Inlined, so that the states and rates stay in registers.
inline __attribute__((always_inline)) void baselineSubSteps(const FastFrame& f, const FastClock& clock, FastStates& states,
                             FastStates& rates, double& time, double& h, StepEnd& ending) {
    for (;;) {
        eulerUpdate(states, rates, h);
        time = time + h;
        if (!subStepFollows(clock, time, &h, &ending)) {
            break;
        }
        fastEvaluate<false>(f, states, rates, nullptr, nullptr);
    }
}

// The sub-steps of a call, the first of size h from the instance's clock, by
// the wide loop or the baseline one, and the last evaluation with every slot;
// the states, rates and clock follow when its rates are finite, and the call
// is declined otherwise.
template <bool wide, class Record>
inline __attribute__((always_inline)) StepEnd subStepsBy(Record* instance, const FastClock& clock,
                                                         double h) {
    namespace vr = model::vr;
    double* reals = instance->reals;
    FastFrame& f = instance->fast.frame;
    fastFrameInputs(&f, reals);
    FastStates states = fastStatesAt(reals + vr::waveState);
    FastStates rates = fastStatesAt(reals + vr::waveStateRate);
    double time = instance->time;
    StepEnd ending = StepEnd::reached;
    if constexpr (wide) {
        fastWideSubSteps(f, clock, &states, &rates, &time, &h, &ending);
    } else {
        baselineSubSteps(f, clock, states, rates, time, h, ending);
    }
    fastEvaluate<true>(f, states, rates, reals, instance->views);
    if (!fastFinite(rates)) {
        return StepEnd::declined;
    }
    storeStates(reals + vr::waveState, states);
    storeStates(reals + vr::waveStateRate, rates);
    instance->time = time;
    return ending;
}

}  // namespace fastloop

// Runs every sub-step of the communication step that ends at end, as the
// stage sequence would, but only when the result is sure to be the stage
// sequence's bit for bit: the zeros the initial equations put into the
// matrices are intact, and every state and rate stays finite. Otherwise it
// declines, with the states, rates and clock untouched (the intermediates it
// may have written are all rewritten by the stage sequence's first sub-step).
// A requested stop is the stage sequence's to answer: declined too.
//
// Record is the instance record (instance/slave_instance.h, a room above this
// one): the loop reads its reals, views, clock and stop time and keeps its
// cache in record->fast. It is compiled where the record is known, so that
// the loop addresses everything from the one record pointer.
template <class Record>
StepEnd fastDoStep(Record* instance, double end) {
    using namespace fastloop;
    FastCache* cache = &instance->fast;
    if (cache->referenceStepsOnly || instance->stopRequested ||
        !verified(cache, instance->reals)) {
        return StepEnd::declined;
    }
    const FastClock clock{end, instance->stopTimeDefined, instance->stopTime, instance->stepSize};
    double h = 0.0;
    StepEnd ending = StepEnd::reached;
    if (subStepFollows(clock, instance->time, &h, &ending)) {
        // each loop with a copy of the call of its own
        ending = cache->wideLoop ? subStepsBy<true>(instance, clock, h)
                                 : subStepsBy<false>(instance, clock, h);
        if (ending == StepEnd::declined) {
            return ending;
        }
    }
    ++cache->steps;
    return ending;
}

}  // namespace quaystone
