// Products, LU factorisation with partial pivoting, inverse, solves, divisions
// and powers. Expected bit patterns of inexact results come from evaluating
// the factorisation's steps by hand in IEEE double, one rounding per
// operation; a different elimination order, pivot rule or product order
// changes at least one of their bits.
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "bit_support.h"
#include "matrix/matrix.h"

namespace {

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

// Bit patterns carry inexact expectations because the comparisons are exact to the last bit, and a
// pattern states the intended double without any decimal rounding.
std::vector<double> fromBitList(std::vector<std::uint64_t> bits) {
    std::vector<double> values;
    for (std::uint64_t b : bits) {
        values.push_back(fromBits(b));
    }
    return values;
}

// A workspace of exactly the documented size, so that the sanitizer build
// catches any reach beyond it.
std::vector<double> workspace(std::size_t n) {
    return sentinels(n);
}

// Doubles needed for an n x n inverse: 14 for n = 2 and 27 for n = 3. The division and negative
// power tests hand over n * n more than this.
std::size_t inverseWorkspace(std::size_t n) {
    return 2 * n * n + 3 * n;
}

// ---- product

TEST(Multiply, RunningSumStartsAtPositiveZeroAndAddsInOrder) {
    // Row [1, 1e16, 1, -1e16] times a column of ones: the ascending running sum
    // loses both ones (0), any other order keeps one. -0 * 1 terms sum to +0.
    Block left({1.0, 1e16, 1.0, -1e16, -0.0, -0.0, -0.0, -0.0});
    // Doubles are 2 apart at 1e16, so 1e16 + 1 lies halfway between two of them and rounds to the
    // even one, 1e16 again. That is how each 1 gets lost in the running sum.
    Block right({1, 1, 1, 1});
    // One element more than the 2 x 1 target needs. The trailing sentinel must survive, which
    // shows that the product stops at the target's last element.
    Block target(sentinels(3));
    const MatrixView l = left.view(2, 4), r = right.view(4, 1), t = target.view(2, 1);
    matMultiply(&t, &l, &r);
    EXPECT_EQ(hex({0.0, 0.0, sentinel()}), hex(target.data));
}

// The inner length has to come from the right operand's rows and the result's size from the
// target. First product, row 0: 1 * 1 + 2 * -1 + 3 * 2 = 5.
TEST(Multiply, ShapesComeFromTargetAndRight) {
    Block a({1, 2, 3, 4, 5, 6, 7, 8, 9}), x({1, -1, 2}), y(sentinels(4));
    const MatrixView va = a.view(3, 3), vx = x.view(3, 1), vy = y.view(3, 1);
    matMultiply(&vy, &va, &vx);
    EXPECT_EQ(hex({5, 11, 17, sentinel()}), hex(y.data));

    // 2 x 3 times 3 x 2, each operand strided by its own columns.
    Block l({1, 2, 3, 4, 5, 6}), r({7, 8, 9, 10, 11, 12}), t(sentinels(5));
    const MatrixView vl = l.view(2, 3), vr = r.view(3, 2), vt = t.view(2, 2);
    matMultiply(&vt, &vl, &vr);
    EXPECT_EQ(hex({58, 64, 139, 154, sentinel()}), hex(t.data));

    // No inner terms: every target element is +0.0.
    Block z(sentinels(5));
    // A 0 x 2 view over storage that does hold numbers: only the row count may decide that there
    // is nothing to sum. The target must still be written, since leftover sentinels would fail the
    // comparison.
    const MatrixView none = r.view(0, 2), vz = z.view(2, 2);
    matMultiply(&vz, &vl, &none);
    EXPECT_EQ(hex({0, 0, 0, 0, sentinel()}), hex(z.data));
}

// ---- pivot and factorisation

TEST(Pivot, StrictlyGreaterMagnitudeWins) {
    // The expected permutation serves twice: it is compared with the permutation vector, and it
    // gives the row order from which the expected matrix is rebuilt.
    struct Case {
        const char* name;
        std::vector<double> column;  // column k of an n x n matrix
        std::int32_t k;
        std::int32_t result;
        std::vector<double> permutation;
    } cases[] = {
        {"larger below swaps", {1, -3, 2}, 0, -1, {1, 0, 2}},
        {"tie keeps the earlier row", {1, -3, 3}, 0, -1, {1, 0, 2}},
        {"tie with row k stays", {-2, 2}, 0, 1, {0, 1}},
        {"NaN is never chosen", {1, nan, 2}, 0, -1, {2, 1, 0}},
        {"NaN at row k is passed over", {nan, 1}, 0, -1, {1, 0}},
        {"zeros keep row k", {0, -0.0, 0}, 0, 1, {0, 1, 2}},
        {"scan starts at k", {9, 1, 2}, 1, -1, {0, 2, 1}},
        {"k at the last row", {1, 2}, 1, 1, {0, 1}},
        {"k beyond the matrix", {1, 2}, 2, 1, {0, 1}},
        {"negative k", {1, 2}, -1, 1, {0, 1}},
    };
    // The case with NaN at row k rules out a scan that simply starts from that entry's magnitude:
    // 1 > NaN is false, so row k would stay, while the expected result is a swap.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto n = static_cast<std::int32_t>(c.column.size());
        // The other columns tag their rows, so a swap must move whole rows.
        auto element = [&](std::size_t row, std::int32_t j) {
            // Row 2, column 1 gets 201 unless column 1 is the pivot column. When k is negative or
            // beyond the matrix no column matches it, so the matrix holds tags only and must come
            // back unchanged.
            return j == c.k ? c.column[row] : 100.0 * static_cast<double>(row) + j;
        };
        std::vector<double> storage;
        for (std::int32_t i = 0; i < n; ++i) {
            for (std::int32_t j = 0; j < n; ++j) {
                storage.push_back(element(static_cast<std::size_t>(i), j));
            }
        }
        Block lu(storage), permutation(sentinels(static_cast<std::size_t>(n)));
        const MatrixView vl = lu.view(n, n), vp = permutation.view(n, 1);
        matPermutationInit(&vp);
        // The return value is the factor a step contributes to the determinant's sign: -1 when two
        // rows changed places, 1 when none did. The permutation entries must be swapped along with
        // the rows.
        EXPECT_EQ(c.result, matPivot(&vl, &vp, c.k));
        EXPECT_EQ(hex(c.permutation), hex(permutation.data));
        std::vector<double> expected;
        // Entry i of the permutation names the original row that now stands at row i. For {1, 0,
        // 2} the expected matrix is therefore original rows 1, 0 and 2, in that order.
        for (double p : c.permutation) {
            for (std::int32_t j = 0; j < n; ++j) {
                expected.push_back(element(static_cast<std::size_t>(p), j));
            }
        }
        EXPECT_EQ(hex(expected), hex(lu.data));
    }
}

