// The observer's right-hand side and its outputs.
//
// Every intermediate is stored in its own slot before the next step reads it,
// and every sum is associated exactly as the steps below are written: the
// rates are reproducible bit for bit and each term is visible to the master.
// This is the reference path; a faster one must produce the same bits.
#include "observer/observer.h"

#include "instance/slave_instance.h"
#include "matrix/matrix.h"
#include "basis/rotation.h"
#include "basis/coefficients.h"
#include "trig/trig.h"

namespace quaystone {

namespace {

const MatrixView* viewOf(const SlaveInstance* instance, int index) {
    return &instance->views[index];
}

void sampleInputs(SlaveInstance* instance) {
    matCopy(viewOf(instance, model::view::forceInput), viewOf(instance, model::view::controlForce));
    const MatrixView* measurement = viewOf(instance, model::view::measurement);
    matCopy(measurement, viewOf(instance, model::view::measuredPosition));
    instance->reals[model::vr::measuredNorth] = measurement->data[0];
    instance->reals[model::vr::measuredEast] = measurement->data[1];
    instance->reals[model::vr::measuredHeading] = measurement->data[2];
}

// R(psi) of the measured heading, row-major. The angle goes to sine and
// cosine as measured, with no wrapping; realSinCos rounds both correctly, so
// the rotation has the same bits on every platform.
void buildRotation(SlaveInstance* instance) {
    const double psi = instance->reals[model::vr::measuredHeading];
    double s, c;
    realSinCos(psi, &s, &c);
    storeRotation(viewOf(instance, model::view::rotation)->data, c, -s, s);
}

// |u| (u c_u), |v| (v c_v), 0: the product with the coefficient first.
void buildQuadraticDamping(SlaveInstance* instance) {
    const double* nu = viewOf(instance, model::view::velocityEstimate)->data;
    double* d = viewOf(instance, model::view::quadraticDamping)->data;
    const double u = nu[0];
    const double v = nu[1];
    d[0] = realAbs(u) * (u * surgeQuadraticDamping);
    d[1] = realAbs(v) * (v * swayQuadraticDamping);
    d[2] = 0.0;
}

void buildPositionGain(SlaveInstance* instance) {
    double* k2 = viewOf(instance, model::view::gainK2)->data;
    for (int k = 0; k < 9; ++k) {
        k2[k] = 0.0;
    }
    k2[0] = positionGain;
    k2[4] = positionGain;
    k2[8] = positionGain;
}

}  // namespace

void modelDynamicEquations(SlaveInstance* instance) {
    const MatrixView* v = instance->views;
    namespace mv = model::view;

    sampleInputs(instance);
    buildRotation(instance);
    matMultiply(&v[mv::earthVelocity], &v[mv::rotation], &v[mv::velocityEstimate]);
    matMultiply(&v[mv::earthVelocityOut], &v[mv::rotation], &v[mv::velocityEstimate]);
    matTranspose(&v[mv::rotationTransposeA], &v[mv::rotation]);
    matMultiply(&v[mv::bodyBias], &v[mv::rotationTransposeA], &v[mv::biasEstimate]);
    matMultiply(&v[mv::waveDrive], &v[mv::waveSystem], &v[mv::waveState]);
    matMultiply(&v[mv::waveMotion], &v[mv::waveOutput], &v[mv::waveState]);
    matMultiply(&v[mv::linearDamping], &v[mv::dampingMatrix], &v[mv::velocityEstimate]);
    buildQuadraticDamping(instance);
    matAdd(&v[mv::dampingForce], &v[mv::linearDamping], &v[mv::quadraticDamping]);
    matMultiply(&v[mv::biasDecay], &v[mv::biasTimeInverse], &v[mv::biasEstimate]);
    matAdd(&v[mv::predictedMeasurement], &v[mv::waveMotion], &v[mv::positionEstimate]);
    // The heading innovation is the plain difference: a measured heading that
    // jumps by 2 pi gives a 2 pi innovation. Masters feed a continuous heading.
    matSubtract(&v[mv::innovation], &v[mv::measurement], &v[mv::predictedMeasurement]);
    matMultiply(&v[mv::waveCorrection], &v[mv::gainK1], &v[mv::innovation]);
    buildPositionGain(instance);
    matMultiply(&v[mv::positionCorrection], &v[mv::gainK2], &v[mv::innovation]);
    matAdd(&v[mv::waveStateRate], &v[mv::waveDrive], &v[mv::waveCorrection]);
    matMultiply(&v[mv::biasCorrection], &v[mv::gainK3], &v[mv::innovation]);
    matMultiply(&v[mv::velocityCorrection], &v[mv::gainK4], &v[mv::innovation]);
    matAdd(&v[mv::positionRate], &v[mv::positionCorrection], &v[mv::earthVelocity]);
    matSubtract(&v[mv::biasRate], &v[mv::biasCorrection], &v[mv::biasDecay]);
    matTranspose(&v[mv::rotationTransposeB], &v[mv::rotation]);
    matMultiply(&v[mv::bodyVelocityCorrection], &v[mv::rotationTransposeB],
                &v[mv::velocityCorrection]);
    matAdd(&v[mv::forceWithCorrection], &v[mv::bodyVelocityCorrection], &v[mv::forceInput]);
    matAdd(&v[mv::forceWithBias], &v[mv::forceWithCorrection], &v[mv::bodyBias]);
    matSubtract(&v[mv::netForce], &v[mv::forceWithBias], &v[mv::dampingForce]);
    matMultiply(&v[mv::velocityRate], &v[mv::massInverse], &v[mv::netForce]);
}

// The velocity output is the earth-frame velocity of the last dynamic
// evaluation, turned with the heading measured then.
void modelOutputEquations(SlaveInstance* instance) {
    const MatrixView* v = instance->views;
    namespace mv = model::view;
    matCopy(&v[mv::positionOutput], &v[mv::positionEstimate]);
    matCopy(&v[mv::velocityOutput], &v[mv::earthVelocityOut]);
}

}  // namespace quaystone
