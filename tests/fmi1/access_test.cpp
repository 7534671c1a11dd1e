// Reading and writing reals, integers and booleans by value reference.
#include <climits>
#include <cmath>
#include <limits>

#include "fmi1_fixture.h"

namespace fmi1test {
namespace {

using AccessTest = SlaveTest;

// Inside these namespaces the name hides the C library's nan function, so the case tables can
// write nan and -nan as plain values; the minus flips only the sign bit.
const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

// Reads a fresh instance before anything is written, so the numbers are the model's defaults seen
// through each of the three getters. The integer and boolean getters convert the same stored
// reals: mass reads 2365000.0 as a real and 2365000 as an integer.
TEST_F(AccessTest, DefaultsThroughEachType) {
    fmiComponent c = create();
    const fmiValueReference realRefs[3] = {
        model::vr::mass, model::vr::biasGain + 2, model::vr::velocityGain + 2};
    double reals[3];
    ASSERT_EQ(f.getReal(c, realRefs, 3, reals), fmiOK);
    EXPECT_EQ(reals[0], 2365000.0);
    EXPECT_EQ(reals[1], 500.0);
    EXPECT_EQ(reals[2], 8000.0);

    const fmiValueReference intRefs[4] = {
        model::vr::mass, model::vr::massFactor, model::vr::waveDamping, model::vr::yawInertia};
    fmiInteger ints[4];
    ASSERT_EQ(f.getInteger(c, intRefs, 4, ints), fmiOK);
    EXPECT_EQ(ints[0], 2365000);
    EXPECT_EQ(ints[1], 1);
    EXPECT_EQ(ints[2], 0);
    // INT32_MIN is what a real too large for the type converts to, not a stored negative;
    // RealToInteger below pins that rule.
    EXPECT_EQ(ints[3], INT32_MIN);

    const fmiValueReference boolRefs[3] = {
        model::vr::notchDamping, model::vr::biasTimeConstant, model::vr::waveFrequency};
    fmiBoolean bools[3];
    ASSERT_EQ(f.getBoolean(c, boolRefs, 3, bools), fmiOK);
    // Only a real of exactly 1.0 reads as true, so this also fixes notchDamping's default at 1.0.
    EXPECT_EQ(bools[0], fmiTrue);
    EXPECT_EQ(bools[1], fmiFalse);
    EXPECT_EQ(bools[2], fmiFalse);
}

// The values that a copy through arithmetic or a comparison could alter: negative zero, both
// infinities, a quiet NaN with a payload, a signalling NaN and the smallest subnormal. They go to
// references spread from a parameter to the last rate, so each kind of storage on the way must
// keep them.
TEST_F(AccessTest, RealsPassBitForBit) {
    fmiComponent c = create();
    const std::uint64_t patterns[] = {0x8000000000000000u, 0x7ff0000000000000u,
                                      0xfff0000000000000u, 0x7ff8000000000123u,
                                      0xfff4000000000001u, 0x0000000000000001u};
    const fmiValueReference vr[6] = {
        model::vr::waveFrequency, model::vr::positionInitial + 2, model::vr::waveDrive,
        model::vr::positionOutput + 2, model::vr::waveState, model::vr::positionRate + 2};
    double in[6], out[6];
    for (int k = 0; k < 6; ++k) in[k] = fromBits(patterns[k]);
    ASSERT_EQ(f.setReal(c, vr, 6, in), fmiOK);
    ASSERT_EQ(f.getReal(c, vr, 6, out), fmiOK);
    // Bits are compared because NaN equals nothing, itself included, and -0.0 == 0.0 would hide a
    // lost sign.
    for (int k = 0; k < 6; ++k) EXPECT_EQ(bitsOf(out[k]), patterns[k]) << k;
}

// Conversion truncates toward zero, and whatever does not fit, NaN and the infinities included,
// gives INT32_MIN. A plain C++ cast of such a value is undefined, so the getter has to produce
// this result by a defined route on every platform.
TEST_F(AccessTest, RealToInteger) {
    fmiComponent c = create();
    // The limits apply after truncation: 2147483647.9 still becomes INT32_MAX, while 2147483648.0
    // is the first value too large. At the other end -2147483648.9 truncates to a genuine
    // INT32_MIN, and -2147483649.0 is out of range but reads the same.
    const struct {
        double real;
        fmiInteger integer;
    } cases[] = {
        {2.9, 2},
        {-2.9, -2},
        {-0.0, 0},
        {0.5, 0},
        {2147483647.0, INT32_MAX},
        {2147483647.9, INT32_MAX},
        {2147483648.0, INT32_MIN},
        {-2147483648.0, INT32_MIN},
        {-2147483648.9, INT32_MIN},
        {-2147483649.0, INT32_MIN},
        {-2147483647.5, -2147483647},
        {2351795416.6667, INT32_MIN},
        {1e300, INT32_MIN},
        {nan, INT32_MIN},
        {-nan, INT32_MIN},
        {inf, INT32_MIN},
        {-inf, INT32_MIN},
    };
    for (const auto& ic : cases) {
        SCOPED_TRACE(ic.real);
        set(c, model::vr::waveDampFreq + 7, ic.real);
        const fmiValueReference vr = model::vr::waveDampFreq + 7;
        // No case expects 12345, so a getter that returned fmiOK without writing would fail.
        fmiInteger n = 12345;
        ASSERT_EQ(f.getInteger(c, &vr, 1, &n), fmiOK);
        EXPECT_EQ(n, ic.integer);
    }
}

TEST_F(AccessTest, RealToBooleanOnlyForExactlyOne) {
    fmiComponent c = create();
    // The last entry is the next double above 1.0, so a comparison with any tolerance would fail
    // here. 2.0 and -1.0 show that reading is stricter than writing, where any non-zero boolean
    // counts as true.
    const struct {
        double real;
        fmiBoolean boolean;
    } cases[] = {
        {1.0, fmiTrue},     {2.0, fmiFalse}, {0.5, fmiFalse}, {-1.0, fmiFalse},
        {0.0, fmiFalse},    {-0.0, fmiFalse}, {nan, fmiFalse}, {inf, fmiFalse},
        {std::nextafter(1.0, 2.0), fmiFalse},
    };
    for (const auto& bc : cases) {
        SCOPED_TRACE(bc.real);
        set(c, model::vr::positionCorrection + 2, bc.real);
        const fmiValueReference vr = model::vr::positionCorrection + 2;
        // 7 is neither fmiTrue nor fmiFalse, so an unwritten result shows up.
        fmiBoolean b = 7;
        ASSERT_EQ(f.getBoolean(c, &vr, 1, &b), fmiOK);
        EXPECT_EQ(b, bc.boolean);
    }
}

// Both setters store doubles in the same reals that getReal sees. Every 32-bit integer is exact as
// a double, so the extremes must come back without rounding, and the bit comparison also requires
// a zero to be stored as +0.0.
TEST_F(AccessTest, IntegersAndBooleansStoreReals) {
    fmiComponent c = create();
    const fmiValueReference vr[4] = {
        model::vr::measuredPosition, model::vr::measuredPosition + 1,
        model::vr::measuredPosition + 2, model::vr::positionOutput};
    const fmiInteger ints[4] = {-7, INT32_MIN, INT32_MAX, 0};
    ASSERT_EQ(f.setInteger(c, vr, 4, ints), fmiOK);
    EXPECT_EQ(bitsOf(get(c, model::vr::measuredPosition)), bitsOf(-7.0));
    EXPECT_EQ(bitsOf(get(c, model::vr::measuredPosition + 1)), bitsOf(-2147483648.0));
    EXPECT_EQ(bitsOf(get(c, model::vr::measuredPosition + 2)), bitsOf(2147483647.0));
    EXPECT_EQ(bitsOf(get(c, model::vr::positionOutput)), bitsOf(0.0));

    // Any non-zero boolean is stored as 1.0, so 2 and -1 must not arrive as 2.0 and -1.0. The same
    // four references are reused, so each result also has to replace the integer written before
    // it.
    const fmiBoolean bools[4] = {2, 0, static_cast<fmiBoolean>(-1), fmiTrue};
    ASSERT_EQ(f.setBoolean(c, vr, 4, bools), fmiOK);
    EXPECT_EQ(bitsOf(get(c, model::vr::measuredPosition)), bitsOf(1.0));
    EXPECT_EQ(bitsOf(get(c, model::vr::measuredPosition + 1)), bitsOf(0.0));
    EXPECT_EQ(bitsOf(get(c, model::vr::measuredPosition + 2)), bitsOf(1.0));
    EXPECT_EQ(bitsOf(get(c, model::vr::positionOutput)), bitsOf(1.0));
}

// Elements are applied in list order, so a reference named twice keeps its last value.
TEST_F(AccessTest, LaterElementWinsAndEmptyCallsReadNothing) {
    fmiComponent c = create();
    const fmiValueReference twice[2] = {model::vr::measuredPosition, model::vr::measuredPosition};
    const double values[2] = {1.0, 2.0};
    ASSERT_EQ(f.setReal(c, twice, 2, values), fmiOK);
    EXPECT_EQ(get(c, model::vr::measuredPosition), 2.0);

    // With a count of zero the array pointers may be null; the count has to be looked at before
    // the pointers are refused.
    EXPECT_EQ(f.getReal(c, nullptr, 0, nullptr), fmiOK);
    EXPECT_EQ(f.setReal(c, nullptr, 0, nullptr), fmiOK);
    EXPECT_EQ(f.getInteger(c, nullptr, 0, nullptr), fmiOK);
    EXPECT_EQ(f.setInteger(c, nullptr, 0, nullptr), fmiOK);
    EXPECT_EQ(f.getBoolean(c, nullptr, 0, nullptr), fmiOK);
    EXPECT_EQ(f.setBoolean(c, nullptr, 0, nullptr), fmiOK);
    // Covers both the writes to an input above and the empty calls: neither may set the mark.
    EXPECT_FALSE(record(c)->parametersChanged);
}

// A write to value references 0 to 26 marks the instance, by any type and
// even with the value it already had; nothing else does.
TEST_F(AccessTest, ParameterMark) {
    const struct {
        const char* what;
        fmiValueReference vr[2];
        // Only the first nvr entries of vr count. The unused second entry is 0, itself a
        // parameter, so a setter that read past the count would wrongly mark the {27, 0} case.
        std::size_t nvr;
        char type;  // r, i, b
        bool marked;
    } cases[] = {
        {"last parameter", {26, 0}, 1, 'r', true},
        {"first parameter", {0, 0}, 1, 'r', true},
        {"first initial value", {27, 0}, 1, 'r', false},
        {"inputs", {267, 272}, 2, 'r', false},
        {"state and rate", {276, 305}, 2, 'r', false},
        {"parameter after a variable", {300, 5}, 2, 'r', true},
        {"integer", {9, 0}, 1, 'i', true},
        {"boolean", {15, 0}, 1, 'b', true},
        {"boolean to a variable", {100, 0}, 1, 'b', false},
    };
    for (const auto& pc : cases) {
        SCOPED_TRACE(pc.what);
        // A new instance for each case keeps a mark set by one from showing in the next.
        fmiComponent c = create();
        // The values read back: each write stores what is already there.
        double x[2];
        fmiInteger n[2];
        fmiBoolean b[2];
        ASSERT_EQ(f.getReal(c, pc.vr, pc.nvr, x), fmiOK);
        ASSERT_EQ(f.getInteger(c, pc.vr, pc.nvr, n), fmiOK);
        ASSERT_EQ(f.getBoolean(c, pc.vr, pc.nvr, b), fmiOK);
        const auto before = allReals(c);
        // Starts as a failure, so a row whose type letter matches no branch cannot pass.
        fmiStatus s = fmiFatal;
        if (pc.type == 'r') s = f.setReal(c, pc.vr, pc.nvr, x);
        if (pc.type == 'i') s = f.setInteger(c, pc.vr, pc.nvr, n);
        if (pc.type == 'b') s = f.setBoolean(c, pc.vr, pc.nvr, b);
        EXPECT_EQ(s, fmiOK);
        EXPECT_EQ(record(c)->parametersChanged, pc.marked);
        // Only the real round trip is lossless. Writing back an integer or boolean reading stores
        // the converted value, so a real of 0.5 would become 0.0.
        if (pc.type == 'r') {
            EXPECT_EQ(allReals(c), before);
        }
        release(c);
    }
}

// A call that names a real outside the 306, or has no array for a non-empty
// list, changes nothing and writes no value.
TEST_F(AccessTest, OutOfRangeOrMissingArraysRefuseTheWholeCall) {
    fmiComponent c = create();
    const auto before = allReals(c);
    // The bad reference sits between two good ones, so the whole list must be checked before the
    // first element is stored. A setter that checked as it went would already have changed
    // waveFrequency, and set the parameter mark, when it refused.
    const fmiValueReference bad[3] = {
        model::vr::waveFrequency, model::realCount, model::vr::measuredPosition};
    // The largest reference catches a bounds check that wraps around or treats the reference as
    // signed, where it would look like -1.
    const fmiValueReference huge[2] = {model::vr::measuredPosition, UINT32_MAX};
    const fmiValueReference good[1] = {model::vr::measuredPosition};
    const double in[3] = {5.0, 6.0, 7.0};
    const fmiInteger ints[3] = {5, 6, 7};
    const fmiBoolean bools[3] = {1, 1, 1};

    EXPECT_EQ(f.setReal(c, bad, 3, in), fmiError);
    EXPECT_EQ(f.setReal(c, huge, 2, in), fmiError);
    EXPECT_EQ(f.setInteger(c, bad, 3, ints), fmiError);
    EXPECT_EQ(f.setBoolean(c, bad, 3, bools), fmiError);
    EXPECT_EQ(f.setReal(c, nullptr, 1, in), fmiError);
    EXPECT_EQ(f.setReal(c, good, 1, nullptr), fmiError);
    EXPECT_EQ(f.setInteger(c, good, 1, nullptr), fmiError);
    EXPECT_EQ(f.setBoolean(c, nullptr, 1, bools), fmiError);
    EXPECT_EQ(allReals(c), before);
    EXPECT_FALSE(record(c)->parametersChanged);

    // Filled with values to look for afterwards: a refused read must leave the caller's arrays
    // alone, even at the positions before the bad reference.
    double out[3] = {-1.0, -1.0, -1.0};
    fmiInteger outInts[3] = {-1, -1, -1};
    fmiBoolean outBools[3] = {7, 7, 7};
    EXPECT_EQ(f.getReal(c, bad, 3, out), fmiError);
    EXPECT_EQ(f.getReal(c, huge, 2, out), fmiError);
    EXPECT_EQ(f.getInteger(c, bad, 3, outInts), fmiError);
    EXPECT_EQ(f.getBoolean(c, bad, 3, outBools), fmiError);
    EXPECT_EQ(f.getReal(c, nullptr, 1, out), fmiError);
    EXPECT_EQ(f.getReal(c, good, 1, nullptr), fmiError);
    EXPECT_EQ(f.getInteger(c, nullptr, 1, outInts), fmiError);
    EXPECT_EQ(f.getBoolean(c, good, 1, nullptr), fmiError);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(out[k], -1.0);
        EXPECT_EQ(outInts[k], -1);
        EXPECT_EQ(outBools[k], 7);
    }

