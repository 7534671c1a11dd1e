/* The straight-line form of a communication step (straight_line.h): every
 * element written out, in the order the library's equations give. */
#define _GNU_SOURCE
#include "straight_line.h"

#include <math.h>

#ifndef STRAIGHT_LINE_STEP
/* The build can predefine this name, so the same source compiles into two differently named step
   functions; the accessors below are left out when STRAIGHT_LINE_AVX2 is defined, so that they are
   not defined twice. */
#define STRAIGHT_LINE_STEP straightLineDoStep
#endif

#ifndef STRAIGHT_LINE_AVX2
void straightLineSetInputs(struct StraightLine* m, const double values[6]) {
    m->force[0] = values[0];
    m->force[1] = values[1];
    m->force[2] = values[2];
    m->measured[0] = values[3];
    m->measured[1] = values[4];
    m->measured[2] = values[5];
}

/* Position comes straight from the states, while the velocity is the rotated copy kept by the last
   sub-step. */
void straightLineGetOutputs(const struct StraightLine* m, double values[6]) {
    values[0] = m->x[12];
    values[1] = m->x[13];
    values[2] = m->x[14];
    values[3] = m->velocityOut[0];
    values[4] = m->velocityOut[1];
    values[5] = m->velocityOut[2];
}
#endif

/* The Euler update of state k by the rate of the previous evaluation. */
#define EULER(k) (x[k] = dt * r[k] + x[k])

/* States x and rates r: integrated wave 0-2, wave 3-5, velocity 6-8, bias
 * 9-11, position 12-14. */
int STRAIGHT_LINE_STEP(struct StraightLine* m, double point, double h) {
    /* The end is counted from point, but integration starts at the stored clock; if that is
       already at the end, no sub-step runs. */
    const double end = point + h;
    double s, c;
    /* The measured heading is fixed during a step, so one sine-cosine pair serves every sub-step. */
    sincos(m->measured[2], &s, &c);
    double x[15], r[15];
    for (int k = 0; k < 15; ++k) {
        x[k] = m->x[k];
        r[k] = m->r[k];
    }
    double ev[3] = {m->velocityOut[0], m->velocityOut[1], m->velocityOut[2]};
    double t = m->time;
    while (end > t) {
        const double remaining = end - t;
        /* The last sub-step is cut to fit: from 0 to 0.025 the sizes are about 0.01, 0.01 and
           0.005. */
        const double dt = remaining < 0.01 ? remaining : 0.01;
        /* All states advance before any rate is rewritten, so each update uses the previous
           evaluation. */
        EULER(0); EULER(1); EULER(2); EULER(3); EULER(4);
        EULER(5); EULER(6); EULER(7); EULER(8); EULER(9);
        EULER(10); EULER(11); EULER(12); EULER(13); EULER(14);
        t = t + dt;
        /* Residuals compare the measurements with the updated wave output plus position. */
        const double ex = m->measured[0] - (m->waveOut[0] * x[3] + x[12]);
        const double ey = m->measured[1] - (m->waveOut[1] * x[4] + x[13]);
        const double ez = m->measured[2] - (m->waveOut[2] * x[5] + x[14]);
        ev[0] = c * x[6] + -s * x[7];
        ev[1] = s * x[6] + c * x[7];
        ev[2] = x[8];
        r[0] = m->waveUpper[0] * x[3] + m->k1Upper[0] * ex;
        r[1] = m->waveUpper[1] * x[4] + m->k1Upper[1] * ey;
        r[2] = m->waveUpper[2] * x[5] + m->k1Upper[2] * ez;
        r[3] = (m->waveLowerLeft[0] * x[0] + m->waveLowerRight[0] * x[3]) + m->k1Lower[0] * ex;
        r[4] = (m->waveLowerLeft[1] * x[1] + m->waveLowerRight[1] * x[4]) + m->k1Lower[1] * ey;
        r[5] = (m->waveLowerLeft[2] * x[2] + m->waveLowerRight[2] * x[5]) + m->k1Lower[2] * ez;
        r[9] = m->k3[0] * ex - m->biasTimeInverse[0] * x[9];
        r[10] = m->k3[1] * ey - m->biasTimeInverse[1] * x[10];
        r[11] = m->k3[2] * ez - m->biasTimeInverse[2] * x[11];
        r[12] = 1.1 * ex + ev[0];
        r[13] = 1.1 * ey + ev[1];
        r[14] = 1.1 * ez + ev[2];
        const double vx = m->k4[0] * ex;
        const double vy = m->k4[1] * ey;
        const double vz = m->k4[2] * ez;
        /* The transposed rotation takes earth-frame residual and bias terms into the body frame,
           where thrust already is. */
        const double fx = ((c * vx + s * vy) + m->force[0]) + (c * x[9] + s * x[10]);
        const double fy = ((-s * vx + c * vy) + m->force[1]) + (-s * x[9] + c * x[10]);
        const double fz = (vz + m->force[2]) + x[11];
        /* Multiplying by the absolute value keeps the sign: a speed of -2 gives -4 times the
           coefficient. */
        const double dx = m->damping[0] * x[6] + fabs(x[6]) * (x[6] * 0x1.6058000000001p+12);
        const double dy = m->damping[1] * x[7] + fabs(x[7]) * (x[7] * 27418.0);
        r[6] = m->massInverse[0] * (fx - dx);
        r[7] = m->massInverse[1] * (fy - dy);
        r[8] = m->massInverse[2] * (fz - m->damping[2] * x[8]);
    }
    /* The rates must be saved too, because the next call's first Euler update uses them. */
    for (int k = 0; k < 15; ++k) {
        m->x[k] = x[k];
        m->r[k] = r[k];
    }
    m->velocityOut[0] = ev[0];
    m->velocityOut[1] = ev[1];
    m->velocityOut[2] = ev[2];
    m->time = t;
    return 0;
}
