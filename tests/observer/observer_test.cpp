// The observer through the loaded library: the matrices built at
// initialisation, the right-hand side and the outputs, bit for bit, plus the
// behaviour a ship engineer checks and the recorded regression scenarios.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "model_table.h"
#include "tests/master/test_master.h"
#include "tests/master/fixture_runner.h"
#include "tests/support/bits.h"
#include "trig/trig.h"

namespace {

namespace vr = model::vr;

// 5637.5 plus one unit in the last place.
const double surgeQuadratic = fromBits(0x40B6058000000001ULL);

// Unlike a comparison of doubles, this tells 0.0 from -0.0 and accepts a NaN that has the same
// bits.
#define EXPECT_BITS(expected, actual) EXPECT_EQ(bitsOf(expected), bitsOf(actual))

// The static library is loaded by the first call and reused by later ones. If loading fails the
// process aborts, since the tests here all need the slave.
const testmaster::SlaveFunctions& slaveFunctions() {
    static testmaster::SlaveLibrary library;
    if (!library.loaded() && !library.load(testmaster::defaultLibraryPath())) {
        std::fprintf(stderr, "cannot load the slave: %s\n", library.error().c_str());
        std::abort();
    }
    return library.functions();
}

// One instance, created with the recording callbacks and freed at the end.
class Observer {
public:
    Observer() : f_(slaveFunctions()) {
        c_ = f_.instantiateSlave("observer", testmaster::modelGuid(), "file:///C:/quaystone", "",
                                 0.0, fmiFalse, fmiFalse, testmaster::recordingCallbacks(),
                                 fmiFalse);
        // A constructor cannot use ASSERT, which needs a plain return, so a null instance is
        // recorded as a failure and construction goes on.
        EXPECT_NE(c_, nullptr);
    }
    ~Observer() { f_.freeSlaveInstance(c_); }
    // Two copies would free the same instance twice.
    Observer(const Observer&) = delete;
    Observer& operator=(const Observer&) = delete;