// L with its diagonal lies on and below the diagonal of the result, U without its unit diagonal
// above it. Step 0 brings up the row starting with 7 and stores 8/7 and 10/7 in U. Step 1 compares
// 5 - 4 * 8/7 = 0.43 with 2 - 8/7 = 0.86 and swaps again. The last pivot is about -0.5, and the
// two sign changes cancel: 7 * 0.857 * -0.5 = -3.
TEST(LuFactor, CroutFactorsInPlaceWithTheRowOrder) {
    // [[1, 2, 3], [4, 5, 6], [7, 8, 10]] swaps rows at steps 0 and 1.
    Block lu({1, 2, 3, 4, 5, 6, 7, 8, 10}), permutation(sentinels(3));
    const MatrixView vl = lu.view(3, 3), vp = permutation.view(3, 1);
    matPermutationInit(&vp);
    const double det = matLuFactor(&vl, &vp);
    EXPECT_EQ(UINT64_C(0xc008000000000008), bitsOf(det));  // -3 with rounding
    EXPECT_EQ(hex({2, 0, 1}), hex(permutation.data));
    EXPECT_EQ(hexOf({0x401c000000000000u, 0x3ff2492492492492u, 0x3ff6db6db6db6db7u,
                     0x3ff0000000000000u, 0x3feb6db6db6db6dcu, 0x3ffd555555555555u,
                     0x4010000000000000u, 0x3fdb6db6db6db6e0u, 0xbfe0000000000005u}),
              hex(lu.data));
}

// The product over no pivots is 1. One view can stand for both the matrix and the permutation
// because neither has an element to read or write, and the sentinel confirms that.
TEST(LuFactor, EmptyMatrixHasDeterminantOne) {
    Block nothing(sentinels(1));
    const MatrixView v = nothing.view(0, 0);
    EXPECT_EQ(bitsOf(1.0), bitsOf(matLuFactor(&v, &v)));
    EXPECT_EQ(hex(sentinels(1)), hex(nothing.data));
}

