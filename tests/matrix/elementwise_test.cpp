// Element-wise, structural, reduction, element-access and scalar operations.
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "bit_support.h"
#include "matrix/matrix.h"

namespace {

using Op = void (*)(const MatrixView* target, const MatrixView* left, const MatrixView* right);

// One row per operation, all behind the same three-view signature so that the tests can loop over
// them; lambdas for unary and scalar operations ignore the views they do not need.
struct ElementwiseCase {
    const char* name;
    Op op;
    std::vector<double> expected;  // five elements
};

// Operands hold six doubles; the targets are five long, so the sixth element
// shows that an operand's own counts are never read.
const std::vector<double> left = {-0.0, +0.0, 1.5, -2.0, 0.1, 99.0};
// The first two pairs probe signed zeros: -0.0 + -0.0 stays -0.0, while +0.0 + -0.0 gives +0.0.
// The last pair, 0.1 and 0.2, probes rounding.
const std::vector<double> right = {-0.0, -0.0, 0.25, 3.0, 0.2, 99.0};
// At namespace scope the lambdas can use it without a capture, which they need in order to convert
// to the plain function pointer Op.
constexpr double s = 0.5;

// Expected values are written as literals, not computed by the same expressions, and are compared
// bit for bit. Operations that differ only in the side of the scalar get separate rows, because
// subtraction gives opposite signs: 1.5 - 0.5 is 1.0, but 0.5 - 1.5 is -1.0.
const ElementwiseCase elementwiseCases[] = {
    {"copy", [](auto t, auto a, auto) { matCopy(t, a); }, {-0.0, 0.0, 1.5, -2.0, 0.1}},
    {"add", [](auto t, auto a, auto b) { matAdd(t, a, b); },
     {-0.0, 0.0, 1.75, 1.0, 0.30000000000000004}},
    {"subtract", [](auto t, auto a, auto b) { matSubtract(t, a, b); },
     {0.0, 0.0, 1.25, -5.0, -0.1}},
    {"negate", [](auto t, auto a, auto) { matNegate(t, a); }, {0.0, -0.0, -1.5, 2.0, -0.1}},
    {"scale", [](auto t, auto a, auto) { matScale(t, s, a); }, {-0.0, 0.0, 0.75, -1.0, 0.05}},
    {"multiplyScalar", [](auto t, auto a, auto) { matMultiplyScalar(t, a, s); },
     {-0.0, 0.0, 0.75, -1.0, 0.05}},
    {"addScalar", [](auto t, auto a, auto) { matAddScalar(t, a, s); },
     {0.5, 0.5, 2.0, -1.5, 0.6}},
    {"scalarAdd", [](auto t, auto a, auto) { matScalarAdd(t, s, a); },
     {0.5, 0.5, 2.0, -1.5, 0.6}},
    {"subtractScalar", [](auto t, auto a, auto) { matSubtractScalar(t, a, s); },
     {-0.5, -0.5, 1.0, -2.5, -0.4}},
    {"scalarSubtract", [](auto t, auto a, auto) { matScalarSubtract(t, s, a); },
     {0.5, 0.5, -1.0, 2.5, 0.4}},
    {"divideScalar", [](auto t, auto a, auto) { matDivideScalar(t, a, s); },
     {-0.0, 0.0, 3.0, -4.0, 0.2}},
};

TEST(Elementwise, EveryOperationOverTheTargetCountOnly) {
    for (const ElementwiseCase& c : elementwiseCases) {
        SCOPED_TRACE(c.name);
        Block a(left), b(right), target(sentinels(6));
        const MatrixView va = a.view(6, 1), vb = b.view(6, 1);
        // A 5 x 1 target over six doubles: the sixth must stay untouched.
        const MatrixView vt = target.view(5, 1);
        c.op(&vt, &va, &vb);
        std::vector<double> expected = c.expected;
        // The sentinel takes the sixth place, so one comparison checks both the results and the
        // absence of an overrun.
        expected.push_back(sentinel());
        EXPECT_EQ(hex(expected), hex(target.data));
        EXPECT_EQ(hex(left), hex(a.data));
        EXPECT_EQ(hex(right), hex(b.data));
    }
}

// Target and left operand share storage, so an operation must read each element before overwriting
// it. The 1 x 5 shape also covers a row where the test above used a column.
TEST(Elementwise, InPlaceOnTheLeftOperandGivesTheSameResult) {
    for (const ElementwiseCase& c : elementwiseCases) {
        SCOPED_TRACE(c.name);
        Block a(left), b(right);
        const MatrixView va = a.view(1, 5), vb = b.view(1, 5);
        c.op(&va, &va, &vb);
        std::vector<double> expected = c.expected;
        // The operand's own sixth value must survive.
        expected.push_back(99.0);
        EXPECT_EQ(hex(expected), hex(a.data));
    }
}

TEST(Elementwise, EmptyAndNegativelySizedTargetsTouchNothing) {
    // -1 x -5 is the telling shape: its product is +5, so a loop bounded by rows times columns
    // alone would write five elements.
    const std::int32_t shapes[][2] = {{0, 0}, {0, 5}, {5, 0}, {-1, -5}, {-2, 3}};
    for (const auto& shape : shapes) {
        for (const ElementwiseCase& c : elementwiseCases) {
            SCOPED_TRACE(c.name);
            Block a(left), b(right), target(sentinels(6));
            const MatrixView va = a.view(6, 1), vb = b.view(6, 1);
            const MatrixView vt = target.view(shape[0], shape[1]);
            c.op(&vt, &va, &vb);
            EXPECT_EQ(hex(sentinels(6)), hex(target.data)) << shape[0] << " x " << shape[1];
        }
    }
}

TEST(Elementwise, NegateFlipsOnlyTheSignBit) {
    // Payloads and signalling NaNs pass unchanged apart from the sign; 0 - x
    // would turn -0.0 into +0.0 and quiet the signalling NaN.
    const std::vector<std::uint64_t> in = {0x0000000000000000u, 0x8000000000000000u,
                                           0x7ff8000000000123u, 0x7ff0000000000001u,
                                           0xfff0000000000000u, 0x0000000000000001u};
    // Each word is its input with the top bit flipped: both zeros, a quiet and a signalling NaN,
    // negative infinity and the smallest subnormal.
    const std::vector<std::uint64_t> out = {0x8000000000000000u, 0x0000000000000000u,
                                            0xfff8000000000123u, 0xfff0000000000001u,
                                            0x7ff0000000000000u, 0x8000000000000001u};
    std::vector<double> values;
    for (std::uint64_t b : in) {
        values.push_back(fromBits(b));
    }
    Block block(values);
    const MatrixView v = block.view(2, 3);
    matNegate(&v, &v);
    EXPECT_EQ(hexOf(out), hex(block.data));

    for (std::size_t k = 0; k < in.size(); ++k) {
        SCOPED_TRACE(k);
        // Masking the top bit gives the expected magnitude. Checking both the input and its
        // negation shows that realAbs clears the sign, and does not merely flip it, for NaNs as
        // well.
        EXPECT_EQ(in[k] & 0x7fffffffffffffffu, bitsOf(realAbs(fromBits(in[k]))));
        EXPECT_EQ(out[k] & 0x7fffffffffffffffu, bitsOf(realAbs(fromBits(out[k]))));
    }
}

TEST(Elementwise, CopyFromALargerSourceCopiesTheLeadingElements) {
    Block source({1, 2, 3, 4, 5, 6, 7, 8, 9}), target(sentinels(5));
    const MatrixView vs = source.view(3, 3), vt = target.view(2, 2);
    matCopy(&vt, &vs);
    // The copy runs through storage order, not through the upper left corner: a 2 x 2 corner of
    // the source would have been 1, 2, 4, 5.
    EXPECT_EQ(hex({1, 2, 3, 4, sentinel()}), hex(target.data));
    matCopy(&vs, &vs);  // onto its own storage: nothing changes
    EXPECT_EQ(hex({1, 2, 3, 4, 5, 6, 7, 8, 9}), hex(source.data));
}

// Each fill gets two scalars, or one, and must store the same combined result in all six elements.
// The cases pick results where the bits matter: 0.1 + 0.2 and 0.1 x 3.0 both round to
// 0.30000000000000004, -0.0 - 0.0 keeps its sign, and dividing by -0.0 gives negative infinity.
TEST(Elementwise, FillsCombineTheirScalarsOnce) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        void (*fill)(const MatrixView*);
        double expected;
    } cases[] = {
        {"fill", [](auto t) { matFill(t, -0.0); }, -0.0},
        {"sum", [](auto t) { matFillSum(t, 0.1, 0.2); }, 0.30000000000000004},
        {"difference", [](auto t) { matFillDifference(t, -0.0, 0.0); }, -0.0},
        {"product", [](auto t) { matFillProduct(t, 0.1, 3.0); }, 0.30000000000000004},
        {"quotient", [](auto t) { matFillQuotient(t, 1.0, 0.0); }, inf},
        {"negative quotient", [](auto t) { matFillQuotient(t, 1.0, -0.0); }, -inf},
        {"power", [](auto t) { matFillPower(t, 2.0, 10.0); }, 1024.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Block target(sentinels(7));
        const MatrixView vt = target.view(2, 3);
        c.fill(&vt);
        EXPECT_EQ(hex({c.expected, c.expected, c.expected, c.expected, c.expected, c.expected,
                       sentinel()}),
                  hex(target.data));
        // With zero rows nothing may be written, even though the column count is positive.
        Block empty(sentinels(2));
        const MatrixView ve = empty.view(0, 2);
        c.fill(&ve);
        EXPECT_EQ(hex(sentinels(2)), hex(empty.data));
    }
}