    void set(fmiValueReference ref, double value) {
        // A failing ASSERT returns from this helper only; the test that called it records the
        // failure and carries on.
        ASSERT_EQ(f_.setReal(c_, &ref, 1, &value), fmiOK);
    }
    // Writes to consecutive value references: three values given at first go to first, first + 1
    // and first + 2.
    void set(fmiValueReference first, std::initializer_list<double> values) {
        for (double v : values) {
            set(first++, v);
        }
    }
    // EXPECT rather than ASSERT, because ASSERT cannot leave a function that returns a value. A
    // refused read fails the test and yields the 0.0 set here.
    double get(fmiValueReference ref) const {
        double value = 0.0;
        EXPECT_EQ(f_.getReal(c_, &ref, 1, &value), fmiOK);
        return value;
    }
    std::vector<double> get(fmiValueReference first, int count) const {
        std::vector<double> out;
        for (int k = 0; k < count; ++k) {
            out.push_back(get(first + static_cast<fmiValueReference>(k)));
        }
        return out;
    }
    // The stop time is declared undefined, so the last 0.0 is only a placeholder.
    void initialize() { ASSERT_EQ(f_.initializeSlave(c_, 0.0, fmiFalse, 0.0), fmiOK); }
    void reset() { ASSERT_EQ(f_.resetSlave(c_), fmiOK); }
    void step(double t, double h) { ASSERT_EQ(f_.doStep(c_, t, h, fmiTrue), fmiOK); }

private:
    const testmaster::SlaveFunctions& f_;
    fmiComponent c_ = nullptr;
};

// Every element of a quantity against the expected values, bit for bit, so
// the sign of every zero counts.
void expectQuantity(const Observer& o, const char* name, fmiValueReference first,
                    const std::vector<double>& expected) {
    // The length of expected decides how many consecutive reals are read, so a list that is too
    // short leaves elements unchecked.
    const std::vector<double> actual = o.get(first, static_cast<int>(expected.size()));
    for (std::size_t k = 0; k < expected.size(); ++k) {
        EXPECT_EQ(bitsOf(expected[k]), bitsOf(actual[k]))
            << name << " element " << k << ": expected " << expected[k] << ", got " << actual[k];
    }
}

// Nine elements of a 3 by 3 matrix, row by row, with positive zeros off the diagonal; a quantity
// with a -0.0 there does not match.
std::vector<double> diagonal(double a, double b, double c) {
    return {a, 0.0, 0.0, 0.0, b, 0.0, 0.0, 0.0, c};
}

// ---- initial equations ------------------------------------------------------------

TEST(InitialEquations, DefaultParametersGiveTheDocumentedMatrices) {
    Observer o;
    o.initialize();
    // Products of the defaults land one unit in the last place above the
    // nearest doubles of 0.16, 0.04 and 0.72.
    const double freqSquared = fromBits(bitsOf(0.16) + 1);
    const double dampFreq = fromBits(bitsOf(0.04) + 1);
    const double k1Lower = fromBits(bitsOf(0.72) + 1);
    // Ties the three constants to the products they stand for, evaluated on the test's side. If
    // these fail, the expected values are off, not the library.
    EXPECT_BITS(0.4 * 0.4, freqSquared);
    EXPECT_BITS(0.1 * 0.4, dampFreq);
    EXPECT_BITS((1.0 - 0.1) * (0.4 + 0.4), k1Lower);

    expectQuantity(o, "waveFreqSquared", vr::waveFreqSquared,
                   diagonal(freqSquared, freqSquared, freqSquared));
    expectQuantity(o, "waveDampFreq", vr::waveDampFreq, diagonal(dampFreq, dampFreq, dampFreq));
    // The lower three rows of the 6 by 6 waveSystem hold f, about -0.16, on the diagonal of the
    // left block and d, about -0.08, on that of the right block. The upper rows hold a zero block
    // and the identity.
    const double f = -freqSquared;
    const double d = -2.0 * dampFreq;
    const double z = -0.0;  // off-diagonal zeros of the negated and scaled blocks
    expectQuantity(o, "waveSystem", vr::waveSystem,
                   {0.0, 0.0, 0.0, 1.0, 0.0, 0.0,  //
                    0.0, 0.0, 0.0, 0.0, 1.0, 0.0,  //
                    0.0, 0.0, 0.0, 0.0, 0.0, 1.0,  //
                    f,   z,   z,   d,   z,   z,    //
                    z,   f,   z,   z,   d,   z,    //
                    z,   z,   f,   z,   z,   d});
    expectQuantity(o, "waveOutput", vr::waveOutput,
                   {0.0, 0.0, 0.0, 1.0, 0.0, 0.0,  //
                    0.0, 0.0, 0.0, 0.0, 1.0, 0.0,  //
                    0.0, 0.0, 0.0, 0.0, 0.0, 1.0});
    expectQuantity(o, "dampingMatrix", vr::dampingMatrix, diagonal(30000.0, 45000.0, 1e8));
    // 1.4 * 2365000 = 3311000 serves both surge and sway; the factor does not touch the yaw
    // element.
    const double surgeMass = 1.4 * 2365000.0;
    expectQuantity(o, "massMatrix", vr::massMatrix,
                   diagonal(surgeMass, surgeMass, 2351795416.6667));
    // Each expected element is one division, rounded once; an inverse that reached it through
    // further rounding could miss the last bit.
    expectQuantity(o, "massInverse", vr::massInverse,
                   diagonal(1.0 / surgeMass, 1.0 / surgeMass, 1.0 / 2351795416.6667));
    expectQuantity(o, "biasTimeInverse", vr::biasTimeInverse, diagonal(0.001, 0.001, 0.001));
    expectQuantity(o, "k1Upper", vr::k1Upper, {-13.5, -13.5, -13.5});
    expectQuantity(o, "k1Lower", vr::k1Lower, {k1Lower, k1Lower, k1Lower});
    // Six rows by three columns: a diagonal block of k1Upper stacked on a diagonal block of
    // k1Lower.
    expectQuantity(o, "gainK1", vr::gainK1,
                   {-13.5, 0.0, 0.0, 0.0, -13.5, 0.0, 0.0, 0.0, -13.5,  //
                    k1Lower, 0.0, 0.0, 0.0, k1Lower, 0.0, 0.0, 0.0, k1Lower});
    expectQuantity(o, "gainK3", vr::gainK3, diagonal(20000.0, 20000.0, 5e6));
    expectQuantity(o, "gainK4", vr::gainK4, diagonal(1e6, 1e6, 8e7));
    // Reads 15 consecutive reals from waveState on, which takes in the whole state vector and not
    // just the wave part.
    expectQuantity(o, "states", vr::waveState, std::vector<double>(15, 0.0));
}

// The first two elements of the initial pose, 5.0 and 7.0, must vanish while the heading reaches
// both the initial position and the estimate. The bias heading is a product with zero, which keeps
// the sign of the heading and turns infinity into NaN.
TEST(InitialEquations, InitialPoseGivesOnlyTheHeading) {
    struct Case {
        double heading;
        double biasHeading;  // heading times +0.0
    };
    // -0.5 * 0.0 is -0.0, 0.25 * 0.0 is 0.0 and infinity * 0.0 is NaN.
    const Case cases[] = {
        {-0.5, -0.0},
        {0.25, 0.0},
        {INFINITY, NAN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.heading);
        Observer o;
        o.set(vr::initialPose, {5.0, 7.0, c.heading});
        o.set(vr::positionInitial, {1.0, 2.0, 3.0});  // replaced at initialisation
        o.initialize();
        expectQuantity(o, "positionInitial", vr::positionInitial, {0.0, 0.0, c.heading});
        expectQuantity(o, "positionEstimate", vr::positionEstimate, {0.0, 0.0, c.heading});
        const double bias = o.get(vr::biasInitial + 2);
        // Which NaN comes out is left open, so its bits are not compared; the finite cases check
        // the sign of the zero.
        if (std::isnan(c.biasHeading)) {
            EXPECT_TRUE(std::isnan(bias));
        } else {
            EXPECT_BITS(c.biasHeading, bias);
        }
        EXPECT_BITS(0.0, o.get(vr::biasInitial));
    }
}

// An inversion that fails must leave the previous result alone. The matrix is made singular twice:
// first when the inverse is still all zeros, then when it holds values from a good run.
TEST(InitialEquations, SingularMassMatrixKeepsTheEarlierInverseAcrossResets) {
    Observer o;
    // A factor of 0 makes the surge and sway masses 0.
    o.set(vr::massFactor, 0.0);
    o.initialize();  // succeeds although nothing can be inverted
    expectQuantity(o, "massInverse", vr::massInverse, std::vector<double>(9, 0.0));

    // The reset evaluates the initial equations again with the new factor, giving a mass of 2.0 *
    // 2365000 = 4730000 that can be inverted.
    o.set(vr::massFactor, 2.0);
    o.reset();
    const double surge = 1.0 / (2.0 * 2365000.0);
    const std::vector<double> inverse = diagonal(surge, surge, 1.0 / 2351795416.6667);
    expectQuantity(o, "massInverse", vr::massInverse, inverse);

    // Only the yaw element becomes 0; the factor of 2.0 written earlier still holds after the
    // reset.
    o.set(vr::yawInertia, 0.0);
    o.reset();
    // The zero in massMatrix proves that the equations did run again, so the old yaw element in
    // massInverse was kept and not merely never revisited.
    expectQuantity(o, "massMatrix", vr::massMatrix, diagonal(2.0 * 2365000.0, 2.0 * 2365000.0, 0.0));
    expectQuantity(o, "massInverse", vr::massInverse, inverse);
}

// Follows values written before initialisation into the states, then a parameter written
// afterwards: it must wait for the reset, even with a step in between.
TEST(InitialEquations, InitialValuesAndParametersActAtTheNextInitialisation) {
    Observer o;
    o.set(vr::waveStateInitial, 0.2);
    o.set(vr::velocityInitial, {0.5, -0.25, 0.125});
    o.set(vr::biasInitial, 9.0);  // replaced at initialisation
    o.initialize();
    EXPECT_BITS(0.2, o.get(vr::waveState));
    expectQuantity(o, "velocityEstimate", vr::velocityEstimate, {0.5, -0.25, 0.125});
    EXPECT_BITS(0.0, o.get(vr::biasInitial));
    EXPECT_BITS(0.0, o.get(vr::biasEstimate));

    // Written while the instance is running. The step must still use the old gainK4; after the
    // reset the entries are 10000 times these numbers, so 2.0 gives 20000.
    o.set(vr::velocityGain, {1.0, 2.0, 3.0});
    o.step(0.0, 0.1);
    expectQuantity(o, "gainK4 before reset", vr::gainK4, diagonal(1e6, 1e6, 8e7));
    o.reset();
    expectQuantity(o, "gainK4 after reset", vr::gainK4, diagonal(10000.0, 20000.0, 30000.0));
    // The reset restarts the states from the initial values the master wrote.
    EXPECT_BITS(0.2, o.get(vr::waveState));
    expectQuantity(o, "velocityEstimate", vr::velocityEstimate, {0.5, -0.25, 0.125});
}

// ---- dynamic and output equations ------------------------------------------------

TEST(DynamicEquations, ZeroStatesAndInputsGiveZeroRatesAndTheIdentityRotation) {
    Observer o;
    o.initialize();
    // Rows of the rotation are (cos, -sin, 0), (sin, cos, 0) and (0, 0, 1).
    expectQuantity(o, "rotation", vr::rotation,
                   {1.0, -0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0});  // -sin(0) is -0.0
    expectQuantity(o, "rates", vr::waveStateRate, std::vector<double>(15, 0.0));
    expectQuantity(o, "positionOutput", vr::positionOutput, {0.0, 0.0, 0.0});
    expectQuantity(o, "velocityOutput", vr::velocityOutput, {0.0, 0.0, 0.0});
}

// With a surge of 1 and no sway, the earth velocity is the first column of the rotation, (cos,
// sin, 0).
TEST(DynamicEquations, QuarterTurnRotatesSurgeIntoEast) {
    const double psi = 1.5707963267948966;  // the double nearest pi/2
    Observer o;
    o.set(vr::velocityInitial, {1.0, 0.0, 0.0});
    // The heading is given through the measurement, not the initial pose, since that is what the
    // rotation reads.
    o.set(vr::measuredPosition + 2, psi);
    o.initialize();
    // The double psi lies just below pi/2, so its cosine is about 6e-17 and not zero. The two
    // bounds confirm this before the value is used. It comes from realCos because another cosine
    // might differ in the last bit.
    const double c = realCos(psi);
    EXPECT_GT(c, 0.0);
    EXPECT_LT(c, 1e-16);
    expectQuantity(o, "earthVelocity", vr::earthVelocity, {c, 1.0, 0.0});
    expectQuantity(o, "earthVelocityOut", vr::earthVelocityOut, {c, 1.0, 0.0});
    expectQuantity(o, "velocityOutput", vr::velocityOutput, {c, 1.0, 0.0});
    EXPECT_BITS(psi, o.get(vr::measuredHeading));
}

// Each axis adds a linear part and a part that grows with the square of the speed but keeps its
// sign. For u = 2 that is 30000 * 2 = 60000 plus about 5637.5 * 4 = 22550; for u = -2 both parts
// change sign.
TEST(DynamicEquations, QuadraticDampingOpposesTheMotion) {
    struct Case {
        double u, v;
        double surge, sway;  // dampingForce: linear plus quadratic
    };
    // At 2^60 the linear part is near 2^75, while neighbouring doubles around the quadratic part,
    // near 2^132, are 2^80 apart. The sum therefore rounds to the quadratic part alone.
    const double two60 = std::ldexp(1.0, 60);
    const Case cases[] = {
        {2.0, 0.0, 60000.0 + 4.0 * surgeQuadratic, 0.0},
        {-2.0, 0.0, -60000.0 - 4.0 * surgeQuadratic, 0.0},
        {0.0, -1.5, 0.0, -67500.0 - 61690.5},
        // So fast that the linear part vanishes in the rounding: the surge
        // coefficient's last bit shows.
        {two60, 0.0, std::ldexp(surgeQuadratic, 120), 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "u = " << c.u << ", v = " << c.v);
        Observer o;
        o.set(vr::velocityInitial, {c.u, c.v, 0.0});
        o.initialize();
        expectQuantity(o, "dampingForce", vr::dampingForce, {c.surge, c.sway, 0.0});
    }
}

// The measured heading is a full turn ahead of the estimate. The innovation must come out as about
// 6.283 and not as 0.
TEST(DynamicEquations, HeadingInnovationIsNotWrapped) {
    const double twoPi = 6.283185307179586;
    Observer o;
    // The heading of the initial pose becomes the position estimate, so the estimate starts at
    // 0.1.
    o.set(vr::initialPose + 2, 0.1);
    o.set(vr::measuredPosition + 2, twoPi + 0.1);
    o.initialize();
    const double innovation = o.get(vr::innovation + 2);
    // Repeats the slave's arithmetic, because adding and then subtracting 0.1 may not give back
    // twoPi exactly. The looser check below ties the result to a full turn.
    EXPECT_BITS((twoPi + 0.1) - 0.1, innovation);
    EXPECT_NEAR(innovation, twoPi, 1e-12);
}

// With all states zero, a force of 1 leaves the inverse mass itself as the surge rate, about
// 3.02e-7. The other rates must stay positive zeros, as the force enters through the velocity
// equation alone.
TEST(DynamicEquations, UnitSurgeForceGivesTheInverseSurgeMass) {
    Observer o;
    o.set(vr::controlForce, {1.0, 0.0, 0.0});
    o.initialize();
    expectQuantity(o, "velocityRate", vr::velocityRate, {1.0 / (1.4 * 2365000.0), 0.0, 0.0});
    expectQuantity(o, "waveStateRate", vr::waveStateRate, std::vector<double>(6, 0.0));
    expectQuantity(o, "biasRate", vr::biasRate, {0.0, 0.0, 0.0});
    expectQuantity(o, "positionRate", vr::positionRate, {0.0, 0.0, 0.0});
}

// Setting an input must change nothing that can be read until the next step evaluates the
// equations.
TEST(DynamicEquations, InputsEnterAtTheNextEvaluation) {
    Observer o;
    o.set(vr::measuredPosition, {1.0, 2.0, 0.3});
    o.set(vr::controlForce, {1e5, -2e4, 3e6});
    o.initialize();
    // Taken before the inputs change; the expected states further down are built from these old
    // rates.
    const std::vector<double> states = o.get(vr::waveState, 15);
    const std::vector<double> rates = o.get(vr::waveStateRate, 15);
    const std::vector<double> positionOut = o.get(vr::positionOutput, 3);
    const std::vector<double> velocityOut = o.get(vr::velocityOutput, 3);

    // Every input gets a new value, so a slave that evaluated on setReal would show it in the
    // checks that follow.
    o.set(vr::measuredPosition, {-4.0, 5.0, -0.7});
    o.set(vr::controlForce, {-1e5, 2e4, -3e6});
    expectQuantity(o, "positionOutput unchanged", vr::positionOutput, positionOut);
    expectQuantity(o, "velocityOutput unchanged", vr::velocityOutput, velocityOut);
    expectQuantity(o, "measurement unchanged", vr::measurement, {1.0, 2.0, 0.3});

    // The first sub-step integrates with the rates of the old inputs; the
    // evaluation at its end takes the new ones.
    o.step(0.0, 0.01);
    std::vector<double> expected;
    for (int k = 0; k < 15; ++k) {
        // One explicit Euler step: 0.01 times the old rate plus the old state, for each of the 15
        // states.
        expected.push_back(0.01 * rates[k] + states[k]);
    }
    expectQuantity(o, "states after one sub-step", vr::waveState, expected);
    // The copies inside the model now hold the new inputs, which shows that the evaluation at the
    // end of the step did take place.
    expectQuantity(o, "measurement", vr::measurement, {-4.0, 5.0, -0.7});
    expectQuantity(o, "forceInput", vr::forceInput, {-1e5, 2e4, -3e6});
}

// Drives the instance with a moving measurement, then rebuilds both outputs from the states and
// the measured heading.
TEST(DynamicEquations, OutputsAreThePositionEstimateAndTheEarthFrameVelocity) {
    Observer o;
    o.set(vr::velocityInitial, {1.5, -0.5, 0.02});
    o.set(vr::initialPose + 2, 0.0);
    double t = 0.0;
    o.initialize();
    for (int n = 0; n < 20; ++n) {
        // The heading estimate trails the measurement: the rotation must use
        // the measured heading.
        o.set(vr::measuredPosition, {0.1 * n, -0.05 * n, 1.0 + 0.01 * n});
        o.step(t, 0.1);
        t += 0.1;
    }
    // The last pass, n = 19, leaves a measured heading of about 1.19.
    const double psi = o.get(vr::measuredPosition + 2);
    // Without a clear gap between the two headings, the comparison below could not tell which of
    // them the rotation used.
    ASSERT_GT(std::fabs(psi - o.get(vr::positionEstimate + 2)), 0.1);
    const std::vector<double> nu = o.get(vr::velocityEstimate, 3);
    double s, c;
    realSinCos(psi, &s, &c);
    expectQuantity(o, "positionOutput", vr::positionOutput, o.get(vr::positionEstimate, 3));
    // The products with 0.0 and the brackets look idle but repeat a full matrix product term by
    // term, so that rounding and the signs of zeros come out the same.
    expectQuantity(o, "velocityOutput", vr::velocityOutput,
                   {(c * nu[0] + -s * nu[1]) + 0.0 * nu[2], (s * nu[0] + c * nu[1]) + 0.0 * nu[2],
                    ((0.0 * nu[0]) + 0.0 * nu[1]) + 1.0 * nu[2]});
}

// ---- what a ship engineer checks ------------------------------------------------------

TEST(ShipBehaviour, EstimatesSettleOnAConstantMeasurement) {
    Observer o;
    o.set(vr::measuredPosition, {10.0, -5.0, 0.2});
    o.initialize();
    double t = 0.0;
    for (int n = 0; n < 6000; ++n) {
        o.step(t, 0.1);
        // Summed like the steps themselves, so each step starts where the one before ended.
        t += 0.1;
    }
    // After 600 s with zero thrust: within 1 mm and 1 mrad, and at rest.
    EXPECT_NEAR(o.get(vr::positionOutput), 10.0, 1e-3);
    EXPECT_NEAR(o.get(vr::positionOutput + 1), -5.0, 1e-3);
    EXPECT_NEAR(o.get(vr::positionOutput + 2), 0.2, 1e-3);
    EXPECT_NEAR(o.get(vr::velocityEstimate), 0.0, 1e-4);
    EXPECT_NEAR(o.get(vr::velocityEstimate + 1), 0.0, 1e-4);
    EXPECT_NEAR(o.get(vr::velocityEstimate + 2), 0.0, 1e-5);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(o.get(vr::velocityOutput + static_cast<fmiValueReference>(k)), 0.0, 1e-4);
    }
}