TEST(LuFactor, StopsWhenTheRunningProductUnderflowsAfterTheSwap) {
    // Step 1 swaps rows 1 and 2 and its pivot takes the product below the
    // smallest subnormal (-0.0): the result is +0.0, the swap stands, and row 1
    // is neither scaled nor used to eliminate.
    Block lu({1e-200, 0, 0, 0, 1e-160, 3, 0, 1e-150, 5}), permutation(sentinels(3));
    const MatrixView vl = lu.view(3, 3), vp = permutation.view(3, 1);
    matPermutationInit(&vp);
    EXPECT_EQ(bitsOf(0.0), bitsOf(matLuFactor(&vl, &vp)));
    EXPECT_EQ(hex({0, 2, 1}), hex(permutation.data));
    // The product 1e-200 * 1e-150 would be 1e-350, while the smallest subnormal is about 4.9e-324,
    // so it rounds to zero. The 5 in row 1 was not divided by its pivot 1e-150, and the 3 in row 2
    // is unchanged.
    EXPECT_EQ(hex({1e-200, 0, 0, 0, 1e-150, 5, 0, 1e-160, 3}), hex(lu.data));
}

// The pivot 1 stays in place, as NaN never compares greater, which makes NaN the multiplier of row
// 1. Element 3 must become 3 - NaN * 2 = NaN; skipping the row would leave 3 there and yield an
// ordinary determinant of 3.
TEST(LuFactor, NaNMultiplierIsEliminatedNotSkipped) {
    Block lu({1, 2, nan, 3}), permutation(sentinels(2));
    const MatrixView vl = lu.view(2, 2), vp = permutation.view(2, 1);
    matPermutationInit(&vp);
    EXPECT_TRUE(std::isnan(matLuFactor(&vl, &vp)));
    EXPECT_TRUE(std::isnan(lu.data[3]));
    EXPECT_EQ(hex({0, 1}), hex(permutation.data));
}

TEST(LuFactor, NonSquareMatricesAreSingularAndUntouched) {
    // Equal sides are not enough: -2 x -2 is refused for its negative order. 0 x 1 has no elements
    // either, yet it returns 0 and not the 1 of an empty square matrix.
    const std::int32_t shapes[][2] = {{2, 3}, {3, 2}, {-2, -2}, {0, 1}};
    for (const auto& shape : shapes) {
        SCOPED_TRACE(testing::Message() << shape[0] << " x " << shape[1]);
        Block lu({4, 1, 2, 3, 5, 6}), permutation(sentinels(3));
        const MatrixView vl = lu.view(shape[0], shape[1]), vp = permutation.view(3, 1);
        EXPECT_EQ(bitsOf(0.0), bitsOf(matLuFactor(&vl, &vp)));
        EXPECT_EQ(hex({4, 1, 2, 3, 5, 6}), hex(lu.data));
        EXPECT_EQ(hex(sentinels(3)), hex(permutation.data));
        Block vector({1, 2, 3});
        const MatrixView vv = vector.view(3, 1);
        // The substitution checks the shape itself and does not rely on the factorisation having
        // refused the matrix before.
        matLuSubstitute(&vl, &vv);
        EXPECT_EQ(hex({1, 2, 3}), hex(vector.data));
    }
}

// ---- permutation and substitution

TEST(Permutation, InitCoversEitherOrientationAndPermuteReorders) {
    Block p(sentinels(5));
    const MatrixView row = p.view(1, 4);
    matPermutationInit(&row);
    EXPECT_EQ(hex({0, 1, 2, 3, sentinel()}), hex(p.data));
    const MatrixView column = p.view(4, 1);
    // Overwrites the indices left by the row view. Without this the second check would pass even
    // if initialising a column wrote nothing.
    matFill(&column, -1.0);
    matPermutationInit(&column);
    EXPECT_EQ(hex({0, 1, 2, 3, sentinel()}), hex(p.data));

    // Element i of the result is the old element named by entry i: entry 0 is 2, so 30 comes
    // first, then 10, then old element 1, which is 20. The vector is a row and the order a column,
    // so their orientations need not agree.
    Block order({2, 0, 1.9}), vector({10, 20, 30}), scratch(sentinels(3));
    const MatrixView vo = order.view(3, 1), vv = vector.view(1, 3);
    matPermute(&vv, &vo, scratch.data.data());  // 1.9 truncates to 1
    EXPECT_EQ(hex({30, 10, 20}), hex(vector.data));
}

