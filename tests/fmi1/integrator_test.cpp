// Sub-steps counted and measured on the probe library (the real slave with
// stand-in equation stages that keep the rates and log their calls).
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "probe.h"
#include "fmi1_fixture.h"

namespace fmi1test {
namespace {

// Measures how doStep divides a communication step into sub-steps, using the log that the probe
// stages write into the instance's own scratch arrays. A test clears that log, calls the slave and
// then reads back counts, stage codes or clocks. The counters run on from call to call, so a log
// that is not cleared mixes the sub-steps of several calls. Clocks and states are mostly compared
// bit for bit, which pins the order of the floating-point operations as well as their result.
class IntegratorTest : public SlaveTest {
protected:
    IntegratorTest() : SlaveTest(QUAYSTONE_PROBE_PATH) {}

    // The counters double as write positions for the log, so zeroing them also makes the next call
    // log from the first slot again.
    static void clearProbe(fmiComponent c) {
        SlaveInstance* r = record(c);
        std::memset(r->temporaries, 0, sizeof r->temporaries);
        std::memset(r->workspace, 0, sizeof r->workspace);
    }

    static int calls(fmiComponent c, int counter) {
        return static_cast<int>(record(c)->temporaries[counter]);
    }

    // The stage codes logged since the last clearProbe.
    static std::vector<double> sequence(fmiComponent c) {
        const SlaveInstance* r = record(c);
        // callCount goes on counting when the log is full, so this is meant for at most
        // probe::sequenceCapacity calls since the last clear.
        const int n = static_cast<int>(r->temporaries[probe::callCount]);
        return std::vector<double>(r->temporaries + probe::sequenceStart,
                                   r->temporaries + probe::sequenceStart + n);
    }

