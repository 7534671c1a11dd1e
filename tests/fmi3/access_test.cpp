// FMI 3.0 variable access: quantities whole, in the order of the list, with
// the bits as written; which variables each state lets an importer set.
#include <cstring>
#include <limits>

#include "fmi3_fixture.h"

namespace fmi3test {
namespace {

using Fmi3AccessTest = Fmi3Test;

// A list of variables of every shape is answered in its own order: each
// array row by row, as the 306 reals lie.
TEST_F(Fmi3AccessTest, MixedListsReadInListOrderRowByRow) {
    fmi3Instance i = createRunning();
    setInputs(i, 2);
    ASSERT_EQ(step(i, 0.0, 0.25), fmi3OK);
    const fmi3ValueReference list[4] = {vr::positionOutput, timeVr, vr::waveSystem, vr::mass};
    std::vector<double> got(3 + 1 + 36 + 1);
    ASSERT_EQ(f.getFloat64(i, list, 4, got.data(), got.size()), fmi3OK);
    const SlaveInstance* r = record(i);
    std::vector<double> expected(r->reals + vr::positionOutput, r->reals + vr::positionOutput + 3);
    expected.push_back(r->time);
    expected.insert(expected.end(), r->reals + vr::waveSystem, r->reals + vr::waveSystem + 36);
    expected.push_back(r->reals[vr::mass]);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t k = 0; k < got.size(); ++k) {
        EXPECT_EQ(bitsOf(got[k]), bitsOf(expected[k])) << k;
    }
    // A variable named twice is read twice.
    const fmi3ValueReference twice[2] = {vr::controlForce, vr::controlForce};
    double pair[6];
    ASSERT_EQ(f.getFloat64(i, twice, 2, pair, 6), fmi3OK);
    for (int e = 0; e < 3; ++e) EXPECT_EQ(bitsOf(pair[e]), bitsOf(pair[e + 3]));
}

// Whatever finite bits go in come out: signed zeros, subnormals and the
// largest doubles, through a whole array (NaN and infinities are refused).
TEST_F(Fmi3AccessTest, WrittenBitsReadBack) {
    fmi3Instance i = create();
    const double values[6] = {-0.0, std::numeric_limits<double>::denorm_min(),
                              -std::numeric_limits<double>::denorm_min(),
                              -std::numeric_limits<double>::max(), 1.0e308, -2.5};
    const fmi3ValueReference start = vr::waveStateInitial;
    ASSERT_EQ(f.setFloat64(i, &start, 1, values, 6), fmi3OK);
    double back[6];
    ASSERT_EQ(f.getFloat64(i, &start, 1, back, 6), fmi3OK);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(bitsOf(back[k]), bitsOf(values[k])) << k;
}

// Which kinds of variable each state lets an importer set: parameters and
// start values until initialisation ends, inputs until termination, calculated
// variables and time never. One call per cell, each on a fresh instance.
TEST_F(Fmi3AccessTest, WhatEachStateLetsTheImporterSet) {
    const fmi3ValueReference samples[] = {vr::mass,      vr::waveStateInitial, vr::controlForce,
                                          vr::biasInitial, vr::velocityOutput, vr::waveState,
                                          timeVr};
    const Fmi3Mode modes[] = {Fmi3Mode::instantiated, Fmi3Mode::initializationMode,
                              Fmi3Mode::stepMode, Fmi3Mode::terminated};
    // rows: the samples above; columns: the modes.
    const bool allowed[7][4] = {
        {true, true, false, false}, {true, true, false, false}, {true, true, true, false},
        {false, false, false, false}, {false, false, false, false}, {false, false, false, false},
        {false, false, false, false},
    };
    for (int v = 0; v < 7; ++v) {
        for (int m = 0; m < 4; ++m) {
            fmi3Instance i = createIn(modes[m]);
            const fmi3ValueReference ref = samples[v];
            const std::size_t n = ref == timeVr ? 1 : model::quantitySize[ref];
            const std::vector<double> x(n, 0.125);
            const fmi3Status s = f.setFloat64(i, &ref, 1, x.data(), n);
            EXPECT_EQ(s, allowed[v][m] ? fmi3OK : fmi3Error)
                << "value reference " << ref << " in " << modeName(modes[m]);
            if (s == fmi3OK) {
                EXPECT_EQ(record(i)->reals[ref], 0.125);
            }
            release(i);
        }
    }
}

// An input set in step mode reaches the next step, as in FMI 1.0; a get
// right after the set reads the value set, the outputs unchanged until then.
TEST_F(Fmi3AccessTest, InputsActAtTheNextStep) {
    fmi3Instance i = createRunning();
    const fmi3ValueReference out = vr::positionOutput;
    double before[3];
    double after[3];
    ASSERT_EQ(f.getFloat64(i, &out, 1, before, 3), fmi3OK);
    setInputs(i, 4);
    ASSERT_EQ(f.getFloat64(i, &out, 1, after, 3), fmi3OK);
    for (int e = 0; e < 3; ++e) EXPECT_EQ(bitsOf(after[e]), bitsOf(before[e]));
    ASSERT_EQ(step(i, 0.0, 0.1), fmi3OK);
    ASSERT_EQ(f.getFloat64(i, &out, 1, after, 3), fmi3OK);
    EXPECT_NE(bitsOf(after[0]), bitsOf(before[0]));
}

// Two whole vectors of three, the lists an importer names at every step, take
// a path of their own past the per-variable checks: in every state they must
// get what one vector at a time gets, and a value that is not finite what
// the general path gives it. Gets too, in initialisation mode from the
// preview.
TEST_F(Fmi3AccessTest, TwoVectorsOfThreeAnswerAsOneAtATime) {
    using namespace model::vr;
    const fmi3ValueReference pairs[][2] = {
        {controlForce, measuredPosition}, {measuredPosition, controlForce},
        {controlForce, controlForce},     {positionOutput, velocityOutput},
        {controlForce, positionOutput},   {biasInitial, controlForce},
        {biasEstimate, measuredPosition},
    };
    const Fmi3Mode modes[] = {Fmi3Mode::instantiated, Fmi3Mode::initializationMode,
                              Fmi3Mode::stepMode, Fmi3Mode::terminated};
    for (const auto& pair : pairs) {
        ASSERT_EQ(model::quantitySize[pair[0]], 3);
        ASSERT_EQ(model::quantitySize[pair[1]], 3);
        for (Fmi3Mode mode : modes) {
            for (const bool finite : {true, false}) {
                SCOPED_TRACE(std::string(model::variableNames[pair[0]]) + ", " +
                             model::variableNames[pair[1]] + " in " + modeName(mode) +
                             (finite ? "" : ", one value NaN"));
                fmi3Instance whole = createIn(mode);
                fmi3Instance single = createIn(mode);
                double x[6] = {2.0e5, -1.0e4, 5.0e6, -0.0, 7.5, 1.25};
                if (!finite) x[4] = std::numeric_limits<double>::quiet_NaN();
                // one vector at a time: both must be settable before either is
                // written, and neither is written when a value is not finite
                bool settable = true;
                for (int k = 0; k < 2; ++k) {
                    const fmi3ValueReference one = pair[k];
                    double probe[3];
                    settable = settable && f.getFloat64(single, &one, 1, probe, 3) == fmi3OK &&
                               f.setFloat64(single, &one, 1, probe, 3) == fmi3OK;
                }
                fmi3Instance check = createIn(mode);
                if (settable && finite) {
                    for (int k = 0; k < 2; ++k) {
                        ASSERT_EQ(f.setFloat64(check, &pair[k], 1, x + 3 * k, 3), fmi3OK);
                    }
                }
                testmaster::resetRecords();
                const fmi3Status status = f.setFloat64(whole, pair, 2, x, 6);
                EXPECT_EQ(status, settable && finite ? fmi3OK : fmi3Error);
                EXPECT_EQ(std::memcmp(record(whole)->reals, record(check)->reals,
                                      sizeof record(whole)->reals),
                          0);
                EXPECT_EQ(modeOf(whole),
                          settable && !finite ? Fmi3Mode::terminated : mode);
                if (status != fmi3OK) {
                    EXPECT_EQ(testmaster::logRecords().size(), 1u);
                }
                // the get reads what one vector at a time reads
                double got[6];
                double one[6];
                ASSERT_EQ(f.getFloat64(whole, pair, 2, got, 6), fmi3OK);
                ASSERT_EQ(f.getFloat64(whole, &pair[0], 1, one, 3), fmi3OK);
                ASSERT_EQ(f.getFloat64(whole, &pair[1], 1, one + 3, 3), fmi3OK);
                for (int k = 0; k < 6; ++k) EXPECT_EQ(bitsOf(got[k]), bitsOf(one[k])) << k;
                release(whole);
                release(single);
                release(check);
            }
        }
    }
}

}  // namespace
}  // namespace fmi3test