TEST(ShipBehaviour, SteadySurgeForceBuildsUpSurgeVelocity) {
    // A ship heading north pushed by a constant surge force, its measured
    // position following the free acceleration F / m.
    const double force = 1e5;
    // 1e5 / 3311000 is about 0.0302 m/s^2, so the surge should be near 0.30 m/s after 10 s and 3.6
    // m/s after 120 s.
    const double acceleration = force / (1.4 * 2365000.0);
    Observer o;
    o.set(vr::controlForce, {force, 0.0, 0.0});
    o.initialize();
    double t = 0.0;
    double previous = 0.0;
    for (int n = 1; n <= 1200; ++n) {
        // The position at the start of the step. Only the first element is written; the other two
        // measurements keep their initial values.
        o.set(vr::measuredPosition, 0.5 * acceleration * t * t);
        o.step(t, 0.1);
        t += 0.1;
        // Checks once every 10 s of simulated time, twelve times in all.
        if (n % 100 == 0) {
            const double surge = o.get(vr::velocityEstimate);
            SCOPED_TRACE(testing::Message() << "t = " << t << " s, surge " << surge << " m/s");
            EXPECT_GT(surge, previous);
            // Allows 10 percent: at 10 s the surge may lie between about 0.27 and 0.33 m/s.
            EXPECT_NEAR(surge, acceleration * t, 0.1 * acceleration * t);
            // A pure surge force at zero heading must not leak into sway, not even as a rounding
            // error or a negative zero.
            EXPECT_BITS(0.0, o.get(vr::velocityEstimate + 1));
            EXPECT_GT(o.get(vr::velocityOutput), 0.0);  // heading north: surge is north
            previous = surge;
        }
    }
}