    // Sub-step sizes, from the clock logged at each dynamic evaluation.
    static std::vector<double> stepSizes(fmiComponent c, double startClock) {
        const SlaveInstance* r = record(c);
        const int n = calls(c, probe::dynamicCount);
        std::vector<double> h;
        double previous = startClock;
        // The clock is logged after it has advanced, so each size is a difference of neighbours:
        // from 0.1, clocks 0.11, 0.12 and 0.125 give 0.01, 0.01 and 0.005. Beyond
        // probe::clockCapacity evaluations the later sizes are left out.
        for (int k = 0; k < n && k < probe::clockCapacity; ++k) {
            h.push_back(r->workspace[k] - previous);
            previous = r->workspace[k];
        }
        return h;
    }
};

const double nan = std::numeric_limits<double>::quiet_NaN();

struct Call {
    double point, step;
    fmiStatus status;
    int subSteps;
    double clock;
};

TEST_F(IntegratorTest, SubStepCounts) {
    // The calls of one case run on the same instance, each from the clock the previous one left.
    // In the third case the clock stands at 1.0 and the step ends at 2.0 + 0.5, so 1.5 s are
    // covered: 150 sub-steps and a rounding remainder. With a NaN stop time the last sub-step is
    // not shortened, and the clock ends at 0.03 instead of 0.025.
    const struct {
        const char* what;
        double tStart;
        fmiBoolean stopDefined;
        double stop;
        Call calls[3];
        int callCount;
    } cases[] = {
        {"ten of 0.01 and a rounding remainder, then ten",
         0.0, fmiFalse, 0.0, {{0.0, 0.1, fmiOK, 11, 0.1}, {0.1, 0.1, fmiOK, 10, 0.2}}, 2},
        {"two full and a short one", 0.0, fmiFalse, 0.0, {{0.0, 0.025, fmiOK, 3, 0.025}}, 1},
        {"from the clock, not the communication point",
         1.0, fmiFalse, 0.0, {{2.0, 0.5, fmiOK, 151, 2.5}}, 1},
        {"end at the stop time", 0.0, fmiTrue, 0.3, {{0.0, 0.3, fmiOK, 30, 0.3}}, 1},
        {"end beyond the stop time",
         0.0, fmiTrue, 0.3,
         {{0.0, 0.5, fmiError, 30, 0.3}, {0.3, 0.1, fmiError, 0, 0.3}, {0.0, 0.2, fmiOK, 0, 0.3}},
         3},
        {"stop time inside a sub-step", 0.0, fmiTrue, 0.015, {{0.0, 0.1, fmiError, 2, 0.015}}, 1},
        {"NaN stop time limits nothing", 0.0, fmiTrue, nan, {{0.0, 0.025, fmiOK, 3, 0.03}}, 1},
    };
    for (const auto& sc : cases) {
        SCOPED_TRACE(sc.what);
        fmiComponent c = create();
        ASSERT_EQ(f.initializeSlave(c, sc.tStart, sc.stopDefined, sc.stop), fmiOK);
        for (int k = 0; k < sc.callCount; ++k) {
            const Call& call = sc.calls[k];
            SCOPED_TRACE(k);
            clearProbe(c);
            EXPECT_EQ(f.doStep(c, call.point, call.step, fmiTrue), call.status);
            EXPECT_EQ(calls(c, probe::dynamicCount), call.subSteps);
            EXPECT_EQ(calls(c, probe::outputCount), call.subSteps);
            // Compared without a tolerance: the last sub-step has to land on the very end time,
            // not near it.
            EXPECT_EQ(bitsOf(record(c)->time), bitsOf(call.clock));
        }
        release(c);
    }
}

TEST_F(IntegratorTest, SubStepSizes) {
    fmiComponent c = createInitialized();
    clearProbe(c);
    ASSERT_EQ(f.doStep(c, 0.0, 0.1, fmiTrue), fmiOK);
    std::vector<double> h = stepSizes(c, 0.0);
    ASSERT_EQ(h.size(), 11u);
    // Ten additions of 0.01 fall short of 0.1; the last sub-step closes the gap.
    double clock = 0.0;
    // Added up one by one, as the slave's clock is; 10 * 0.01 would round differently and hide the
    // gap of about 1.4e-17.
    for (int k = 0; k < 10; ++k) clock = clock + 0.01;
    EXPECT_LT(clock, 0.1);
    EXPECT_EQ(bitsOf(record(c)->workspace[9]), bitsOf(clock));
    EXPECT_GT(h[10], 0.0);
    EXPECT_LT(h[10], 1e-16);

    clearProbe(c);
    ASSERT_EQ(f.doStep(c, 0.1, 0.025, fmiTrue), fmiOK);
    h = stepSizes(c, 0.1);
    ASSERT_EQ(h.size(), 3u);
    EXPECT_NEAR(h[2], 0.005, 1e-15);

    fmiComponent stopped = create();
    ASSERT_EQ(f.initializeSlave(stopped, 0.0, fmiTrue, 0.015), fmiOK);
    clearProbe(stopped);
    EXPECT_EQ(f.doStep(stopped, 0.0, 0.1, fmiTrue), fmiError);
    // The second sub-step is cut to 0.005 so that the clock stops at the stop time, not at 0.02.
    EXPECT_EQ(bitsOf(record(stopped)->workspace[0]), bitsOf(0.01));
    EXPECT_EQ(bitsOf(record(stopped)->workspace[1]), bitsOf(0.015));
}

// Every state advances by h times its rate, rounded before the sum, with the
// rates as they stand: here nothing recomputes them between sub-steps.
TEST_F(IntegratorTest, EulerUpdateOverSeveralSubSteps) {
    fmiComponent c = createInitialized();
    double s[15], r[15];
    for (int k = 0; k < 15; ++k) {
        r[k] = (k + 1) / 3.0 - 2.0;
        // The states run from 1/128 to about 129 and the rates from -5/3 to 3, so the sums round
        // at very different magnitudes.
        s[k] = std::ldexp(1.0, k - 7) + 0.1 * k;
        set(c, model::vr::waveState + static_cast<fmiValueReference>(k), s[k]);
        set(c, model::vr::waveStateRate + static_cast<fmiValueReference>(k), r[k]);
    }
    ASSERT_EQ(f.doStep(c, 0.0, 0.025, fmiTrue), fmiOK);
    // Derived from the summed clock, because the literal 0.005 may differ from it in the last bits
    // and the comparison is exact.
    const double h3 = 0.025 - (0.0 + 0.01 + 0.01);
    for (int k = 0; k < 15; ++k) {
        SCOPED_TRACE(k);
        double expected = s[k];
        expected = 0.01 * r[k] + expected;
        expected = 0.01 * r[k] + expected;
        expected = h3 * r[k] + expected;
        const fmiValueReference k32 = static_cast<fmiValueReference>(k);
        EXPECT_EQ(bitsOf(get(c, model::vr::waveState + k32)), bitsOf(expected));
        EXPECT_EQ(bitsOf(get(c, model::vr::waveStateRate + k32)), bitsOf(r[k]));
    }
}

// The stages run in their sequences: initialisation once through, each
// sub-step dynamic then output, termination and empty steps none.
TEST_F(IntegratorTest, StageSequences) {
    using probe::dynamicCode;
    using probe::initialCode;
    using probe::outputCode;
    fmiComponent c = create();
    EXPECT_EQ(sequence(c), std::vector<double>{});  // instantiation runs no stage
    ASSERT_EQ(f.initializeSlave(c, 0.0, fmiFalse, 0.0), fmiOK);
    EXPECT_EQ(sequence(c), (std::vector<double>{initialCode, dynamicCode, outputCode}));

    clearProbe(c);
    ASSERT_EQ(f.doStep(c, 0.0, 0.025, fmiTrue), fmiOK);
    EXPECT_EQ(sequence(c), (std::vector<double>{dynamicCode, outputCode, dynamicCode, outputCode,
                                                dynamicCode, outputCode}));

    clearProbe(c);
    // A step of size zero at the clock is accepted here but runs no sub-step, so the log stays
    // empty.
    ASSERT_EQ(f.doStep(c, 0.025, 0.0, fmiTrue), fmiOK);
    ASSERT_EQ(f.terminateSlave(c), fmiOK);
    EXPECT_EQ(sequence(c), std::vector<double>{});

    // The log was empty before this call, so the three entries come from the reset, which
    // initialises the instance again.
    ASSERT_EQ(f.resetSlave(c), fmiOK);
    EXPECT_EQ(sequence(c), (std::vector<double>{initialCode, dynamicCode, outputCode}));
}

}  // namespace
}  // namespace fmi1test
