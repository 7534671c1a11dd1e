// The wide loop against the baseline loop, on the fast room itself: the same
// frames, states, rates and clocks into both, the same bits out; and which
// instances choose it, through each FMI version's loaded library.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "fast/fast_step.h"
#include "fast/fast_wide.h"
#include "model_table.h"
#include "tests/master/fmi2_master.h"
#include "tests/master/fmi3_master.h"
#include "tests/master/test_master.h"
#include "tests/support/bits.h"

namespace {

using quaystone::FastClock;
using quaystone::FastFrame;
using quaystone::FastStates;
using quaystone::FastVector;
using quaystone::StepEnd;
namespace vr = model::vr;

// What the CPU says, asked the way the C runtime asks it (cpuid and xgetbv
// in libgcc), apart from the library's own asking.
bool cpuHasAvx2() {
#if defined(__x86_64__) || defined(__i386__)
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

TEST(WideLoop, IsChosenExactlyWhereTheBuildHasItAndTheCpuRunsIt) {
    EXPECT_EQ(quaystone::fastWideLoopUsable(), quaystone::fastWideLoopBuilt() && cpuHasAvx2());
    const bool expected = quaystone::fastWideLoopUsable();

    testmaster::SlaveLibrary fmi1;
    ASSERT_TRUE(fmi1.load(testmaster::defaultLibraryPath())) << fmi1.error();
    fmiComponent c = fmi1.functions().instantiateSlave(
        "chooser", testmaster::modelGuid(), "", "", 0.0, fmiFalse, fmiFalse,
        testmaster::recordingCallbacks(), fmiFalse);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(testmaster::instanceRecord(c)->fast.wideLoop, expected) << "FMI 1.0";
    fmi1.functions().freeSlaveInstance(c);

    // FMI 2.0's and 3.0's reset forgets everything a master wrote, not the
    // choice of loop (nor a test's clearing of it).
    testmaster::Fmi2Library fmi2;
    ASSERT_TRUE(fmi2.load(testmaster::defaultFmi2LibraryPath())) << fmi2.error();
    const fmi2CallbackFunctions callbacks = testmaster::fmi2RecordingCallbacks();
    fmi2Component c2 = fmi2.functions().instantiate("chooser", fmi2CoSimulation,
                                                    testmaster::fmi2Guid(), "", &callbacks,
                                                    fmi2False, fmi2False);
    ASSERT_NE(c2, nullptr);
    quaystone::SlaveInstance* record2 = static_cast<quaystone::SlaveInstance*>(c2);
    EXPECT_EQ(record2->fast.wideLoop, expected) << "FMI 2.0";
    ASSERT_EQ(fmi2.functions().reset(c2), fmi2OK);
    EXPECT_EQ(record2->fast.wideLoop, expected) << "FMI 2.0 after fmi2Reset";
    record2->fast.wideLoop = false;
    ASSERT_EQ(fmi2.functions().reset(c2), fmi2OK);
    EXPECT_FALSE(record2->fast.wideLoop) << "FMI 2.0 after fmi2Reset, cleared";
    fmi2.functions().freeInstance(c2);

    testmaster::Fmi3Library fmi3;
    ASSERT_TRUE(fmi3.load(testmaster::fmi3LibraryPath())) << fmi3.error();
    fmi3Instance c3 = fmi3.functions().instantiateCoSimulation(
        "chooser", testmaster::instantiationToken(), nullptr, false, false, false, false, nullptr,
        0, nullptr, nullptr, nullptr);
    ASSERT_NE(c3, nullptr);
    EXPECT_EQ(testmaster::fmi3SlaveRecord(c3)->fast.wideLoop, expected) << "FMI 3.0";
    ASSERT_EQ(fmi3.functions().reset(c3), fmi3OK);
    EXPECT_EQ(testmaster::fmi3SlaveRecord(c3)->fast.wideLoop, expected) << "FMI 3.0 after fmi3Reset";
    fmi3.functions().freeInstance(c3);
}

// A seeded run straight into both loops: frames built from random matrices,
// inputs and headings as the loop builds them, random states and rates, zeros
// of either sign among them, and in a quarter of the runs one or two values
// anywhere that are subnormal, huge or not finite; clock shapes with
// remainders, stop times before and after the end and a clock too far out to
// move. Where the baseline's rates are finite, every bit of the states, rates
// and clock and the ending must agree; where they are not (the call is
// declined), the wide loop's must not be finite either.
TEST(WideLoop, SubStepsMatchTheBaselineBitForBit) {
    if (!quaystone::fastWideLoopUsable()) {
        GTEST_SKIP() << "the wide loop does not run here: no AVX2 on this CPU, or built without it";
    }
    std::mt19937_64 random(20270103);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    auto pick = [&random](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    const double inf = std::numeric_limits<double>::infinity();
    const double specials[] = {0.0,     -0.0,    5e-324, -2.5e-310, 1e-300,
                               1e200,   -1e200,  inf,    -inf,      std::numeric_limits<double>::quiet_NaN()};
    double reals[model::realCount];
    int finiteRuns = 0;
    int declinedRuns = 0;
    for (int run = 0; run < 4000; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        for (double& x : reals) x = pick(3) == 0 ? (pick(2) ? 0.0 : -0.0) : unit(random);
        for (int k = 0; k < 9; ++k) reals[vr::massInverse + k] *= 1e-6;  // no blow-up
        reals[vr::measuredPosition + 2] *= 10.0;                          // any heading
        for (int n = pick(4) == 0 ? 1 + pick(2) : 0; n > 0; --n) {
            reals[pick(model::realCount)] = specials[pick(10)];
        }
        FastFrame frame{};
        frame.heading = quaystone::HeadingTurn{0, 0.0, 1.0};
        quaystone::fastFrameTurn(&frame);
        quaystone::fastFrameMatrices(&frame, reals);
        quaystone::fastFrameInputs(&frame, reals);
        const double start = pick(20) == 0 ? 281474976710656.0 : 100.0 * unit(random);
        const bool stopDefined = pick(3) == 0;
        const FastClock clock{start + 0.5 * std::fabs(unit(random)) + 1e-3, stopDefined,
                              start + 0.6 * unit(random), quaystone::eulerStepSize};
        double h = 0.0;
        StepEnd ending = StepEnd::reached;
        if (!quaystone::subStepFollows(clock, start, &h, &ending)) continue;
        FastStates states = quaystone::fastStatesAt(reals + vr::waveState);
        FastStates rates = quaystone::fastStatesAt(reals + vr::waveStateRate);
        FastStates wideStates = states;
        FastStates wideRates = rates;
        double time = start, wideTime = start, wideH = h;
        StepEnd wideEnding = StepEnd::reached;
        quaystone::fastloop::baselineSubSteps(frame, clock, states, rates, time, h, ending);
        quaystone::fastWideSubSteps(frame, clock, &wideStates, &wideRates, &wideTime, &wideH,
                                    &wideEnding);
        if (!quaystone::fastFinite(rates)) {
            EXPECT_FALSE(quaystone::fastFinite(wideRates));
            ++declinedRuns;
            continue;
        }
        ++finiteRuns;
        EXPECT_EQ(bitsOf(time), bitsOf(wideTime));
        EXPECT_EQ(bitsOf(h), bitsOf(wideH));
        EXPECT_EQ(ending, wideEnding);
        const FastVector* a = &states.integratedWave;
        const FastVector* b = &wideStates.integratedWave;
        const FastVector* ra = &rates.integratedWave;
        const FastVector* rb = &wideRates.integratedWave;
        for (int v = 0; v < 5; ++v) {
            for (int k = 0; k < 3; ++k) {
                const double x = k < 2 ? a[v].pair[k] : a[v].third;
                const double y = k < 2 ? b[v].pair[k] : b[v].third;
                const double rx = k < 2 ? ra[v].pair[k] : ra[v].third;
                const double ry = k < 2 ? rb[v].pair[k] : rb[v].third;
                EXPECT_EQ(bitsOf(x), bitsOf(y)) << "state " << 3 * v + k;
                EXPECT_EQ(bitsOf(rx), bitsOf(ry)) << "rate " << 3 * v + k;
            }
        }
        if (HasFailure()) break;
    }
    // both outcomes must have come up often enough to mean something
    EXPECT_GT(finiteRuns, 2000);
    EXPECT_GT(declinedRuns, 50);
}

}  // namespace