// ---- recorded scenarios ------------------------------------------------------------------

FixtureSlaveApi fixtureApi() {
    const testmaster::SlaveFunctions& f = slaveFunctions();
    return FixtureSlaveApi{f.instantiateSlave, f.freeSlaveInstance, f.initializeSlave, f.resetSlave,
                           f.doStep, f.setReal, f.getReal};
}

// The parameter is the name of a recording inside the fixture directory.
class RecordedScenario : public testing::TestWithParam<const char*> {};

TEST_P(RecordedScenario, EveryRealMatchesTheReferenceBitForBit) {
    const std::string path = std::string(QUAYSTONE_OBSERVER_FIXTURE_DIR) + "/" + GetParam();
    // The player keeps a reference to the temporary table, which lives until this full expression
    // ends and so outlasts the replay.
    const FixtureResult r = runFixture(fixtureApi(), path, testmaster::modelGuid(), "file:///C:/q");
    EXPECT_TRUE(r.passed) << r.message;
    // Guards against a recording cut down to a few snapshots, which could pass while checking
    // little.
    EXPECT_GT(r.snapshots, 100);
}

INSTANTIATE_TEST_SUITE_P(Observer, RecordedScenario,
                         testing::Values("moving.txt", "zero_heading.txt", "far_heading.txt"));

