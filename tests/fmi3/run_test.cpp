// FMI 3.0 runs against FMI 1.0 runs of the same core: initialisation and
// every step bit-equal in all 306 reals, gets in initialization mode, reset,
// the stop time and termination; the recorded scenarios through FMI 3.0.
#include <cmath>
#include <limits>
#include <ostream>

#include "fmi3_fixture.h"

namespace fmi3test {
namespace {

using Fmi3RunTest = Fmi3Test;

const double nan = std::numeric_limits<double>::quiet_NaN();

// Communication steps that are multiples of the Euler step, one that is not,
// and one that spans many sub-steps, each with start and stop times of their
// own; FMI 3.0 gets its inputs before initialisation (as FMPy sets start
// values) or inside initialization mode (as FMPy sets its input table).
struct RunCase {
    double start;
    double stop;
    double h;
    int steps;
    bool inputsInInitializationMode;
};

// Named by its fields: gtest would print the struct's bytes, padding and all.
void PrintTo(const RunCase& k, std::ostream* os) {
    *os << "from " << k.start << " to " << k.stop << " in steps of " << k.h
        << (k.inputsInInitializationMode ? ", inputs in initialization mode" : "");
}

class Fmi3LockstepTest : public Fmi3Test, public ::testing::WithParamInterface<RunCase> {};

TEST_P(Fmi3LockstepTest, AllRealsBitEqualToFmi1AfterInitialisationAndEveryStep) {
    const RunCase k = GetParam();
    Fmi1Twin twin;
    fmi3Instance i = create();
    // Parameters off their defaults, written whole in FMI 3.0.
    const fmi3ValueReference params[2] = {vr::waveFrequency, vr::mass};
    const double values[4] = {0.5, 0.45, 0.3, 2.6e6};
    ASSERT_EQ(f.setFloat64(i, params, 2, values, 4), fmi3OK);
    for (fmiValueReference e = 0; e < 3; ++e) twin.set(vr::waveFrequency + e, values[e]);
    twin.set(vr::mass, values[3]);

    twin.setInputs(0);
    if (!k.inputsInInitializationMode) setInputs(i, 0);
    ASSERT_EQ(f.enterInitializationMode(i, true, 1e-6, k.start, true, k.stop), fmi3OK);
    if (k.inputsInInitializationMode) setInputs(i, 0);
    ASSERT_EQ(f.exitInitializationMode(i), fmi3OK);
    ASSERT_EQ(twin.f1.initializeSlave(twin.c, k.start, fmiTrue, k.stop), fmiOK);
    ASSERT_EQ(allReals(i), fmi1Reals(twin.f1, twin.c));

    for (int s = 0; s < k.steps; ++s) {
        const double t = k.start + s * k.h;
        setInputs(i, s + 1);
        twin.setInputs(s + 1);
        ASSERT_EQ(step(i, t, k.h), fmi3OK) << s;
        ASSERT_EQ(twin.f1.doStep(twin.c, t, k.h, fmiTrue), fmiOK) << s;
        ASSERT_EQ(allReals(i), fmi1Reals(twin.f1, twin.c)) << "after step " << s;
        ASSERT_EQ(bitsOf(record(i)->time), bitsOf(testmaster::instanceRecord(twin.c)->time));
    }
    // The heading turned: a comparison of zeros would prove nothing.
    EXPECT_NE(allReals(i)[vr::rotation + 1], bitsOf(0.0));
}

INSTANTIATE_TEST_SUITE_P(Fmi3, Fmi3LockstepTest,
                         ::testing::Values(RunCase{0.0, 10.0, 0.1, 30, false},
                                           RunCase{0.0, 10.0, 0.1, 30, true},
                                           RunCase{2.5, 100.0, 0.0375, 40, true},
                                           RunCase{-1.0, 50.0, 1.25, 12, false}));

// Gets in initialization mode see what the initial equations compute from
// what is set so far, without running them on the instance: exiting then
// gives what FMI 1.0 gives, and a set after a get is seen by the next get.
TEST_F(Fmi3RunTest, GetsInInitializationModeSeeTheInitialEquationsOnWhatIsSet) {
    Fmi1Twin twin;
    fmi3Instance i = create();
    ASSERT_EQ(f.enterInitializationMode(i, false, 0.0, 3.0, false, 0.0), fmi3OK);
    const fmi3ValueReference gain = vr::gainK4;
    double k4[9];
    ASSERT_EQ(f.getFloat64(i, &gain, 1, k4, 9), fmi3OK);
    EXPECT_EQ(k4[8], 8000.0 * 10000.0);  // the default velocity gain, scaled
    const fmi3ValueReference velocityGain = vr::velocityGain;
    const double gains[3] = {50.0, 60.0, 70.0};
    ASSERT_EQ(f.setFloat64(i, &velocityGain, 1, gains, 3), fmi3OK);
    ASSERT_EQ(f.getFloat64(i, &gain, 1, k4, 9), fmi3OK);
    EXPECT_EQ(k4[8], 70.0 * 10000.0);
    // The instance itself has not run them: its gain is still zero.
    EXPECT_EQ(record(i)->reals[vr::gainK4 + 8], 0.0);
    double now = -1.0;
    ASSERT_EQ(f.getFloat64(i, &timeVr, 1, &now, 1), fmi3OK);
    EXPECT_EQ(now, 3.0);

    setInputs(i, 0);
    ASSERT_EQ(f.exitInitializationMode(i), fmi3OK);
    for (fmiValueReference e = 0; e < 3; ++e) twin.set(vr::velocityGain + e, gains[e]);
    twin.setInputs(0);
    ASSERT_EQ(twin.f1.initializeSlave(twin.c, 3.0, fmiFalse, 0.0), fmiOK);
    EXPECT_EQ(allReals(i), fmi1Reals(twin.f1, twin.c));
}

// Instantiated, an instance shows its start values: the defaults and zeros
// of the description, and time 0.
TEST_F(Fmi3RunTest, StartValuesReadBackBeforeInitialisation) {
    fmi3Instance i = create();
    const std::vector<std::uint64_t> reals = allReals(i);
    for (int k = 0; k < model::realCount; ++k) {
        const double expected = k < model::parameterCount ? model::parameterDefaults[k] : 0.0;
        EXPECT_EQ(reals[k], bitsOf(expected)) << k;
    }
    double now = -1.0;
    EXPECT_EQ(f.getFloat64(i, &timeVr, 1, &now, 1), fmi3OK);
    EXPECT_EQ(bitsOf(now), bitsOf(0.0));
}

// Reset forgets everything set: a second run from reset is a fresh
// instance's run, bit for bit, not the first run's.
TEST_F(Fmi3RunTest, ResetGoesBackToTheStateRightAfterInstantiation) {
    fmi3Instance used = create("used");
    fmi3Instance fresh = create("fresh");
    const fmi3ValueReference mass = vr::mass;
    const double heavy = 9.0e6;
    ASSERT_EQ(f.setFloat64(used, &mass, 1, &heavy, 1), fmi3OK);
    ASSERT_EQ(f.enterInitializationMode(used, false, 0.0, 5.0, true, 9.0), fmi3OK);
    setInputs(used, 3);
    ASSERT_EQ(f.exitInitializationMode(used), fmi3OK);
    ASSERT_EQ(step(used, 5.0, 0.7), fmi3OK);
    ASSERT_EQ(f.reset(used), fmi3OK);
    EXPECT_EQ(allReals(used), allReals(fresh));
    for (fmi3Instance i : {used, fresh}) {
        ASSERT_EQ(f.enterInitializationMode(i, false, 0.0, 0.0, true, 2.0), fmi3OK);
        setInputs(i, 1);
        ASSERT_EQ(f.exitInitializationMode(i), fmi3OK);
        ASSERT_EQ(step(i, 0.0, 2.0), fmi3OK);
    }
    EXPECT_EQ(allReals(used), allReals(fresh));
    EXPECT_EQ(bitsOf(record(used)->time), bitsOf(record(fresh)->time));
    // Reset from the terminated state too.
    ASSERT_EQ(f.terminate(used), fmi3OK);
    EXPECT_EQ(f.reset(used), fmi3OK);
    EXPECT_EQ(f.enterInitializationMode(used, false, 0.0, 0.0, false, 0.0), fmi3OK);
}

// FMPy's last communication point is start + n h, which can pass the stop
// time by a rounding: that step ends at the stop time. Beyond the tolerance
// the step fails, integrated up to the stop time, and the instance is
// terminated; fmi3Reset leads out.
TEST_F(Fmi3RunTest, StopTimeToleranceAndAFailedStep) {
    fmi3Instance i = createRunning(0.3);
    for (int s = 0; s < 3; ++s) {
        ASSERT_EQ(step(i, 0.1 * s, 0.1), fmi3OK) << s;  // the last ends at 0.30000000000000004
    }
    EXPECT_EQ(bitsOf(record(i)->time), bitsOf(0.3));

    fmi3Instance late = createRunning(0.3);
    EXPECT_EQ(step(late, 0.0, 0.3 + 1e-6), fmi3Error);
    EXPECT_EQ(bitsOf(record(late)->time), bitsOf(0.3));
    EXPECT_EQ(step(late, 0.3, 0.1), fmi3Error);   // terminated: refused
    const fmi3ValueReference input = vr::controlForce;
    const double force[3] = {1.0, 2.0, 3.0};
    EXPECT_EQ(f.setFloat64(late, &input, 1, force, 3), fmi3Error);
    double out[3];
    EXPECT_EQ(f.getFloat64(late, &input, 1, out, 3), fmi3OK);  // gets stay open
    EXPECT_EQ(f.reset(late), fmi3OK);
    EXPECT_EQ(f.enterInitializationMode(late, false, 0.0, 0.0, true, 0.3), fmi3OK);
    EXPECT_EQ(f.exitInitializationMode(late), fmi3OK);
    EXPECT_EQ(step(late, 0.0, 0.3), fmi3OK);
}

// A NaN stop time is refused where FMI 2.0 refuses it; without a stop time
// any finite end is reachable.
TEST_F(Fmi3RunTest, ExperimentArguments) {
    fmi3Instance i = create();
    EXPECT_EQ(f.enterInitializationMode(i, false, 0.0, nan, false, 0.0), fmi3Error);
    EXPECT_EQ(f.enterInitializationMode(i, false, 0.0, 0.0, true, nan), fmi3Error);
    EXPECT_EQ(f.enterInitializationMode(i, false, 0.0, 0.0, false, nan), fmi3OK);
    EXPECT_EQ(f.exitInitializationMode(i), fmi3OK);
    EXPECT_EQ(step(i, 0.0, 1.0e4), fmi3OK);
}

// The recorded observer scenarios, played through FMI 3.0 calls with the
// recording allocator: bit-equal to the recording on this platform.
class Fmi3RecordedScenario : public Fmi3Test, public ::testing::WithParamInterface<const char*> {};

fmi3Instance instantiateCounted(const testmaster::Fmi3Functions& f, const char* name) {
    return testmaster::instantiateRecorded(f, name);
}

TEST_P(Fmi3RecordedScenario, EveryRealMatchesTheRecordingThroughFmi3) {
    testmaster::Fmi3FixtureDriver driver(f, instantiateCounted);
    const FixtureResult r =
        runFixtureWith(driver, std::string(QUAYSTONE_OBSERVER_FIXTURE_DIR) + "/" + GetParam());
    EXPECT_TRUE(r.passed) << r.message;
    EXPECT_GT(r.snapshots, 100);
}

INSTANTIATE_TEST_SUITE_P(Fmi3, Fmi3RecordedScenario,
                         ::testing::Values("moving.txt", "zero_heading.txt", "far_heading.txt"));

}  // namespace
}  // namespace fmi3test
