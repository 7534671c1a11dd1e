// The fast sub-step loop against the stage sequence, through the loaded
// library: two instances get the same exported calls, one of them made to take
// the stage sequence for every step, and after every call both records must
// hold the same bits in all 306 reals, the temporaries and the clock. Every
// case runs with each of the fast loops: the wide one (skipped where the CPU
// has no AVX2) and the baseline one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <ostream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "model_table.h"
#include "tests/master/test_master.h"
#include "tests/support/bits.h"

namespace {

using quaystone::SlaveInstance;
namespace vr = model::vr;

enum class Loop { wide, baseline };

void PrintTo(Loop loop, std::ostream* out) {
    *out << (loop == Loop::wide ? "the wide loop" : "the baseline loop");
}

constexpr double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

const testmaster::SlaveFunctions& slaveFunctions() {
    static testmaster::SlaveLibrary library;
    if (!library.loaded() && !library.load(testmaster::defaultLibraryPath())) {
        ADD_FAILURE() << library.error();
    }
    return library.functions();
}

// The two instances and the calls a master makes, applied to both; the fast
// one runs the loop given (the wide one only where the instance chose it).
class Pair {
public:
    explicit Pair(Loop loop) : f_(slaveFunctions()) {
        fast_ = make("fast");
        reference_ = make("reference");
        if (reference_ != nullptr) testmaster::instanceRecord(reference_)->fast.referenceStepsOnly = true;
        if (fast_ != nullptr && loop == Loop::baseline) {
            testmaster::instanceRecord(fast_)->fast.wideLoop = false;
        }
    }
    ~Pair() {
        if (fast_ != nullptr) f_.freeSlaveInstance(fast_);
        if (reference_ != nullptr) f_.freeSlaveInstance(reference_);
    }
    Pair(const Pair&) = delete;
    Pair& operator=(const Pair&) = delete;

    void initialize(bool stopDefined = false, double stop = 0.0, double start = 0.0) {
        const fmiBoolean defined = stopDefined ? fmiTrue : fmiFalse;
        same(f_.initializeSlave(fast_, start, defined, stop),
             f_.initializeSlave(reference_, start, defined, stop), "initialize");
    }
    void reset() { same(f_.resetSlave(fast_), f_.resetSlave(reference_), "reset"); }
    fmiStatus step(double t, double h) {
        const fmiStatus status = f_.doStep(fast_, t, h, fmiTrue);
        same(status, f_.doStep(reference_, t, h, fmiTrue),
             "doStep(" + std::to_string(t) + ", " + std::to_string(h) + ")");
        return status;
    }
    void set(fmiValueReference ref, double value) { set(std::vector<fmiValueReference>{ref}, {value}); }
    void set(const std::vector<fmiValueReference>& refs, const std::vector<double>& values) {
        same(f_.setReal(fast_, refs.data(), refs.size(), values.data()),
             f_.setReal(reference_, refs.data(), refs.size(), values.data()),
             "setReal of " + std::to_string(refs.front()));
    }
    void setInteger(fmiValueReference ref, fmiInteger value) {
        same(f_.setInteger(fast_, &ref, 1, &value), f_.setInteger(reference_, &ref, 1, &value),
             "setInteger of " + std::to_string(ref));
    }
    void setBoolean(fmiValueReference ref, fmiBoolean value) {
        same(f_.setBoolean(fast_, &ref, 1, &value), f_.setBoolean(reference_, &ref, 1, &value),
             "setBoolean of " + std::to_string(ref));
    }
    void setInputs(const double values[6]) {
        set({vr::controlForce, vr::controlForce + 1, vr::controlForce + 2, vr::measuredPosition,
             vr::measuredPosition + 1, vr::measuredPosition + 2},
            std::vector<double>(values, values + 6));
    }
    void getOutputs() {
        const fmiValueReference refs[6] = {vr::positionOutput,     vr::positionOutput + 1,
                                           vr::positionOutput + 2, vr::velocityOutput,
                                           vr::velocityOutput + 1, vr::velocityOutput + 2};
        double a[6];
        double b[6];
        same(f_.getReal(fast_, refs, 6, a), f_.getReal(reference_, refs, 6, b), "getReal");
        for (int k = 0; k < 6; ++k) EXPECT_EQ(bitsOf(a[k]), bitsOf(b[k])) << "output " << k;
    }
    double real(fmiValueReference ref) const { return testmaster::instanceRecord(fast_)->reals[ref]; }
    // Communication steps the fast loop has run so far on the fast instance.
    std::uint64_t fastSteps() const { return testmaster::instanceRecord(fast_)->fast.steps; }
    std::uint64_t referenceFastSteps() const {
        return testmaster::instanceRecord(reference_)->fast.steps;
    }
    bool wide() const { return testmaster::instanceRecord(fast_)->fast.wideLoop; }

private:
    fmiComponent make(const char* name) {
        fmiComponent c = f_.instantiateSlave(name, testmaster::modelGuid(), "file:///C:/fast", "",
                                             0.0, fmiFalse, fmiFalse,
                                             testmaster::recordingCallbacks(), fmiFalse);
        EXPECT_NE(c, nullptr);
        return c;
    }