    // The last real is still in range.
    const fmiValueReference last = model::vr::positionRate + 2;
    // Writes in[0], 5.0, to the highest valid reference, and the record shows it landing at index
    // 14 of rateBase.
    EXPECT_EQ(f.setReal(c, &last, 1, in), fmiOK);
    EXPECT_EQ(record(c)->rateBase[14], 5.0);
}

// The instance is checked even when the list is empty: the same zero-length call that succeeds on
// a real instance is an error on a null one.
TEST_F(AccessTest, NullComponentIsRefused) {
    const fmiValueReference vr = model::vr::measuredPosition;
    double x = 1.0;
    fmiInteger n = 1;
    fmiBoolean b = 1;
    EXPECT_EQ(f.getReal(nullptr, &vr, 1, &x), fmiError);
    EXPECT_EQ(f.getInteger(nullptr, &vr, 1, &n), fmiError);
    EXPECT_EQ(f.getBoolean(nullptr, &vr, 1, &b), fmiError);
    EXPECT_EQ(f.setReal(nullptr, &vr, 1, &x), fmiError);
    EXPECT_EQ(f.setInteger(nullptr, &vr, 1, &n), fmiError);
    EXPECT_EQ(f.setBoolean(nullptr, &vr, 1, &b), fmiError);
    EXPECT_EQ(f.getReal(nullptr, nullptr, 0, nullptr), fmiError);
    EXPECT_EQ(x, 1.0);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(b, 1);
}

// There are no string variables: a request for none succeeds and touches
// nothing, any other is refused, and a null instance is refused either way.
TEST_F(AccessTest, StringsAreRefusedUnlessNoneIsAskedFor) {
    fmiComponent c = create();
    const fmiValueReference vr = model::vr::waveFrequency;
    fmiString s = "untouched";
    const fmiString in = "1";
    // The cast gives both list elements one type; a bare nullptr would leave the loop's element
    // type impossible to deduce.
    for (fmiComponent target : {c, static_cast<fmiComponent>(nullptr)}) {
        EXPECT_EQ(f.getString(target, &vr, 1, &s), fmiError);
        EXPECT_EQ(f.setString(target, &vr, 1, &in), fmiError);
        EXPECT_EQ(f.getString(target, nullptr, 1, nullptr), fmiError);
    }
    EXPECT_EQ(f.getString(c, nullptr, 0, nullptr), fmiOK);
    EXPECT_EQ(f.setString(c, nullptr, 0, nullptr), fmiOK);
    // A zero count wins over non-null arrays too: nothing is read from in or written to s.
    EXPECT_EQ(f.getString(c, &vr, 0, &s), fmiOK);
    EXPECT_EQ(f.setString(c, &vr, 0, &in), fmiOK);
    EXPECT_EQ(f.getString(nullptr, nullptr, 0, nullptr), fmiError);
    EXPECT_EQ(f.setString(nullptr, nullptr, 0, nullptr), fmiError);
    EXPECT_STREQ(s, "untouched");
    // The string "1" must not have been parsed and stored as a real.
    EXPECT_EQ(get(c, model::vr::waveFrequency), model::parameterDefaults[0]);
    EXPECT_FALSE(record(c)->parametersChanged);
}

}  // namespace
}  // namespace fmi1test
