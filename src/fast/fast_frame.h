// The values the fast loop works on, as it keeps them: vectors of three, the
// states and rates, and the frame of a call (what stays fixed over its
// sub-steps), shared by the baseline loop (fast_step.h) and the wide one
// (fast_wide.h).
#pragma once

#include <cstdint>

namespace quaystone {

// Two doubles; every operation acts on each of them as on a double.
typedef double RealPair __attribute__((vector_size(16)));
typedef std::uint64_t BitsPair __attribute__((vector_size(16)));

// A vector of three: elements 1 and 2 as a pair, element 3 on its own, and a
// spare fourth lane held at +0.0, so that the wide loop reads and writes a
// vector as four lanes of one 256-bit register. The baseline loop never
// reads the spare lane.
struct FastVector {
    RealPair pair;
    double third;
    double spare;
};
static_assert(sizeof(FastVector) == 4 * sizeof(double), "a vector is four lanes");

// The 15 states, or their rates, in the record's order.
struct FastStates {
    FastVector integratedWave;  // waveState 1-3
    FastVector wave;            // waveState 4-6
    FastVector velocity;
    FastVector bias;
    FastVector position;
};

// Sine and cosine of a heading, kept by the heading's bits. They are a
// function of those bits alone, so a triple written together is never stale,
// whatever happens to the instance meanwhile.
struct HeadingTurn {
    std::uint64_t headingBits;
    double sine;
    double cosine;
};

// Everything one call holds fixed: the inputs, the rotation by the measured
// heading, and the structurally non-zero matrix entries. The rotation's
// coefficients are by lane: their pairs multiply the first or the second
// element of a vector in both lanes (toEarth, toBody in fast_equations.h);
// the wide loop multiplies the third element by the third lanes of cosSin and
// cosNegSin (1.0) and the spare one by those of negSinCos and sinCos (0.0).
struct FastFrame {
    FastVector force;
    FastVector measurement;
    HeadingTurn heading;
    double negSine;
    FastVector cosSin, negSinCos, cosNegSin, sinCos;
    FastVector waveUpper;       // waveSystem (i, 3 + i)
    FastVector waveLowerLeft;   // waveSystem (3 + i, i)
    FastVector waveLowerRight;  // waveSystem (3 + i, 3 + i)
    FastVector waveOut;         // waveOutput (i, 3 + i)
    FastVector damping;
    FastVector massInverse;
    FastVector biasTimeInverse;
    FastVector k1Upper;  // gainK1 (i, i)
    FastVector k1Lower;  // gainK1 (3 + i, i)
    FastVector k3;
    FastVector k4;
};

// The rotation's coefficients by lane from the heading kept in the frame.
inline void fastFrameTurn(FastFrame* f) {
    const double s = f->heading.sine;
    const double c = f->heading.cosine;
    f->negSine = -s;
    f->cosSin = FastVector{RealPair{c, s}, 1.0, 0.0};
    f->negSinCos = FastVector{RealPair{f->negSine, c}, 0.0, 0.0};
    f->cosNegSin = FastVector{RealPair{c, f->negSine}, 1.0, 0.0};
    f->sinCos = FastVector{RealPair{s, c}, 0.0, 0.0};
}

}  // namespace quaystone
