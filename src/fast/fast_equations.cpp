/*
 * Backs the straight-line equations with a check and two loaders for the frame they read. A list
 * built at compile time names the matrix entries the equations skip, and fastStructureIntact tests
 * them in the record. Once that passes, fastFrameMatrices copies the remaining entries, which stay
 * valid until the cache is invalidated, while fastFrameInputs runs on each call that takes a
 * sub-step.
 */
#include "fast/fast_equations.h"

#include "matrix/matrix.h"
#include "trig/trig.h"

namespace quaystone {

namespace {

namespace vr = model::vr;

// Value references of every matrix entry the fast equations treat as zero.
struct ZeroEntries {
    std::uint16_t index[84];
    int count;
};

constexpr ZeroEntries zeroEntries() {
    ZeroEntries z{};
    auto add = [&z](std::uint32_t at) { z.index[z.count++] = static_cast<std::uint16_t>(at); };
    for (int r = 0; r < 6; ++r) {
        for (int c = 0; c < 6; ++c) {
            // Row 1 keeps column 4; row 4 keeps columns 1 and 4.
            bool kept = (r < 3) ? (c == r + 3) : (c == r - 3 || c == r);
            if (!kept) add(vr::waveSystem + r * 6 + c);
        }
    }
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 6; ++c) {
            if (c != r + 3) add(vr::waveOutput + r * 6 + c);
        }
    }
    const std::uint32_t diagonal[] = {vr::dampingMatrix, vr::massInverse, vr::biasTimeInverse,
                                      vr::gainK3, vr::gainK4};
    for (std::uint32_t first : diagonal) {
        for (int k = 0; k < 9; ++k) {
            // In a row-major 3x3 matrix the diagonal sits at 0, 4 and 8, the multiples of 4.
            if (k % 4 != 0) add(first + k);
        }
    }
    for (int r = 0; r < 6; ++r) {
        for (int c = 0; c < 3; ++c) {
            if (c != r % 3) add(vr::gainK1 + r * 3 + c);
        }
    }
    return z;
}

constexpr ZeroEntries skipped = zeroEntries();
// 27 from waveSystem, 15 from waveOutput, 30 from the five 3x3 matrices and 12 from gainK1.
// Changing what the equations skip means changing the loops above and this total together.
static_assert(skipped.count == 84, "every skipped entry is listed");

// Elements (0, 0), (1, 1) and (2, 2) of a 3x3 matrix.
FastVector diagonalOf(const double* m) {
    return fastVector(realPair(m[0], m[4]), m[8]);
}

}  // namespace

bool fastStructureIntact(const double* reals) {
    std::uint64_t any = 0;
    for (int k = 0; k < skipped.count; ++k) {
        // ORing the raw bits needs no branch per entry, and a NaN or a denormal leaves a bit set
        // just as an ordinary non-zero value does.
        any |= static_cast<std::uint64_t>(realToBits(reals[skipped.index[k]]));
    }
    return (any << 1) == 0;  // only sign bits set: every entry is +0.0 or -0.0
}

void fastFrameMatrices(FastFrame* f, const double* reals) {
    const double* system = reals + vr::waveSystem;
    // Offsets are row * 6 + column, so 6 + 4 is entry (1, 4).
    f->waveUpper = fastVector(realPair(system[3], system[6 + 4]), system[12 + 5]);
    f->waveLowerLeft = fastVector(realPair(system[18], system[24 + 1]), system[30 + 2]);
    f->waveLowerRight = fastVector(realPair(system[18 + 3], system[24 + 4]), system[30 + 5]);
    const double* output = reals + vr::waveOutput;
    f->waveOut = fastVector(realPair(output[3], output[6 + 4]), output[12 + 5]);
    f->damping = diagonalOf(reals + vr::dampingMatrix);
    f->massInverse = diagonalOf(reals + vr::massInverse);
    f->biasTimeInverse = diagonalOf(reals + vr::biasTimeInverse);
    const double* k1 = reals + vr::gainK1;
    f->k1Upper = fastVector(realPair(k1[0], k1[3 + 1]), k1[6 + 2]);
    f->k1Lower = fastVector(realPair(k1[9], k1[12 + 1]), k1[15 + 2]);
    f->k3 = diagonalOf(reals + vr::gainK3);
    f->k4 = diagonalOf(reals + vr::gainK4);
}

void fastFrameInputs(FastFrame* f, const double* reals) {
    f->force = vectorAt(reals + vr::controlForce);
    f->measurement = vectorAt(reals + vr::measuredPosition);
    const double psi = f->measurement.third;
    std::uint64_t psiBits;
    std::memcpy(&psiBits, &psi, sizeof psiBits);  // realToBits is a call; this is a move
    // Comparing bits rather than values treats +0.0 and -0.0 as different headings and lets an
    // identical NaN match.
    if (psiBits != f->heading.headingBits) {
        realSinCos(psi, &f->heading.sine, &f->heading.cosine);
        f->heading.headingBits = psiBits;
        // The lane coefficients derive from the sine and cosine, so they must be rebuilt after
        // both are stored.
        fastFrameTurn(f);
    }
}

}  // namespace quaystone
