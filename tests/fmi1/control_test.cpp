// Initialise, step, terminate and reset, driven through the real library;
// every check here holds whatever rates the observer computes.
#include <cmath>
#include <limits>

#include "fmi1_fixture.h"

namespace fmi1test {
namespace {

using ControlTest = SlaveTest;

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

// Communication points that follow one another end exactly on them.
TEST_F(ControlTest, StepsEndOnTheCommunicationPoint) {
    fmiComponent c = createInitialized();
    const SlaveInstance* r = record(c);
    ASSERT_EQ(f.doStep(c, 0.0, 0.1, fmiTrue), fmiOK);
    EXPECT_EQ(bitsOf(r->time), bitsOf(0.1));
    ASSERT_EQ(f.doStep(c, 0.1, 0.1, fmiTrue), fmiOK);
    EXPECT_EQ(bitsOf(r->time), bitsOf(0.2));
    ASSERT_EQ(f.doStep(c, 0.2, 0.025, fmiFalse), fmiOK);
    EXPECT_EQ(bitsOf(r->time), bitsOf(0.2 + 0.025));
}

// The first sub-step applies the rates as they stand before the step, a
// rate written by the master included; each product is rounded before the sum.
TEST_F(ControlTest, FirstSubStepUsesTheRatesAsWritten) {
    fmiComponent c = createInitialized();
    double s[15], r[15];
    for (int k = 0; k < 15; ++k) {
        r[k] = (k + 1) / 3.0 - 2.0;
        s[k] = -(0.01 * r[k]) + (k % 3 == 0 ? 0.0 : 1.0 / (k + 3));
        set(c, model::vr::waveState + static_cast<fmiValueReference>(k), s[k]);
        set(c, model::vr::waveStateRate + static_cast<fmiValueReference>(k), r[k]);
    }
    ASSERT_EQ(f.doStep(c, 0.0, 0.01, fmiTrue), fmiOK);
    EXPECT_EQ(bitsOf(record(c)->time), bitsOf(0.01));
    for (int k = 0; k < 15; ++k) {
        SCOPED_TRACE(k);
        const double product = 0.01 * r[k];
        const fmiValueReference state = model::vr::waveState + static_cast<fmiValueReference>(k);
        EXPECT_EQ(bitsOf(get(c, state)), bitsOf(product + s[k]));
    }
}

// An input written between steps reaches the rates at the end of the first
// sub-step, not the state update of that sub-step.
TEST_F(ControlTest, InputEntersAfterTheFirstStateUpdate) {
    fmiComponent a = createInitialized();
    fmiComponent b = createInitialized();
    ASSERT_EQ(f.doStep(a, 0.0, 0.1, fmiTrue), fmiOK);
    ASSERT_EQ(f.doStep(b, 0.0, 0.1, fmiTrue), fmiOK);
    set(b, model::vr::measuredPosition, 5.0);  // measured north
    ASSERT_EQ(f.doStep(a, 0.1, 0.01, fmiTrue), fmiOK);
    ASSERT_EQ(f.doStep(b, 0.1, 0.01, fmiTrue), fmiOK);
    auto ra = allReals(a);
    auto rb = allReals(b);
    for (int k = 276; k <= 290; ++k) EXPECT_EQ(ra[k], rb[k]) << "state " << k;
    EXPECT_NE(std::vector<std::uint64_t>(ra.begin() + 291, ra.end()),
              std::vector<std::uint64_t>(rb.begin() + 291, rb.end()));
    ASSERT_EQ(f.doStep(b, 0.11, 0.01, fmiTrue), fmiOK);
    ASSERT_EQ(f.doStep(a, 0.11, 0.01, fmiTrue), fmiOK);
    ra = allReals(a);
    rb = allReals(b);
    EXPECT_NE(std::vector<std::uint64_t>(ra.begin() + 276, ra.begin() + 291),
              std::vector<std::uint64_t>(rb.begin() + 276, rb.begin() + 291));
}

// Zero does nothing at all; NaN, negative steps and ends behind the clock run
// no sub-step but do take up a pending parameter change.
TEST_F(ControlTest, StepsThatMoveNothing) {
    const struct {
        const char* what;
        double point, step;
        bool markCleared;
    } cases[] = {
        {"zero", 0.0, 0.0, false},         {"negative zero", 0.0, -0.0, false},
        {"zero far ahead", 5.0, 0.0, false}, {"NaN", 0.0, nan, true},
        {"negative", 0.0, -0.1, true},     {"end before the clock", -1.0, 0.5, true},
        {"end at the clock", -0.1, 0.1, true},
        {"NaN point", nan, 0.1, true},     {"end minus infinity", 0.0, -inf, true},
    };
    for (const auto& sc : cases) {
        SCOPED_TRACE(sc.what);
        fmiComponent c = createInitialized();
        set(c, model::vr::biasTimeConstant, 500.0);
        const auto before = allReals(c);
        EXPECT_EQ(f.doStep(c, sc.point, sc.step, fmiTrue), fmiOK);
        EXPECT_EQ(bitsOf(record(c)->time), bitsOf(0.0));
        EXPECT_EQ(record(c)->parametersChanged, !sc.markCleared);
        EXPECT_EQ(allReals(c), before);
        release(c);
    }
}

// The run begins at tStart: the first step integrates only its own interval.
TEST_F(ControlTest, InitialiseStartsTheClockAtTStart) {
    fmiComponent late = createInitialized(10.0);
    EXPECT_EQ(bitsOf(record(late)->time), bitsOf(10.0));
    const double s = 3.0, rate = 7.0;
    set(late, model::vr::waveState, s);
    set(late, model::vr::waveStateRate, rate);
    ASSERT_EQ(f.doStep(late, 10.0, 0.01, fmiTrue), fmiOK);
    const double h = (10.0 + 0.01) - 10.0;  // one sub-step, up to the end
    EXPECT_EQ(bitsOf(record(late)->time), bitsOf(10.0 + 0.01));
    EXPECT_EQ(bitsOf(get(late, model::vr::waveState)), bitsOf(h * rate + s));
}

TEST_F(ControlTest, NonFiniteStartIsRefusedUntouched) {
    fmiComponent c = createInitialized();
    ASSERT_EQ(f.initializeSlave(c, 0.0, fmiTrue, 4.0), fmiOK);
    ASSERT_EQ(f.doStep(c, 0.0, 0.05, fmiTrue), fmiOK);
    set(c, model::vr::waveState + 4, 9.0);  // initialisation would restart this state
    const auto before = allReals(c);
    for (double t : {nan, inf, -inf}) {
        SCOPED_TRACE(t);
        EXPECT_EQ(f.initializeSlave(c, t, fmiFalse, 0.0), fmiError);
        EXPECT_EQ(bitsOf(record(c)->time), bitsOf(0.05));
        EXPECT_TRUE(record(c)->stopTimeDefined);
        EXPECT_EQ(record(c)->stopTime, 4.0);
        EXPECT_EQ(allReals(c), before);
    }
}

// The stop time is that of the latest initialisation; only fmiTrue defines one.
TEST_F(ControlTest, StopTimeOfTheLatestInitialisation) {
    fmiComponent c = create();
    ASSERT_EQ(f.initializeSlave(c, 0.0, fmiTrue, 0.05), fmiOK);
    EXPECT_TRUE(record(c)->stopTimeDefined);
    EXPECT_EQ(record(c)->stopTime, 0.05);
    EXPECT_EQ(f.doStep(c, 0.0, 0.1, fmiTrue), fmiError);
    EXPECT_EQ(bitsOf(record(c)->time), bitsOf(0.05));

    const fmiBoolean notDefined[] = {fmiFalse, 2};
    for (fmiBoolean defined : notDefined) {
        ASSERT_EQ(f.initializeSlave(c, 0.0, defined, 0.05), fmiOK);
        EXPECT_FALSE(record(c)->stopTimeDefined);
        EXPECT_EQ(bitsOf(record(c)->stopTime), bitsOf(0.0));
        EXPECT_EQ(f.doStep(c, 0.0, 0.1, fmiTrue), fmiOK);
        EXPECT_EQ(bitsOf(record(c)->time), bitsOf(0.1));
    }
}

TEST_F(ControlTest, StopTimeEndsTheRun) {
    fmiComponent exact = create();
    ASSERT_EQ(f.initializeSlave(exact, 0.0, fmiTrue, 0.3), fmiOK);
    EXPECT_EQ(f.doStep(exact, 0.0, 0.3, fmiTrue), fmiOK);
    EXPECT_EQ(bitsOf(record(exact)->time), bitsOf(0.3));

    fmiComponent beyond = create();
    ASSERT_EQ(f.initializeSlave(beyond, 0.0, fmiTrue, 0.3), fmiOK);
    EXPECT_EQ(f.doStep(beyond, 0.0, 0.5, fmiTrue), fmiError);
    EXPECT_EQ(bitsOf(record(beyond)->time), bitsOf(0.3));
    // Integrated up to the stop time: the same state as the run that ended there.
    EXPECT_EQ(allReals(beyond), allReals(exact));

    const auto atStop = allReals(beyond);
    EXPECT_EQ(f.doStep(beyond, 0.3, 0.1, fmiTrue), fmiError);
    EXPECT_EQ(f.doStep(beyond, 0.0, 1.0, fmiTrue), fmiError);
    EXPECT_EQ(bitsOf(record(beyond)->time), bitsOf(0.3));
    EXPECT_EQ(allReals(beyond), atStop);
    EXPECT_EQ(f.doStep(beyond, 0.3, 2e-9, fmiTrue), fmiError);  // past it by more than 1e-9
    // 0.2 + 0.1 lies a rounding above 0.3, within 1e-9 of it: it ends there.
    EXPECT_EQ(f.doStep(beyond, 0.2, 0.1, fmiTrue), fmiOK);
    EXPECT_EQ(f.doStep(beyond, 0.25, 0.05, fmiTrue), fmiOK);   // ends at 0.3: nothing to do
    EXPECT_EQ(allReals(beyond), atStop);
}

// A master that computes its points as n h, or adds up its steps, ends its
// last step a few roundings past the stop time (fmusim: 199 * 0.1 + 0.1 =
// 20.000000000000004 for a stop time of 20): within 1e-9 max(1, |stop|) the
// step ends on the stop time, the points n h with the bits of a run whose
// last step ends on the stop time exactly.
TEST_F(ControlTest, ALastStepWithinTheToleranceEndsOnTheStopTime) {
    struct Master {
        const char* what;
        double (*point)(int k);
        bool sameBits;
    };
    const Master masters[] = {
        {"n h", [](int k) { return k * 0.1; }, true},
        {"added up", [](int k) {
             double t = 0.0;
             for (int j = 0; j < k; ++j) t += 0.1;
             return t;
         }, false},
    };
    fmiComponent exact = create();
    ASSERT_EQ(f.initializeSlave(exact, 0.0, fmiTrue, 20.0), fmiOK);
    for (int k = 0; k < 199; ++k) ASSERT_EQ(f.doStep(exact, k * 0.1, 0.1, fmiTrue), fmiOK);
    ASSERT_EQ(f.doStep(exact, record(exact)->time, 20.0 - record(exact)->time, fmiTrue), fmiOK);
    ASSERT_EQ(bitsOf(record(exact)->time), bitsOf(20.0));
    for (const Master& m : masters) {
        SCOPED_TRACE(m.what);
        fmiComponent c = create();
        ASSERT_EQ(f.initializeSlave(c, 0.0, fmiTrue, 20.0), fmiOK);
        for (int k = 0; k < 200; ++k) ASSERT_EQ(f.doStep(c, m.point(k), 0.1, fmiTrue), fmiOK) << k;
        EXPECT_GT(m.point(199) + 0.1, 20.0);
        EXPECT_EQ(bitsOf(record(c)->time), bitsOf(20.0));
        if (m.sameBits) {
            EXPECT_EQ(allReals(c), allReals(exact));
        }
        // The run is over: any step beyond the stop time fails.
        EXPECT_EQ(f.doStep(c, 20.0, 0.1, fmiTrue), fmiError);
    }
}

// A run can never be asked to go on without end: an infinite end needs a
// finite stop time, and a clock so large that a sub-step no longer moves it
// stops the step.
TEST_F(ControlTest, StepsThatCouldNeverEnd) {
    fmiComponent c = createInitialized();
    const auto before = allReals(c);
    EXPECT_EQ(f.doStep(c, 0.0, inf, fmiTrue), fmiError);
    EXPECT_EQ(f.doStep(c, inf, 1.0, fmiTrue), fmiError);
    EXPECT_EQ(bitsOf(record(c)->time), bitsOf(0.0));
    EXPECT_EQ(allReals(c), before);

    for (double stop : {nan, inf}) {
        SCOPED_TRACE(stop);
        ASSERT_EQ(f.initializeSlave(c, 0.0, fmiTrue, stop), fmiOK);
        EXPECT_EQ(f.doStep(c, 0.0, inf, fmiTrue), fmiError);
        EXPECT_EQ(bitsOf(record(c)->time), bitsOf(0.0));
    }

    ASSERT_EQ(f.initializeSlave(c, 0.0, fmiTrue, 0.05), fmiOK);
    EXPECT_EQ(f.doStep(c, 0.0, inf, fmiTrue), fmiError);
    EXPECT_EQ(bitsOf(record(c)->time), bitsOf(0.05));

    const double far = std::ldexp(1.0, 47);
    ASSERT_EQ(f.initializeSlave(c, far, fmiFalse, 0.0), fmiOK);
    set(c, model::vr::waveStateRate, 1.0);
    const auto stalled = allReals(c);
    EXPECT_EQ(f.doStep(c, far, 1.0, fmiTrue), fmiError);
    EXPECT_EQ(bitsOf(record(c)->time), bitsOf(far));
    EXPECT_EQ(allReals(c), stalled);

    // Just below, 0.01 still moves the clock by one unit in the last place.
    const double near = std::ldexp(1.0, 46);
    ASSERT_EQ(f.initializeSlave(c, near, fmiFalse, 0.0), fmiOK);
    EXPECT_EQ(f.doStep(c, near, 0.01, fmiTrue), fmiOK);
    EXPECT_EQ(bitsOf(record(c)->time), bitsOf(near + 0.01));
}

// Reset returns to the clock of a new instance and keeps everything written.
TEST_F(ControlTest, ResetKeepsWhatTheMasterWrote) {
    fmiComponent c = create();
    set(c, model::vr::mass, 1.0e6);     // mass
    set(c, model::vr::waveStateInitial, 0.25);     // waveStateInitial[0]
    ASSERT_EQ(f.initializeSlave(c, 2.0, fmiTrue, 3.0), fmiOK);
    ASSERT_EQ(f.doStep(c, 2.0, 0.5, fmiTrue), fmiOK);
    set(c, model::vr::massFactor, 2.0);      // massFactor, after initialisation: marked
    set(c, model::vr::measuredPosition, 4.0);     // an input

    ASSERT_EQ(f.resetSlave(c), fmiOK);
    const SlaveInstance* r = record(c);
    EXPECT_EQ(bitsOf(r->time), bitsOf(0.0));
    EXPECT_FALSE(r->stopTimeDefined);
    EXPECT_EQ(bitsOf(r->stopTime), bitsOf(0.0));
    EXPECT_TRUE(r->parametersChanged);
    EXPECT_EQ(get(c, model::vr::mass), 1.0e6);
    EXPECT_EQ(get(c, model::vr::massFactor), 2.0);
    EXPECT_EQ(get(c, model::vr::waveStateInitial), 0.25);
    EXPECT_EQ(get(c, model::vr::waveState), 0.25);  // the state restarts from its initial value
    EXPECT_EQ(get(c, model::vr::measuredPosition), 4.0);

    // After a reset the run goes on from 0 without a new initialisation,
    // exactly as a fresh instance initialised with the same values does.
    fmiComponent twin = create();
    set(twin, model::vr::mass, 1.0e6);
    set(twin, model::vr::massFactor, 2.0);
    set(twin, model::vr::waveStateInitial, 0.25);
    set(twin, model::vr::measuredPosition, 4.0);
    ASSERT_EQ(f.initializeSlave(twin, 0.0, fmiFalse, 0.0), fmiOK);
    ASSERT_EQ(f.doStep(c, 0.0, 0.2, fmiTrue), fmiOK);
    ASSERT_EQ(f.doStep(twin, 0.0, 0.2, fmiTrue), fmiOK);
    EXPECT_EQ(allReals(c), allReals(twin));
}

// A parameter acts at the next initialisation, not at the next step.
TEST_F(ControlTest, ParameterWrittenBetweenStepsWaitsForInitialisation) {
    fmiComponent a = createInitialized();
    fmiComponent b = createInitialized();
    for (fmiComponent c : {a, b}) {
        const fmiValueReference in[6] = {
            model::vr::controlForce, model::vr::controlForce + 1, model::vr::controlForce + 2,
            model::vr::measuredPosition, model::vr::measuredPosition + 1,
            model::vr::measuredPosition + 2};
        const double x[6] = {1e5, -2e4, 3e6, 1.0, -2.0, 0.1};
        ASSERT_EQ(f.setReal(c, in, 6, x), fmiOK);
        ASSERT_EQ(f.doStep(c, 0.0, 0.1, fmiTrue), fmiOK);
    }
    set(b, model::vr::velocityGain, 1.0);  // velocityGain[0]
    ASSERT_EQ(f.doStep(a, 0.1, 0.1, fmiTrue), fmiOK);
    ASSERT_EQ(f.doStep(b, 0.1, 0.1, fmiTrue), fmiOK);
    EXPECT_FALSE(record(b)->parametersChanged);
    auto ra = allReals(a);
    auto rb = allReals(b);
    EXPECT_NE(ra[24], rb[24]);
    rb[24] = ra[24];
    EXPECT_EQ(ra, rb);
}

TEST_F(ControlTest, TerminateKeepsTheInstanceUsable) {
    fmiComponent c = createInitialized();
    ASSERT_EQ(f.doStep(c, 0.0, 0.1, fmiTrue), fmiOK);
    const auto before = allReals(c);
    EXPECT_EQ(f.terminateSlave(c), fmiOK);
    EXPECT_EQ(bitsOf(record(c)->time), bitsOf(0.1));
    EXPECT_EQ(allReals(c), before);
    EXPECT_EQ(f.doStep(c, 0.1, 0.1, fmiTrue), fmiOK);
    EXPECT_EQ(bitsOf(record(c)->time), bitsOf(0.2));
}

TEST_F(ControlTest, NullComponentIsRefused) {
    EXPECT_EQ(f.initializeSlave(nullptr, 0.0, fmiFalse, 0.0), fmiError);
    EXPECT_EQ(f.resetSlave(nullptr), fmiError);
    EXPECT_EQ(f.doStep(nullptr, 0.0, 0.1, fmiTrue), fmiError);
    EXPECT_EQ(f.doStep(nullptr, 0.0, 0.0, fmiTrue), fmiError);
    EXPECT_EQ(f.terminateSlave(nullptr), fmiError);
}

// Fixed codes, with or without an instance, and out-arguments left alone.
TEST_F(ControlTest, UnsupportedFunctionsAnswerFixedCodes) {
    fmiComponent c = createInitialized();
    const auto before = allReals(c);
    for (fmiComponent target : {c, static_cast<fmiComponent>(nullptr)}) {
        for (fmiStatusKind kind : {fmiDoStepStatus, fmiPendingStatus, fmiLastSuccessfulTime}) {
            SCOPED_TRACE(kind);
            fmiStatus status = fmiPending;
            fmiReal real = -3.5;
            fmiInteger integer = 42;
            fmiBoolean boolean = 9;
            fmiString string = "mine";
            EXPECT_EQ(f.getStatus(target, kind, &status), fmiOK);
            EXPECT_EQ(f.getRealStatus(target, kind, &real), fmiOK);
            EXPECT_EQ(f.getIntegerStatus(target, kind, &integer), fmiOK);
            EXPECT_EQ(f.getBooleanStatus(target, kind, &boolean), fmiOK);
            EXPECT_EQ(f.getStringStatus(target, kind, &string), fmiDiscard);
            EXPECT_EQ(status, fmiPending);
            EXPECT_EQ(real, -3.5);
            EXPECT_EQ(integer, 42);
            EXPECT_EQ(boolean, 9);
            EXPECT_STREQ(string, "mine");
        }
        const fmiValueReference vr[1] = {model::vr::positionOutput};
        const fmiInteger order[1] = {1};
        double value[1] = {-8.0};
        EXPECT_EQ(f.getRealOutputDerivatives(target, vr, 1, order, value), fmiError);
        EXPECT_EQ(value[0], -8.0);
        EXPECT_EQ(f.setRealInputDerivatives(target, vr, 1, order, value), fmiError);
        EXPECT_EQ(f.cancelStep(target), fmiError);
        EXPECT_EQ(f.setDebugLogging(target, fmiTrue), fmiOK);
        EXPECT_EQ(f.setDebugLogging(target, fmiFalse), fmiOK);
    }
    EXPECT_EQ(allReals(c), before);
    EXPECT_TRUE(testmaster::logRecords().empty());
}

}  // namespace
}  // namespace fmi1test
