// The observer's constant matrices, built from the parameters at every
// initialisation and reset, and the restart of the states.
//
// Each step writes its result into its own slot before a later step reads it,
// so every intermediate can be inspected by value reference. Lower blocks of
// the wave system are copied whole from a negated and a scaled matrix: their
// off-diagonal zeros are -0.0 on purpose, and the copies keep those bits.
#include "observer/observer.h"

#include <cstdint>

#include "instance/slave_instance.h"
#include "matrix/matrix.h"
#include "basis/coefficients.h"

namespace quaystone {

namespace {

const MatrixView* viewOf(const SlaveInstance* instance, int index) {
    return &instance->views[index];
}

double parameter(const SlaveInstance* instance, std::uint32_t vr) {
    return instance->parameterBase[vr];
}

// Copies a 3x3 matrix into the block of a larger matrix whose top-left
// element is (rowOffset, columnOffset), bit for bit.
void copyIntoBlock(const MatrixView* target, std::int32_t rowOffset, std::int32_t columnOffset,
                   const MatrixView* block) {
    for (std::int32_t r = 0; r < 3; ++r) {
        for (std::int32_t c = 0; c < 3; ++c) {
            target->data[(rowOffset + r) * target->columns + (columnOffset + c)] =
                block->data[r * block->columns + c];
        }
    }
}

// All nine elements written: the three values on the diagonal, +0.0 elsewhere.
void writeDiagonal(const MatrixView* target, double d0, double d1, double d2) {
    for (std::int32_t k = 0; k < 9; ++k) {
        target->data[k] = 0.0;
    }
    target->data[0] = d0;
    target->data[4] = d1;
    target->data[8] = d2;
}

void buildWaveMatrices(SlaveInstance* instance) {
    const MatrixView* freqSquared = viewOf(instance, model::view::waveFreqSquared);
    const MatrixView* dampFreq = viewOf(instance, model::view::waveDampFreq);
    const MatrixView* system = viewOf(instance, model::view::waveSystem);
    const MatrixView* output = viewOf(instance, model::view::waveOutput);

    matFill(freqSquared, 0.0);
    for (std::uint32_t i = 0; i < 3; ++i) {
        const double w0 = parameter(instance, model::vr::waveFrequency + i);
        freqSquared->data[4 * i] = w0 * w0;
    }

    matFill(dampFreq, 0.0);
    for (std::uint32_t i = 0; i < 3; ++i) {
        const double lambda = parameter(instance, model::vr::waveDamping + i);
        const double w0 = parameter(instance, model::vr::waveFrequency + i);
        dampFreq->data[4 * i] = lambda * w0;
    }

    matFill(system, 0.0);
    const MatrixView* identityA = viewOf(instance, model::view::identityA);
    matIdentity(identityA);
    copyIntoBlock(system, 0, 3, identityA);

    const MatrixView* negFreqSquared = viewOf(instance, model::view::negFreqSquared);
    matNegate(negFreqSquared, freqSquared);
    copyIntoBlock(system, 3, 0, negFreqSquared);

    const MatrixView* negTwiceDampFreq = viewOf(instance, model::view::negTwiceDampFreq);
    matScale(negTwiceDampFreq, -2.0, dampFreq);
    copyIntoBlock(system, 3, 3, negTwiceDampFreq);

    matFill(output, 0.0);
    const MatrixView* identityC = viewOf(instance, model::view::identityC);
    matIdentity(identityC);
    copyIntoBlock(output, 0, 3, identityC);
}

void buildInitialEstimates(SlaveInstance* instance) {
    const double heading = viewOf(instance, model::view::initialPose)->data[2];

    const MatrixView* biasInitial = viewOf(instance, model::view::biasInitial);
    biasInitial->data[0] = 0.0;
    biasInitial->data[1] = 0.0;
    // The product (not a literal zero) keeps the heading's sign and turns an
    // infinite or NaN heading into NaN.
    biasInitial->data[2] = heading * 0.0;

    const MatrixView* positionInitial = viewOf(instance, model::view::positionInitial);
    positionInitial->data[0] = 0.0;
    positionInitial->data[1] = 0.0;
    positionInitial->data[2] = heading;
}

void buildMassMatrices(SlaveInstance* instance) {
    const double surgeSway =
        parameter(instance, model::vr::massFactor) * parameter(instance, model::vr::mass);
    const MatrixView* massMatrix = viewOf(instance, model::view::massMatrix);
    writeDiagonal(massMatrix, surgeSway, surgeSway, parameter(instance, model::vr::yawInertia));
    // A singular mass matrix leaves massInverse as it was; the determinant
    // needs no check here.
    matInverse(viewOf(instance, model::view::massInverse), massMatrix, instance->workspace);

    const MatrixView* biasTimeInverse = viewOf(instance, model::view::biasTimeInverse);
    matFill(biasTimeInverse, 0.0);
    for (std::uint32_t i = 0; i < 3; ++i) {
        biasTimeInverse->data[4 * i] = 1.0 / parameter(instance, model::vr::biasTimeConstant + i);
    }
}

void buildWaveGain(SlaveInstance* instance) {
    double* k1Upper = &instance->reals[model::vr::k1Upper];
    double* k1Lower = &instance->reals[model::vr::k1Lower];
    for (std::uint32_t i = 0; i < 3; ++i) {
        const double w0 = parameter(instance, model::vr::waveFrequency + i);
        const double lambda = parameter(instance, model::vr::waveDamping + i);
        const double notch = parameter(instance, model::vr::notchDamping + i);
        const double cutoff = parameter(instance, model::vr::cutoffFrequency + i);
        k1Upper[i] = (((notch - lambda) * -2.0) * cutoff) / w0;
    }
    for (std::uint32_t i = 0; i < 3; ++i) {
        const double w0 = parameter(instance, model::vr::waveFrequency + i);
        const double lambda = parameter(instance, model::vr::waveDamping + i);
        const double notch = parameter(instance, model::vr::notchDamping + i);
        k1Lower[i] = (notch - lambda) * (w0 + w0);
    }

    const MatrixView* gainK1 = viewOf(instance, model::view::gainK1);
    matFill(gainK1, 0.0);
    const MatrixView* upperDiag = viewOf(instance, model::view::k1UpperDiag);
    writeDiagonal(upperDiag, k1Upper[0], k1Upper[1], k1Upper[2]);
    copyIntoBlock(gainK1, 0, 0, upperDiag);
    const MatrixView* lowerDiag = viewOf(instance, model::view::k1LowerDiag);
    writeDiagonal(lowerDiag, k1Lower[0], k1Lower[1], k1Lower[2]);
    copyIntoBlock(gainK1, 3, 0, lowerDiag);
}

void buildInjectionGains(SlaveInstance* instance) {
    const MatrixView* biasGainDiag = viewOf(instance, model::view::biasGainDiag);
    writeDiagonal(biasGainDiag, parameter(instance, model::vr::biasGain),
                  parameter(instance, model::vr::biasGain + 1),
                  parameter(instance, model::vr::biasGain + 2));
    matScale(viewOf(instance, model::view::gainK3), 10000.0, biasGainDiag);

    const MatrixView* velocityGainDiag = viewOf(instance, model::view::velocityGainDiag);
    writeDiagonal(velocityGainDiag, parameter(instance, model::vr::velocityGain),
                  parameter(instance, model::vr::velocityGain + 1),
                  parameter(instance, model::vr::velocityGain + 2));
    matScale(viewOf(instance, model::view::gainK4), 10000.0, velocityGainDiag);
}

// State k starts from initial value k; both blocks hold the four vectors in
// the same order.
void restartStates(SlaveInstance* instance) {
    for (int k = 0; k < model::stateCount; ++k) {
        instance->stateBase[k] = instance->initialValueBase[k];
    }
}

}  // namespace

void modelInitialEquations(SlaveInstance* instance) {
    buildWaveMatrices(instance);
    writeDiagonal(viewOf(instance, model::view::dampingMatrix), surgeLinearDamping,
                  swayLinearDamping, yawLinearDamping);
    buildInitialEstimates(instance);
    buildMassMatrices(instance);
    buildWaveGain(instance);
    buildInjectionGains(instance);
    restartStates(instance);
}

}  // namespace quaystone