TEST(Permutation, EntriesThatNameNoElementLeaveTheVector) {
    // 3 is the first index past a vector of three and -1 lies below it. NaN and 1e300 have no
    // integer value, and converting such a double is undefined in C++, so the range has to be
    // tested on the double before any cast.
    for (double bad : {3.0, -1.0, nan, 1e300}) {
        SCOPED_TRACE(bad);
        // The bad entry follows a usable one, so the vector stays whole only if nothing is written
        // to it before every entry has been accepted.
        Block order({2, bad, 0}), vector({10, 20, 30}), scratch(sentinels(3));
        const MatrixView vo = order.view(3, 1), vv = vector.view(3, 1);
        matPermute(&vv, &vo, scratch.data.data());
        EXPECT_EQ(hex({10, 20, 30}), hex(vector.data));
    }
}

TEST(Substitute, ForwardWithLThenBackWithUnitU) {
    // L = [[2, .], [1, 4]], U = [[1, 3], [., 1]]: forward (6, 11) -> (3, 2),
    // back -> (3 - 3 * 2, 2) = (-3, 2).
    Block lu({2, 3, 1, 4}), vector({6, 11});
    const MatrixView vl = lu.view(2, 2), vv = vector.view(2, 1);
    // The sweeps cannot trade places, because L U x = v is solved for U x first. Forward: 6 / 2 =
    // 3, then (11 - 1 * 3) / 4 = 2. The 3 in the upper corner belongs to U and takes no part in
    // that sweep.
    matLuSubstitute(&vl, &vv);
    EXPECT_EQ(hex({-3, 2}), hex(vector.data));
}

TEST(Substitute, ZeroDiagonalStopsTheWholeOperation) {
    // v[0] is replaced, the zero at L(1, 1) stops before v[1] and before the
    // back substitution.
    Block lu({2, 3, 1, 0}), vector({6, 11});
    const MatrixView vl = lu.view(2, 2), vv = vector.view(2, 1);
    matLuSubstitute(&vl, &vv);
    // 6 / 2 = 3 is already stored when the zero is met, so the vector is then neither the input
    // nor a solution. The inverse and the solves have to rule out a zero determinant before they
    // substitute.
    EXPECT_EQ(hex({3, 11}), hex(vector.data));
}

// ---- inverse