    // Same status, then the same bits everywhere a master (or a later step)
    // can see; the first few differences are named.
    void same(fmiStatus a, fmiStatus b, const std::string& call) {
        EXPECT_EQ(a, b) << call;
        const SlaveInstance* x = testmaster::instanceRecord(fast_);
        const SlaveInstance* y = testmaster::instanceRecord(reference_);
        int reported = 0;
        for (int k = 0; k < model::realCount && reported < 5; ++k) {
            if (bitsOf(x->reals[k]) != bitsOf(y->reals[k])) {
                ADD_FAILURE() << "after " << call << ": value reference " << k << " is "
                              << x->reals[k] << " on the fast path, " << y->reals[k]
                              << " on the reference path";
                ++reported;
            }
        }
        for (int k = 0; k < model::temporaryCount && reported < 5; ++k) {
            if (bitsOf(x->temporaries[k]) != bitsOf(y->temporaries[k])) {
                ADD_FAILURE() << "after " << call << ": temporary " << k << " differs";
                ++reported;
            }
        }
        EXPECT_EQ(bitsOf(x->time), bitsOf(y->time)) << "clock after " << call;
    }

    const testmaster::SlaveFunctions& f_;
    fmiComponent fast_ = nullptr;
    fmiComponent reference_ = nullptr;
};

// Thrust and measured pose that move at every step, the heading included.
void movingInputs(int k, double values[6]) {
    const double t = 0.1 * k;
    values[0] = 1.5e5 * std::sin(0.3 * t);
    values[1] = -8.0e4 * std::cos(0.2 * t);
    values[2] = 2.0e6 * std::sin(0.1 * t);
    values[3] = 12.0 * std::sin(0.05 * t) + 0.01 * std::sin(7.0 * t);
    values[4] = -4.0 + 3.0 * std::cos(0.04 * t);
    values[5] = 0.4 + 0.02 * k;
}

// Each case with each loop: a pair of its own, the wide loop's cases skipped
// where the instance did not choose it.
class FastPath : public testing::TestWithParam<Loop> {
protected:
    void SetUp() override {
        if (GetParam() == Loop::wide && !Pair(Loop::wide).wide()) {
            GTEST_SKIP() << "the wide loop does not run here: no AVX2 on this CPU, or built "
                            "without it";
        }
    }
    Loop loop() const { return GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(Loops, FastPath, testing::Values(Loop::wide, Loop::baseline),
                         [](const testing::TestParamInfo<Loop>& param) {
                             return param.param == Loop::wide ? "wide" : "baseline";
                         });

void runMoving(Pair& pair, int first, int count) {
    for (int k = first; k < first + count; ++k) {
        double inputs[6];
        movingInputs(k, inputs);
        pair.setInputs(inputs);
        pair.step(0.1 * k, 0.1);
        pair.getOutputs();
    }
}

TEST_P(FastPath, MovingInputsMatchTheStageSequenceAndTakeTheFastLoop) {
    Pair pair(loop());
    pair.initialize();
    runMoving(pair, 0, 300);
    EXPECT_EQ(pair.wide(), loop() == Loop::wide);
    EXPECT_EQ(pair.fastSteps(), 300u);
    EXPECT_EQ(pair.referenceFastSteps(), 0u);
    // the observer has moved far from its zero start
    EXPECT_GT(std::fabs(pair.real(vr::velocityEstimate)), 1e-3);
}

// The clock arithmetic of the sub-step loop: remainders, a clock ahead of the
// communication point, the stop time with its failure, a clock so far out
// that a sub-step cannot move it, and steps that do nothing.
TEST_P(FastPath, StepShapesAndStopTimeMatch) {
    struct Call {
        double t, h;
        fmiStatus expected;
    };
    const double farOut = 281474976710656.0;  // 2^48 s: 0.01 is below half a unit there
    const struct Case {
        const char* name;
        double start;
        bool stopDefined;
        double stop;
        std::vector<Call> calls;
    } cases[] = {
        {"remainders", 0.0, false, 0.0,
         {{0.0, 0.025, fmiOK}, {0.025, 0.1, fmiOK}, {0.125, 10.0, fmiOK}}},
        {"clock ahead", 0.0, false, 0.0, {{0.0, 1.0, fmiOK}, {2.0, 0.5, fmiOK}}},
        {"stop time", 0.0, true, 0.3,
         {{0.0, 0.5, fmiError}, {0.3, 0.1, fmiError}, {0.0, 0.3, fmiOK}}},
        {"NaN stop time", 0.0, true, nan, {{0.0, 0.025, fmiOK}, {0.025, 0.1, fmiOK}}},
        {"clock far out", farOut, false, 0.0, {{farOut, 0.1, fmiError}, {farOut, 1.0, fmiError}}},
        {"no sub-step", 0.0, false, 0.0,
         {{0.0, 0.0, fmiOK}, {0.0, -0.1, fmiOK}, {0.0, nan, fmiOK}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pair pair(loop());
        const double inputs[6] = {1.0e5, -2.0e4, 3.0e5, 1.0, -2.0, 0.7};
        pair.setInputs(inputs);
        pair.initialize(c.stopDefined, c.stop, c.start);
        for (const Call& call : c.calls) {
            EXPECT_EQ(pair.step(call.t, call.h), call.expected) << call.t << " " << call.h;
        }
    }
}

// Zeros whose sign a shortcut would get wrong: every product sum starts from
// +0.0, the rotation carries -sin 0 = -0.0, the lower wave blocks hold -0.0.
TEST_P(FastPath, SignedZerosMatch) {
    const struct Case {
        const char* name;
        double state;     // every state
        double rate;      // every rate
        double input;     // every input, the heading included
    } cases[] = {
        {"all +0", 0.0, 0.0, 0.0},
        {"all -0", -0.0, -0.0, -0.0},
        {"-0 states, +0 inputs", -0.0, 0.0, 0.0},
        {"+0 states, -0 inputs", 0.0, -0.0, -0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pair pair(loop());
        pair.initialize();
        for (int k = 0; k < model::stateCount; ++k) {
            pair.set(vr::waveState + k, c.state);
            pair.set(vr::waveStateRate + k, c.rate);
        }
        const double inputs[6] = {c.input, c.input, c.input, c.input, c.input, c.input};
        pair.setInputs(inputs);
        // one sub-step first: later sub-steps add non-negative-zero rates
        pair.step(0.0, 0.01);
        pair.step(0.01, 0.09);
        EXPECT_EQ(pair.fastSteps(), 2u);
    }
}

// A master may write any matrix between steps. Entries the fast loop skips
// must stay zeros (of either sign), or the call takes the stage sequence;
// entries it multiplies may take any finite value. Initialisation rebuilds
// the structure, and the fast loop comes back.
TEST_P(FastPath, WrittenMatricesFallBackOnlyWhereTheyMust) {
    const struct Case {
        const char* name;
        fmiValueReference ref;
        double value;
        bool fast;
    } cases[] = {
        {"waveSystem off its blocks", vr::waveSystem + 1, 0.25, false},
        {"waveSystem lower-left off-diagonal", vr::waveSystem + 19, 1e-3, false},
        {"waveSystem -0.0 made +0.0", vr::waveSystem + 19, 0.0, true},
        {"waveSystem +0.0 made -0.0", vr::waveSystem + 0, -0.0, true},
        {"waveSystem diagonal entry", vr::waveSystem + 21, -0.5, true},
        {"waveOutput left block", vr::waveOutput + 0, 1.0, false},
        {"dampingMatrix off-diagonal", vr::dampingMatrix + 1, 10.0, false},
        {"massInverse off-diagonal", vr::massInverse + 3, 1e-9, false},
        {"massInverse diagonal", vr::massInverse + 4, 2e-7, true},
        {"massInverse subnormal off-diagonal", vr::massInverse + 7, 5e-324, false},
        {"biasTimeInverse off-diagonal", vr::biasTimeInverse + 2, 0.5, false},
        {"gainK1 off-diagonal", vr::gainK1 + 1, -3.0, false},
        {"gainK1 lower diagonal", vr::gainK1 + 13, 0.9, true},
        {"gainK3 off-diagonal", vr::gainK3 + 5, 7.0, false},
        {"gainK4 diagonal", vr::gainK4 + 0, 2.5e6, true},
        {"gainK4 off-diagonal", vr::gainK4 + 6, 1.0, false},
        {"gainK4 off-diagonal NaN", vr::gainK4 + 6, nan, false},
        {"gainK3 diagonal infinite", vr::gainK3 + 8, inf, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pair pair(loop());
        pair.initialize();
        runMoving(pair, 0, 3);
        pair.set(c.ref, c.value);
        const std::uint64_t before = pair.fastSteps();
        runMoving(pair, 3, 3);
        EXPECT_EQ(pair.fastSteps() - before, c.fast ? 3u : 0u);
        pair.reset();
        runMoving(pair, 0, 2);
        EXPECT_EQ(pair.fastSteps() - before, c.fast ? 5u : 2u);
    }
}

// The fast loop checks the matrices and the finiteness of the states and
// rates once and trusts them until a write may have changed them: every kind
// of write, alone or in a list with inputs, must send the next call back to
// the check, and a record that is fit again takes the fast loop again.
TEST_P(FastPath, EveryWriteButOfAnInputIsCheckedAgain) {
    const fmiValueReference skippedEntry = vr::massInverse + 1;
    const fmiValueReference state = vr::biasEstimate + 1;
    const struct Case {
        const char* name;
        std::function<void(Pair&)> write;
        bool fast;
    } cases[] = {
        {"inputs only",
         [](Pair& p) { p.set({vr::controlForce, vr::measuredPosition + 2}, {1e5, 0.3}); }, true},
        {"real into a skipped entry", [&](Pair& p) { p.set(skippedEntry, 2e-7); }, false},
        {"integer into a skipped entry", [&](Pair& p) { p.setInteger(skippedEntry, 3); }, false},
        {"boolean into a skipped entry", [&](Pair& p) { p.setBoolean(skippedEntry, fmiTrue); },
         false},
        {"boolean false into a skipped entry",
         [&](Pair& p) { p.setBoolean(skippedEntry, fmiFalse); }, true},
        {"a skipped entry among inputs",
         [&](Pair& p) {
             p.set({vr::controlForce, skippedEntry, vr::measuredPosition}, {1e5, 0.5, 2.0});
         },
         false},
        {"a skipped entry and back to zero",
         [&](Pair& p) {
             p.set(skippedEntry, 0.5);
             p.set(skippedEntry, -0.0);
         },
         true},
        {"infinite state", [&](Pair& p) { p.set(state, inf); }, false},
        {"infinite state made finite again",
         [&](Pair& p) {
             p.set(state, inf);
             p.set(state, 250.0);
         },
         true},
        {"an intermediate", [](Pair& p) { p.set(vr::rotation + 4, 7.0); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pair pair(loop());
        pair.initialize();
        runMoving(pair, 0, 3);
        c.write(pair);
        const std::uint64_t before = pair.fastSteps();
        runMoving(pair, 3, 2);
        EXPECT_EQ(pair.fastSteps() - before, c.fast ? 2u : 0u);
    }
}

// Non-finite values propagate as the stage sequence propagates them (0 x inf
// is NaN even where the fast loop would skip the product): such calls take
// the stage sequence.
TEST_P(FastPath, NonFiniteValuesTakeTheStageSequence) {
    const struct Case {
        const char* name;
        fmiValueReference ref;
        double value;
        bool fast;
    } cases[] = {
        {"infinite surge force", vr::controlForce, inf, false},
        {"NaN heading", vr::measuredPosition + 2, nan, false},
        {"infinite heading", vr::measuredPosition + 2, -inf, false},
        {"infinite north", vr::measuredPosition, inf, false},
        {"NaN wave state", vr::waveState + 2, nan, false},
        {"infinite yaw rate state", vr::velocityEstimate + 2, inf, false},
        {"infinite rate", vr::biasRate + 1, -inf, false},
        {"overflowing quadratic damping", vr::velocityEstimate, 1e200, false},
        {"large finite heading", vr::measuredPosition + 2, 1e22, true},
        {"subnormal sway", vr::velocityEstimate + 1, 5e-324, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pair pair(loop());
        pair.initialize();
        runMoving(pair, 0, 2);
        const std::uint64_t before = pair.fastSteps();
        pair.set(c.ref, c.value);
        pair.step(0.2, 0.1);
        pair.step(0.3, 0.1);
        EXPECT_EQ(pair.fastSteps() - before, c.fast ? 2u : 0u);
    }
}

// The fast loop keeps the sine and cosine of the last heading it saw: held,
// changed, returning, -0.0 after +0.0 (equal as doubles, not in their bits),
// and after a NaN heading, a reset and the heading before it again.
TEST_P(FastPath, HeldAndReturningHeadingsMatch) {
    Pair pair(loop());
    pair.initialize();
    const double headings[] = {0.0, 0.0, -0.0, -0.0, 0.0, 0.7, 0.7, 1e22, 0.7, -0.0};
    double t = 0.0;
    for (double heading : headings) {
        SCOPED_TRACE(testing::Message() << "heading " << heading << " at " << t);
        const double inputs[6] = {1.0e5, -2.0e4, 3.0e5, 1.0, -2.0, heading};
        pair.setInputs(inputs);
        pair.step(t, 0.1);
        t = t + 0.1;
    }
    EXPECT_EQ(pair.fastSteps(), 10u);
    pair.set(vr::measuredPosition + 2, nan);
    pair.step(t, 0.1);
    pair.set(vr::measuredPosition + 2, -0.0);  // before the reset, whose evaluation reads it
    pair.reset();
    pair.step(0.0, 0.1);
    EXPECT_EQ(pair.fastSteps(), 11u);
}

// Parameters that make the initial matrices singular or infinite.
TEST_P(FastPath, DegenerateParametersMatch) {
    const struct Case {
        const char* name;
        fmiValueReference ref;
        double value;
        bool fast;
    } cases[] = {
        {"zero mass factor: massInverse all zeros", vr::massFactor, 0.0, true},
        {"zero wave frequency: infinite k1Upper", vr::waveFrequency + 1, 0.0, false},
        {"zero bias time constant", vr::biasTimeConstant, 0.0, false},
        {"negative initial heading", vr::initialPose + 2, -0.5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pair pair(loop());
        pair.set(c.ref, c.value);
        pair.initialize();
        runMoving(pair, 0, 4);
        EXPECT_EQ(pair.fastSteps(), c.fast ? 4u : 0u);
    }
}

// Seeded random play: inputs, matrices, states, rates, any other real, step
// sizes and stop times, finite and not, in any order a master might choose.
TEST_P(FastPath, RandomisedCallsMatch) {
    std::mt19937_64 random(20261222);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    auto pick = [&random](int n) {
        return static_cast<int>(std::uniform_int_distribution<int>(0, n - 1)(random));
    };
    auto anyValue = [&](double scale) {
        switch (pick(12)) {
            case 0: return 0.0;
            case 1: return -0.0;
            case 2: return inf;
            case 3: return nan;
            default: return scale * unit(random);
        }
    };
    const fmiValueReference matrices[] = {vr::waveSystem,      vr::waveOutput, vr::dampingMatrix,
                                          vr::massInverse,     vr::biasTimeInverse,
                                          vr::gainK1,          vr::gainK3,     vr::gainK4};
    const int sizes[] = {36, 18, 9, 9, 9, 18, 9, 9};
    // Both paths must agree, and the fast one must have run: a fast loop that
    // always declined would agree with everything.
    std::uint64_t steps = 0;
    std::uint64_t fastSteps = 0;
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Pair pair(loop());
        const bool stopDefined = pick(4) == 0;
        pair.initialize(stopDefined, 2.0 + 3.0 * unit(random));
        double t = 0.0;
        for (int call = 0; call < 30; ++call) {
            switch (pick(8)) {
                case 0: {  // one matrix entry
                    const int m = pick(8);
                    pair.set(matrices[m] + static_cast<fmiValueReference>(pick(sizes[m])),
                             pick(3) == 0 ? anyValue(1e3) : (pick(2) ? 0.0 : -0.0));
                    break;
                }
                case 1:  // a state or a rate, or any real at all
                    pair.set(pick(2) ? vr::waveState + static_cast<fmiValueReference>(pick(30))
                                     : static_cast<fmiValueReference>(pick(model::realCount)),
                             anyValue(10.0));
                    break;
                case 2:
                    pair.reset();
                    t = 0.0;
                    break;
                default: {
                    double inputs[6];
                    for (int k = 0; k < 6; ++k) {
                        inputs[k] = pick(8) == 0 ? anyValue(1e6) : (k < 3 ? 1e5 : 5.0) * unit(random);
                    }
                    pair.setInputs(inputs);
                    const double stepSizes[] = {0.1, 0.1, 0.05, 0.013, 1.0, 0.0, -0.1, nan};
                    const double h = stepSizes[pick(8)];
                    steps += pair.step(t, h) == fmiOK && h > 0.0 ? 1 : 0;
                    if (h > 0.0) t += h;
                    pair.getOutputs();
                }
            }
        }
        fastSteps += pair.fastSteps();
        EXPECT_EQ(pair.referenceFastSteps(), 0u);
    }
    EXPECT_GE(4 * fastSteps, steps) << "the fast loop ran " << fastSteps << " of " << steps;
}

}  // namespace
