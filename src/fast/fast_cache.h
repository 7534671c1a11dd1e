// What the fast loop keeps in an instance between calls, and the one rule for
// keeping it true: any write to the reals but of an input, an initialisation,
// a restored FMU state or a step through the stage sequence may break what the
// loop relies on, and invalidates it.
#pragma once

#include <cstdint>

#include "fast/fast_frame.h"
#include "model_table.h"

namespace quaystone {

// referenceStepsOnly sends every communication step through the stage
// sequence, so that a test can hold the two side by side (it is no part of
// the model's state). wideLoop says that the instance runs its sub-steps in
// the wide loop (fast_wide.h), chosen at instantiation where the CPU can (a
// test or a benchmark may clear it to run the baseline loop). steps counts
// the communication steps the fast loop has run; verified says that the
// matrices still have the structure the loop relies on and the states and
// rates are finite, as it last checked, and that the frame holds their
// entries. The frame keeps the heading the loop last saw with its sine,
// cosine and rotation, so that a heading held over several calls is
// evaluated once.
struct FastCache {
    bool referenceStepsOnly;
    bool wideLoop;
    bool verified;
    std::uint64_t steps;
    FastFrame frame;
};

// The cache of a new instance: nothing verified, the heading +0.0. The choice
// of loop is the instantiation's.
inline void fastCacheSetup(FastCache* cache) {
    cache->verified = false;
    cache->steps = 0;
    cache->frame.heading = HeadingTurn{0, 0.0, 1.0};
    fastFrameTurn(&cache->frame);
}

inline void fastInvalidate(FastCache* cache) {
    cache->verified = false;
}

static_assert(model::vr::measuredPosition == model::vr::controlForce + 3,
              "the six inputs are one run of value references");

// A write of an input keeps the cache; any other write invalidates it.
inline bool isInput(std::uint32_t vr) {
    return vr - model::vr::controlForce < 6u;
}

}  // namespace quaystone