TEST(Structural, IdentityZeroesEverythingAndWalksTheDiagonal) {
    struct Case {
        std::int32_t rows, columns;
        std::vector<double> expected;  // storage of rows x columns, then one sentinel
    } cases[] = {
        {3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
        {2, 3, {1, 0, 0, 0, 1, 0}},
        {3, 2, {1, 0, 0, 1, 0, 0}},  // tall: ones only where (k, k) exists
        {1, 1, {1}},
        {0, 0, {}},
        {0, 3, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << " x " << c.columns);
        std::vector<double> expected = c.expected;
        expected.push_back(sentinel());
        // Negative zeros and NaNs beforehand: the zeros written are +0.0.
        std::vector<double> storage(expected.size(), -0.0);
        // The last slot lies outside the view and must come back unchanged.
        storage.back() = sentinel();
        // A one-element storage is just the trailing sentinel, so there is no element 1 to seed
        // with a NaN.
        if (storage.size() > 1) {
            storage[1] = sentinel();
        }
        Block target(storage);
        const MatrixView vt = target.view(c.rows, c.columns);
        matIdentity(&vt);
        EXPECT_EQ(hex(expected), hex(target.data));
    }
}

// With a 2 x 3 target the source is taken as 3 x 2, rows {1, 2}, {3, 4}, {5, 6}; its columns
// become the target rows {1, 3, 5} and {2, 4, 6}.
TEST(Structural, TransposeReadsTheSourceWithTheTargetShape) {
    Block source({1, 2, 3, 4, 5, 6}), target(sentinels(7));
    const MatrixView vs = source.view(1, 1);  // the source's counts are not read
    const MatrixView vt = target.view(2, 3);
    matTranspose(&vt, &vs);
    EXPECT_EQ(hex({1, 3, 5, 2, 4, 6, sentinel()}), hex(target.data));
}

TEST(Structural, RowsAndColumnsMoveBetweenMatrixAndVector) {
    Block matrix({1, 2, 3, 4, 5, 6, 7, 8, 9}), vector(sentinels(4));
    const MatrixView m = matrix.view(3, 3), v = vector.view(1, 3);

    // Row and column numbers count from zero, so 1 is the middle row.
    matGetRow(&v, &m, 1);
    EXPECT_EQ(hex({4, 5, 6, sentinel()}), hex(vector.data));
    matGetColumn(&v, &m, 2);
    EXPECT_EQ(hex({3, 6, 9, sentinel()}), hex(vector.data));

    Block row({-1, -2, -3});
    const MatrixView r = row.view(1, 3);
    matSetRow(&m, &r, 1);
    EXPECT_EQ(hex({1, 2, 3, -1, -2, -3, 7, 8, 9}), hex(matrix.data));
    // Works on the matrix left by matSetRow: column 0 turns from 1, -1, 7 into -1, -2, -3, and the
    // rest keeps the earlier change.
    matSetColumn(&m, &r, 0);
    EXPECT_EQ(hex({-1, 2, 3, -2, -2, -3, -3, 8, 9}), hex(matrix.data));
}

TEST(Structural, SetRowTakesLengthAndStrideFromTheVector) {
    // A 1 x 2 vector into a view claiming 3 columns: stride 2 from the vector.
    Block matrix({0, 0, 0, 0, 0, 0}), row({7, 8});
    const MatrixView m = matrix.view(2, 3), r = row.view(1, 2);
    // Row 2 times stride 2 starts at offset 4, the last two doubles. A stride of 3 from the matrix
    // view would start at offset 6, past the storage.
    matSetRow(&m, &r, 2);
    EXPECT_EQ(hex({0, 0, 0, 0, 7, 8}), hex(matrix.data));
}

// Near 1e16 neighbouring doubles are 2 apart, so 1e16 + 1 is a tie that rounds back to 1e16.
// Starting from +0.0 also matters: +0.0 + -0.0 is +0.0, whereas starting from the first element
// would leave -0.0.
TEST(Reductions, SumsRunInAscendingOrderFromPositiveZero) {
    // Ascending: 1 + 1e16 loses the 1, so does the next 1, and the total is 0.
    // Descending would keep a 1.
    struct Case {
        const char* name;
        std::vector<double> values;
        std::int32_t rows, columns;
        double expected;
    } cases[] = {
        {"rounding order", {1.0, 1e16, 1.0, -1e16}, 2, 2, 0.0},
        {"negative zeros start from +0", {-0.0, -0.0}, 1, 2, 0.0},
        {"plain", {1, 2, 3, 4, 5, 6}, 3, 2, 21.0},
        {"empty", {5.0}, 0, 1, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Block source(c.values), ones(std::vector<double>(c.values.size(), 1.0));
        const MatrixView vs = source.view(c.rows, c.columns);
        // Starting from the sentinel proves that a result is written even for the empty case,
        // where the expected value is 0.0 and not an untouched output.
        double out = sentinel();
        matSum(&out, &vs);
        EXPECT_EQ(bitsOf(c.expected), bitsOf(out));

        // The same terms as a dot product of row vectors with ones (whose
        // counts, deliberately wrong, are not read).
        const std::int32_t n = c.rows * c.columns;
        // The 7 x 7 view claims far more than the storage holds, so an implementation that used
        // the right operand's counts would run past it.
        const MatrixView row = source.view(1, n), onesRow = ones.view(7, 7);
        out = sentinel();
        matDot(&out, &row, &onesRow);
        EXPECT_EQ(bitsOf(c.expected), bitsOf(out));
    }
}

// As rows, the three columns give 1 x 4 + 2 x 5 + 3 x 6 = 32. As columns, the left count is 1, so
// only 1 x 4 = 4 remains.
TEST(Reductions, DotReadsOnlyTheLeftColumnCount) {
    Block a({1, 2, 3}), b({4, 5, 6});
    double out = sentinel();
    const MatrixView ar = a.view(1, 3), br = b.view(1, 3);
    matDot(&out, &ar, &br);
    EXPECT_EQ(bitsOf(32.0), bitsOf(out));
    const MatrixView ac = a.view(3, 1), bc = b.view(3, 1);
    matDot(&out, &ac, &bc);
    EXPECT_EQ(bitsOf(4.0), bitsOf(out));
}

TEST(ElementAccess, OneBasedNumbersRoundUpOnlyWithinATenth) {
    const struct {
        double x;
        int position;
    } cases[] = {
        {1.0, 0}, {1.9, 0}, {1.95, 1}, {2.0, 1}, {2.5, 1}, {3.0, 2},
        {0.95, 0},  // 0.05 truncates to 0
        {0.5, 0},   // -0.4 truncates toward zero
        {6.0, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        Block block({10, 11, 12, 13, 14, 15});
        const MatrixView v = block.view(2, 3);
        double out = sentinel();
        matGetElement(&out, &v, c.x);
        // The block holds 10 plus the offset, so the value read tells which position was chosen.
        EXPECT_EQ(bitsOf(10.0 + c.position), bitsOf(out));

        // Writing -0.0 shows that the sign of a zero survives the store, and the whole block is
        // compared to catch a write to a neighbour.
        matSetElement(&v, c.x, -0.0);
        std::vector<double> expected = {10, 11, 12, 13, 14, 15};
        expected[static_cast<std::size_t>(c.position)] = -0.0;
        EXPECT_EQ(hex(expected), hex(block.data));
    }
}

TEST(ElementAccess, NumbersWithoutA32BitPositionSelectNothing) {
    const double inf = std::numeric_limits<double>::infinity();
    // Besides NaN and the infinities, the finite values lie outside the int32 range: 2147483649.9
    // - 0.9 is about 2147483649, above the maximum of 2147483647. Converting such a double to
    // int32 is undefined in C++, so the range has to be checked before the conversion.
    const double numbers[] = {std::nan(""), inf, -inf, 2147483649.9, 1e300, -2147483649.0};
    for (double x : numbers) {
        SCOPED_TRACE(x);
        Block block({10, 11});
        const MatrixView v = block.view(1, 2);
        double out = sentinel();
        matGetElement(&out, &v, x);
        // An unselected read must leave the output as it was, not store a zero.
        EXPECT_EQ(bitsOf(sentinel()), bitsOf(out));
        matSetElement(&v, x, 0.0);
        EXPECT_EQ(hex({10, 11}), hex(block.data));
    }
}

TEST(ScalarHelpers, SquarePowerAndBitCasts) {
    EXPECT_EQ(bitsOf(0.010000000000000002), bitsOf(realSquare(0.1)));
    EXPECT_EQ(bitsOf(0.0), bitsOf(realSquare(-0.0)));
    EXPECT_EQ(bitsOf(1024.0), bitsOf(realPow(2.0, 10.0)));
    // The C library defines pow(x, 0) as 1 for any x, NaN included.
    EXPECT_EQ(bitsOf(1.0), bitsOf(realPow(std::nan(""), 0.0)));
    // -0.0 has only the top bit set, which as a signed 64-bit number is the minimum.
    EXPECT_EQ(std::numeric_limits<std::int64_t>::min(), realToBits(-0.0));
    EXPECT_EQ(INT64_C(0x3ff0000000000000), realToBits(1.0));
    EXPECT_EQ(bitsOf(-2.0), bitsOf(bitsToReal(realToBits(-2.0))));
    // A NaN with a payload must pass through the cast unchanged; EXPECT_EQ on the doubles
    // themselves would fail, since NaN never equals itself.
    EXPECT_EQ(UINT64_C(0xfff8000000000123), bitsOf(bitsToReal(static_cast<std::int64_t>(
                                                 UINT64_C(0xfff8000000000123)))));
}

}  // namespace