TEST(Inverse, RegularMatricesWithTheirDeterminants) {
    // Determinants are given as bits because the sign depends on the swaps. For {1, 2, 3, 4} the
    // pivots after one swap are 3 and 2 - 4/3 = 2/3, which gives -2. For {1, 2, -1, 3} the tie
    // leaves the rows alone and 1 * (3 + 2) = 5.
    struct Case {
        const char* name;
        std::int32_t n;
        std::vector<double> source;
        std::uint64_t det;
        std::vector<double> inverse;
    } cases[] = {
        {"diagonal", 2, {2, 0, 0, 4}, 0x4020000000000000u, {0.5, 0, 0, 0.25}},
        {"exchange swaps at step 0", 2, {0, 1, 1, 0}, 0xbff0000000000000u, {0, 1, 1, 0}},
        {"|3| > |1| swaps", 2, {1, 2, 3, 4}, 0xc000000000000000u,
         fromBitList({0xbffffffffffffffeu, 0x3feffffffffffffeu, 0x3ff7ffffffffffffu,
                      0xbfdfffffffffffffu})},
        {"tie keeps row 0", 2, {1, 2, -1, 3}, 0x4014000000000000u,
         fromBitList({0x3fe3333333333333u, 0xbfd999999999999au, 0x3fc999999999999au,
                      0x3fc999999999999au})},
        {"two swaps", 3, {1, 2, 3, 4, 5, 6, 7, 8, 10}, 0xc008000000000008u,
         fromBitList({0xbfe5555555555559u, 0xbff555555555554cu, 0x3feffffffffffff6u,
                      0xbfe555555555554cu, 0x400d55555555554cu, 0xbffffffffffffff6u,
                      0x3feffffffffffffau, 0xbffffffffffffff6u, 0x3feffffffffffff5u})},
        {"1 x 1", 1, {-4}, 0xc010000000000000u, {-0.25}},
        // Inexact throughout: a different term order in either substitution
        // sweep changes bits of the result.
        {"four rows, inexact", 4, {-2.0, 1.1, 2.5, 0.9, 2.5, 3.0, -0.4, 0.9, 3.0, 2.5, 3.0, 0.7, -0.4, -2.0, 0.1, 1.1}, 0xc05177886594af50u,
         fromBitList({0xbfcf19496dd44f76u, 0xbf918b26929f4064u, 0x3fc9403c9249e4adu,
                      0x3fb656fe9786ac28u, 0x3fc3e3f0c90b02cau, 0x3fc9c226594f68a8u,
                      0xbfb84eb38500cb45u, 0xbfcd9d6571c9ba23u, 0x3fb1d36074cafb67u,
                      0xbfceaa2237feb994u, 0x3fcf383daa3031e7u, 0xbf908fc42c503055u,
                      0x3fc80ba2578f0b49u, 0x3fd8696f2d7eb1bdu, 0xbfbf81dfbda5eb95u,
                      0x3fe0b12ebeed9072u})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The extra element behind the n x n target keeps its sentinel. It is appended to the
        // expected values below, so one comparison covers both the inverse and the boundary.
        Block source(c.source), target(sentinels(c.source.size() + 1));
        std::vector<double> work = workspace(inverseWorkspace(static_cast<std::size_t>(c.n)));
        const MatrixView vs = source.view(c.n, c.n), vt = target.view(c.n, c.n);
        EXPECT_EQ(c.det, bitsOf(matInverse(&vt, &vs, work.data())));
        std::vector<double> expected = c.inverse;
        expected.push_back(sentinel());
        EXPECT_EQ(hex(expected), hex(target.data));
        EXPECT_EQ(hex(c.source), hex(source.data));

        // In place: the source is copied before the target is written.
        const double det = matInverse(&vs, &vs, work.data());
        // The workspace is not refilled between the two calls, so identical bits also show that
        // the result does not depend on what the workspace held before.
        EXPECT_EQ(c.det, bitsOf(det));
        EXPECT_EQ(hex(c.inverse), hex(source.data));
    }
}

TEST(Inverse, SingularMatricesReturnPositiveZeroAndLeaveTheTarget) {
    // A matrix counts as singular when the running product reaches zero, not when its rows are
    // dependent: diag(1e-200, 1e-200) is regular, but its determinant of 1e-400 rounds to zero.
    // For {1, 1, -2, -2} the swap gives -1 * -2 = 2, and the second pivot, 1 - 1 * 1, is 0.
    struct Case {
        const char* name;
        std::int32_t n;
        std::vector<double> source;
    } cases[] = {
        {"dependent rows", 2, {1, 2, 2, 4}},
        {"underflowing determinant of a regular matrix", 2, {1e-200, 0, 0, 1e-200}},
        {"negative zero pivot", 2, {-0.0, 1, 0, 1}},  // running product -0.0
        {"zero after a swap", 2, {1, 1, -2, -2}},     // -1 * -2, then 0
        {"zero column at the last step", 3, {1, 2, 0, 3, 4, 0, 5, 6, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Block source(c.source), target(sentinels(c.source.size()));
        std::vector<double> work = workspace(inverseWorkspace(static_cast<std::size_t>(c.n)));
        const MatrixView vs = source.view(c.n, c.n), vt = target.view(c.n, c.n);
        // The bits are compared because -0.0 == 0.0 holds: an ordinary comparison would accept the
        // negative zero that the third case produces on the way.
        EXPECT_EQ(bitsOf(0.0), bitsOf(matInverse(&vt, &vs, work.data())));
        // The determinant has to be complete before the first write to the target, so a caller
        // keeps its earlier contents when the result is zero.
        EXPECT_EQ(hex(sentinels(c.source.size())), hex(target.data));
        EXPECT_EQ(hex(c.source), hex(source.data));
    }
}

TEST(Inverse, EmptyNaNAndNonSquareSources) {
    // An empty inverse needs no workspace: its 0 x 1 permutation has no entry.
    std::vector<double> none;
    Block empty(sentinels(1));
    const MatrixView ve = empty.view(0, 0);
    // The workspace pointer comes from an empty vector and may be null, so it must not be
    // dereferenced here. The determinant is the empty product, 1.
    EXPECT_EQ(bitsOf(1.0), bitsOf(matInverse(&ve, &ve, none.data())));
    EXPECT_EQ(hex(sentinels(1)), hex(empty.data));

    // A NaN does not count as singular: the inverse is written, NaN throughout.
    Block source({1, 2, nan, 3}), target(sentinels(4));
    std::vector<double> work = workspace(inverseWorkspace(2));
    const MatrixView vs = source.view(2, 2), vt = target.view(2, 2);
    // NaN == 0 is false, so a test for a zero determinant lets this matrix through and the
    // substitution carries the NaN into each element.
    EXPECT_TRUE(std::isnan(matInverse(&vt, &vs, work.data())));
    for (double element : target.data) {
        EXPECT_TRUE(std::isnan(element));
        // If the sentinel is itself a NaN, isnan alone could not tell a written element from an
        // untouched one, so the bits must differ from it as well.
        EXPECT_NE(bitsOf(sentinel()), bitsOf(element));
    }

    // Non-square: singular, and neither the target nor the workspace is used.
    Block wide({1, 2, 3, 4, 5, 6}), wideTarget(sentinels(6));
    // Far less than the 14 doubles that even a 2 x 2 inverse takes, so the shape has to be
    // rejected before the workspace is touched.
    std::vector<double> small = workspace(2);
    for (const auto& shape : {std::pair<int, int>{2, 3}, {3, 2}, {-1, -1}}) {
        const MatrixView vw = wide.view(shape.first, shape.second);
        const MatrixView vwt = wideTarget.view(shape.second, shape.first);
        EXPECT_EQ(bitsOf(0.0), bitsOf(matInverse(&vwt, &vw, small.data())));
        EXPECT_EQ(hex(sentinels(6)), hex(wideTarget.data));
        EXPECT_EQ(hex(sentinels(2)), hex(small));
    }
}

// ---- solves

TEST(Solve, InPlaceSolutionAndDeterminant) {
    // In the case with two swaps the exact solution is (-1/3, 2/3, 0). The recorded last element
    // is about 1.1e-16 instead of 0, the rounding left over by this particular order of
    // operations.
    struct Case {
        const char* name;
        std::int32_t n;
        std::vector<double> a, b;
        std::uint64_t det;
        std::vector<double> x;
    } cases[] = {
        {"diagonal", 2, {2, 0, 0, 4}, {2, 4}, 0x4020000000000000u, {1, 1}},
        {"two swaps", 3, {1, 2, 3, 4, 5, 6, 7, 8, 10}, {1, 2, 3}, 0xc008000000000008u,
         fromBitList({0xbfd5555555555552u, 0x3fe5555555555553u, 0x3c9ffffffffffff6u})},
        {"four rows, inexact", 4, {-2.0, 1.1, 2.5, 0.9, 2.5, 3.0, -0.4, 0.9, 3.0, 2.5, 3.0, 0.7, -0.4, -2.0, 0.1, 1.1}, {3.0, -2.0, 0.6, 0.3},
         0xc05177886594af50u,
         fromBitList({0xbfe19a2ba0c8586bu, 0xbfb00b6a0fdb7b83u, 0x3fea8b6be41b8ee6u,
                      0xbfbddd8e395e49bcu})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool asRow : {false, true}) {
            // Built anew for each orientation, because the solution replaces b and a second solve
            // on the same block would start from x. The bits must be equal for 1 x n and n x 1.
            Block a(c.a), b(c.b);
            // A solve gets by with 2 * n doubles, 6 for n = 3, where the inverse takes 27.
            std::vector<double> work = workspace(2 * static_cast<std::size_t>(c.n));
            const MatrixView va = a.view(c.n, c.n);
            const MatrixView vb = asRow ? b.view(1, c.n) : b.view(c.n, 1);
            EXPECT_EQ(c.det, bitsOf(matSolveInPlace(&va, &vb, work.data())));
            EXPECT_EQ(hex(c.x), hex(b.data));
        }
        // The copying form leaves both sources as they were.
        Block a(c.a), aWork(sentinels(c.a.size())), x(sentinels(c.b.size())), b(c.b);
        std::vector<double> work = workspace(2 * static_cast<std::size_t>(c.n));
        const MatrixView va = a.view(c.n, c.n), vw = aWork.view(c.n, c.n);
        const MatrixView vx = x.view(c.n, 1), vb = b.view(c.n, 1);
        // The factors go to a matrix of the caller's and the solution to x, so a and b can be
        // compared with their starting values afterwards.
        EXPECT_EQ(c.det, bitsOf(matSolve(&va, &vw, &vx, &vb, work.data())));
        EXPECT_EQ(hex(c.x), hex(x.data));
        EXPECT_EQ(hex(c.a), hex(a.data));
        EXPECT_EQ(hex(c.b), hex(b.data));
    }
}

TEST(Solve, EmptySystemNeedsNoWorkspace) {
    // The 0 x 1 permutation and right-hand side have no element to write.
    std::vector<double> none;
    Block a(sentinels(1)), b(sentinels(1));
    const MatrixView va = a.view(0, 0), vb = b.view(0, 1);
    EXPECT_EQ(bitsOf(1.0), bitsOf(matSolveInPlace(&va, &vb, none.data())));
    EXPECT_EQ(hex(sentinels(1)), hex(b.data));
}

TEST(Solve, SingularOrNonSquareLeavesTheRightHandSide) {
    Block a({1, 2, 2, 4}), b({5, 6});
    std::vector<double> work = workspace(4);
    const MatrixView va = a.view(2, 2), vb = b.view(2, 1);
    EXPECT_EQ(bitsOf(0.0), bitsOf(matSolveInPlace(&va, &vb, work.data())));
    // The right-hand side must not be reordered until the determinant is known to be nonzero;
    // otherwise a singular matrix would return it with its elements exchanged.
    EXPECT_EQ(hex({5, 6}), hex(b.data));

    Block wide({1, 2, 3, 4, 5, 6});
    std::vector<double> unused = workspace(4);
    const MatrixView vw = wide.view(2, 3);
    EXPECT_EQ(bitsOf(0.0), bitsOf(matSolveInPlace(&vw, &vb, unused.data())));
    EXPECT_EQ(hex({5, 6}), hex(b.data));
    // A refused shape leaves the matrix itself alone too. For the singular 2 x 2 matrix above,
    // only the right-hand side is checked.
    EXPECT_EQ(hex({1, 2, 3, 4, 5, 6}), hex(wide.data));
    EXPECT_EQ(hex(sentinels(4)), hex(unused));
}

// ---- divisions

TEST(Divisions, InverseOnTheRightSideOfEachForm) {
    // left = [[1, 2], [3, 4]] and divisor diag(2, 4) do not commute, so the
    // side the inverse stands on shows.
    Block left({1, 2, 3, 4}), divisor({2, 0, 0, 4});
    const MatrixView vl = left.view(2, 2), vd = divisor.view(2, 2);
    // 18 doubles, four more than inverseWorkspace(2), which is the size of one 2 x 2 inverse.
    std::vector<double> work = workspace(3 * 4 + 3 * 2);

    Block target(sentinels(5));
    const MatrixView vt = target.view(2, 2);
    // Multiplying by diag(0.5, 0.25) on the right scales columns: row 0 becomes 1 * 0.5 and 2 *
    // 0.25.
    matDivide(&vt, &vl, &vd, work.data());
    EXPECT_EQ(hex({0.5, 0.5, 1.5, 1, sentinel()}), hex(target.data));

    // The divisor now comes first among the operands and its inverse scales rows: row 1 becomes 3
    // * 0.25 and 4 * 0.25.
    matLeftDivide(&vt, &vd, &vl, work.data());
    EXPECT_EQ(hex({0.5, 1, 0.75, 1, sentinel()}), hex(target.data));

    // s times each inverse element: the zeros take the sign of s.
    matScalarDivide(&vt, -3.0, &vd, work.data());
    EXPECT_EQ(hex({-1.5, -0.0, -0.0, -0.75, sentinel()}), hex(target.data));
}

TEST(Divisions, SingularOrNonSquareDivisorLeavesTheTarget) {
    Block other({1, 2, 3, 4, 5, 6});
    Block singular({1, 2, 2, 4}), wide({1, 2, 3, 4, 5, 6});
    struct Divisor {
        const char* name;
        MatrixView view;
    } divisors[] = {{"singular", singular.view(2, 2)},
                    {"2 x 3", wide.view(2, 3)},
                    {"3 x 2", wide.view(3, 2)}};
    for (const Divisor& d : divisors) {
        SCOPED_TRACE(d.name);
        // Nine elements behind a 2 x 2 view, so a result written with the order of a 3 x 2 divisor
        // would still land inside the block and be noticed.
        Block target(sentinels(9));
        std::vector<double> work = workspace(3 * 9 + 3 * 3);
        const MatrixView vt = target.view(2, 2), vo = other.view(2, 2);
        matDivide(&vt, &vo, &d.view, work.data());
        EXPECT_EQ(hex(sentinels(9)), hex(target.data));
        matLeftDivide(&vt, &d.view, &vo, work.data());
        EXPECT_EQ(hex(sentinels(9)), hex(target.data));
        matScalarDivide(&vt, 2.0, &d.view, work.data());
        EXPECT_EQ(hex(sentinels(9)), hex(target.data));
    }
}

// ---- power

TEST(Power, ExponentRoundsToTheNearestWholeWithinATenth) {
    // [[1, 1], [0, 1]] to the power N is [[1, N], [0, 1]], exactly.
    struct Case {
        // The results match adding 0.1 to the magnitude, dropping the fraction and restoring the
        // sign: 2.95 gives 3.05 and so 3, 2.85 gives 2.95 and so 2, and -2.9 gives -3.
        double exponent;
        double upper;  // the (0, 1) element of the result
    } cases[] = {
        {0.0, 0},  {-0.0, 0},  {1.0, 1},  {2.95, 3},  {2.85, 2}, {0.9, 1},  {0.85, 0},
        {-0.5, 0}, {-1.0, -1}, {-2.0, -2}, {-2.9, -3}, {7.0, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exponent);
        Block source({1, 1, 0, 1}), target(sentinels(5));
        std::vector<double> work = workspace(3 * 4 + 3 * 2);
        const MatrixView vs = source.view(2, 2), vt = target.view(2, 2);
        matPower(&vt, &vs, c.exponent, work.data());
        EXPECT_EQ(hex({1, c.upper, 0, 1, sentinel()}), hex(target.data));
    }
}

TEST(Power, ProductsMultiplyTheSourceOntoTheRight) {
    // target * source and source * target round differently here: with the
    // source on the right the cube is not symmetric.
    Block source({0.1, 0.1, 0.1, 0.3}), target(sentinels(4));
    const MatrixView vs = source.view(2, 2), vt = target.view(2, 2);
    std::vector<double> work = workspace(4);  // n^2 is enough without inversion
    // Exactly, both off-diagonal elements are 0.014, but one is summed as 0.02 * 0.1 + 0.04 * 0.3
    // and the other as 0.04 * 0.1 + 0.1 * 0.1. Their last bits differ, and would trade places with
    // the source on the left.
    matPower(&vt, &vs, 3.0, work.data());
    EXPECT_EQ(hexOf({0x3f789374bc6a7efau, 0x3f8cac083126e979u, 0x3f8cac083126e97au,
                     0x3fa16872b020c49cu}),
              hex(target.data));

    std::vector<double> more = workspace(3 * 4 + 3 * 2);
    // The exact inverse of the cube is 4250, -1750, -1750 and 750. The recorded bits are off in
    // the last places because the cube being inverted is already rounded.
    matPower(&vt, &vs, -3.0, more.data());
    EXPECT_EQ(hexOf({0x40b09a000000000cu, 0xc09b580000000013u, 0xc09b580000000014u,
                     0x4087700000000010u}),
              hex(target.data));
}

// The positive power is formed first and inverted last. The square {5, 10, 10, 20} is singular
// too, and as a failed inversion leaves its target alone, that square is what remains.
TEST(Power, SingularNegativePowerKeepsThePositivePower) {
    Block source({1, 2, 2, 4}), target(sentinels(4));
    std::vector<double> work = workspace(3 * 4 + 3 * 2);
    const MatrixView vs = source.view(2, 2), vt = target.view(2, 2);
    matPower(&vt, &vs, -2.0, work.data());
    EXPECT_EQ(hex({5, 10, 10, 20}), hex(target.data));
}

TEST(Power, ExponentsWithoutA32BitCountGiveTheIdentity) {
    // 2147483647.95 is below 2^31 but rounds up to 2147483648, one more than a 32-bit count can
    // hold, so the limit applies to the rounded exponent and not to the one passed in.
    for (double exponent : {nan, -nan, inf, -inf, 2147483648.0, -1e300, 2147483647.95}) {
        SCOPED_TRACE(exponent);
        Block source({2, 1, 0, 3}), target(sentinels(4));
        std::vector<double> work = workspace(3 * 4 + 3 * 2);
        const MatrixView vs = source.view(2, 2), vt = target.view(2, 2);
        matPower(&vt, &vs, exponent, work.data());
        EXPECT_EQ(hex({1, 0, 0, 1}), hex(target.data));
    }
}

TEST(Power, MismatchedShapesWriteNothing) {
    Block source({1, 2, 3, 4, 5, 6});
    struct Case {
        const char* name;
        // In the first two cases the target matches the source, so only the source not being
        // square can stop the call. In the last two the source is fine and the target's shape must
        // stop it.
        std::int32_t sourceRows, sourceColumns, targetRows, targetColumns;
    } cases[] = {
        {"wide source", 2, 3, 2, 3},
        {"tall source", 3, 2, 3, 2},
        {"target of another order", 2, 2, 1, 1},
        {"target of another shape", 2, 2, 2, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Block target(sentinels(6));
        std::vector<double> work = workspace(3 * 9 + 3 * 3);
        const MatrixView vs = source.view(c.sourceRows, c.sourceColumns);
        const MatrixView vt = target.view(c.targetRows, c.targetColumns);
        // A negative exponent would involve both the products and the inversion, so neither stage
        // may write to the target for these shapes.
        matPower(&vt, &vs, -2.0, work.data());
        EXPECT_EQ(hex(sentinels(6)), hex(target.data));
    }
}

}  // namespace
