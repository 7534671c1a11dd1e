/* A straight-line C form of the observer's communication step, for
 * measurement only: the same arithmetic as the library (the diagonal
 * structure the initial equations give the matrices, explicit Euler at 0.01 s,
 * the rates of the previous evaluation), written as one plain function with
 * the C library's sincos, built -O2 -ffp-contract=off. It is what the
 * library's own cost is held against (instructions_per_substep.sh); it checks
 * nothing, keeps no intermediate a master could read, and its sine and cosine
 * are not correctly rounded. The same file built -O3 -mavx2 (256-bit
 * vectors, still no contraction) is the second form measured. */
#ifndef QUAYSTONE_BENCH_STRAIGHT_LINE_H
#define QUAYSTONE_BENCH_STRAIGHT_LINE_H

#ifdef __cplusplus
extern "C" {
#endif

/* Vectors of three: north, east, heading (or surge, sway, yaw). */
struct StraightLine {
    /* the structurally non-zero matrix entries, by row */
    double waveUpper[3], waveLowerLeft[3], waveLowerRight[3], waveOut[3];
    double damping[3], massInverse[3], biasTimeInverse[3];
    double k1Upper[3], k1Lower[3], k3[3], k4[3];
    /* inputs: thrust, measured north, east, heading */
    double force[3], measured[3];
    /* states and their rates: integrated wave, wave, velocity, bias, position */
    double x[15], r[15];
    double velocityOut[3];
    double time;
};

void straightLineSetInputs(struct StraightLine* m, const double values[6]);
/* Integrates from the clock to point + h; returns 0. The same file built
 * -O3 -mavx2 gives straightAvx2DoStep. */
int straightLineDoStep(struct StraightLine* m, double point, double h);
int straightAvx2DoStep(struct StraightLine* m, double point, double h);
/* Position, then earth-frame velocity. */
void straightLineGetOutputs(const struct StraightLine* m, double values[6]);

#ifdef __cplusplus
}
#endif

#endif