// A runner that stopped comparing would pass everything: spoil a copy of a
// recording and see the spoiled real reported where it is.
TEST(RecordedScenario, RunnerReportsWhereTheLibraryFirstDiffers) {
    const std::string dir = QUAYSTONE_OBSERVER_FIXTURE_DIR;
    // Read and written in binary mode, so the copy differs from the recording in one digit only.
    std::ifstream in(dir + "/zero_heading.txt", std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    int realsSeen = 0;
    int spoiledLine = 0;
    for (std::size_t i = 0; i < lines.size() && spoiledLine == 0; ++i) {
        // The prefix test comes first, so realsSeen counts reals records only. Taking the fifth
        // one shows that the runner gets past four good snapshots before it reports.
        if (lines[i].rfind("reals ", 0) == 0 && ++realsSeen == 5) {
            // The last token is value reference 305; flip its lowest bit.
            const std::string digits = "0123456789ABCDEF";
            char& digit = lines[i].back();
            // The index with its lowest bit flipped picks the neighbouring digit: 'A' at 10
            // becomes 'B' at 11, and '7' becomes '6'.
            digit = digits[digits.find(digit) ^ 1];
            // The runner counts lines from 1, the vector from 0.
            spoiledLine = static_cast<int>(i) + 1;
        }
    }
    // Stops here if the recording has fewer than five reals records, as nothing would have been
    // spoiled.
    ASSERT_GT(spoiledLine, 0);
    const std::string spoiled = dir + "/spoiled.txt";
    const std::string truncated = dir + "/truncated.txt";
    {
        // Both streams live in this inner block, so they are flushed and closed before the runner
        // opens the files.
        std::ofstream out(spoiled, std::ios::binary);
        std::ofstream cut(truncated, std::ios::binary);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            out << lines[i] << "\n";
            if (static_cast<int>(i) + 1 < spoiledLine) {  // ends before that reals record
                cut << lines[i] << "\n";
            }
        }
    }
    const FixtureResult r = runFixture(fixtureApi(), spoiled, testmaster::modelGuid(), "file:///C:/q");
    EXPECT_FALSE(r.passed);
    EXPECT_EQ(r.line, spoiledLine);
    EXPECT_EQ(r.valueReference, 305);
    // Exactly the lowest bit differs, so the runner reported both patterns unchanged.
    EXPECT_EQ(r.expected ^ r.actual, 1u) << r.message;

    // All values before the cut match, so this run fails because the file ends inside a scenario;
    // -1 shows that no value was blamed.
    const FixtureResult cut = runFixture(fixtureApi(), truncated, testmaster::modelGuid(), "file:///C:/q");
    EXPECT_FALSE(cut.passed);
    EXPECT_EQ(cut.valueReference, -1) << cut.message;
    // A file that cannot be opened must count as a failure, not as an empty pass.
    EXPECT_FALSE(runFixture(fixtureApi(), dir + "/missing.txt", testmaster::modelGuid(), "").passed);
}

}  // namespace
