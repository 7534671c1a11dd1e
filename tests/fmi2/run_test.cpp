// An FMI 2.0 run is an FMI 1.0 run: setup, enter and exit initialisation give
// what fmiInitializeSlave gives, on whatever was written before or during
// initialisation mode, and every step after it the same bits in all 306
// reals. Also: the preview of gets in initialisation mode, FMI 2.0's reset,
// the stop-time tolerance and the status queries.
#include <cmath>
#include <limits>

#include "fmi2_fixture.h"
#include "tests/master/test_master.h"

namespace fmi2test {
namespace {

const testmaster::SlaveFunctions& fmi1Library() {
    static testmaster::SlaveLibrary lib;
    if (!lib.loaded() && !lib.load(testmaster::defaultLibraryPath())) {
        ADD_FAILURE() << lib.error();
        std::abort();
    }
    return lib.functions();
}

std::vector<std::uint64_t> fmi1Bits(fmiComponent c) {
    std::vector<std::uint64_t> b;
    for (double x : testmaster::instanceRecord(c)->reals) b.push_back(bitsOf(x));
    return b;
}

// How the FMI 2.0 side is driven into the same run.
struct Route {
    const char* name;
    bool inputsBeforeEntering;  // FMPy writes input start values in instantiated
    bool readInInitialization;  // gets in initialisation mode run the preview
    bool parameterAfterRead;    // a parameter written after such a get
};

class RunTest : public Fmi2Test {
protected:
    // The same run through both versions: tStart, stop time, a parameter,
    // steps of h (not a multiple of the Euler step) with inputs per step.
    void compareRuns(const Route& route, double tStart, double h, int steps, double mass) {
        const testmaster::SlaveFunctions& f1 = fmi1Library();
        fmiComponent one = f1.instantiateSlave("one", testmaster::modelGuid(), "", "", 0.0,
                                               fmiFalse, fmiFalse,
                                               testmaster::recordingCallbacks(), fmiFalse);
        ASSERT_NE(one, nullptr);
        fmi2Component two = create("two");
        const double stop = tStart + h * steps;
        const fmi2ValueReference massRef = model::vr::mass;
        const fmi2ValueReference poseRef = model::vr::initialPose + 2;
        const double pose = 0.7;
        double x[6];
        inputsAt(0, x);

        EXPECT_EQ(f1.setReal(one, &massRef, 1, &mass), fmiOK);
        EXPECT_EQ(f1.setReal(one, &poseRef, 1, &pose), fmiOK);
        EXPECT_EQ(f1.setReal(one, inputRefs, 6, x), fmiOK);
        EXPECT_EQ(f1.initializeSlave(one, tStart, fmiTrue, stop), fmiOK);

        EXPECT_EQ(f.setupExperiment(two, fmi2True, 1e-6, tStart, fmi2True, stop), fmi2OK);
        EXPECT_EQ(f.setReal(two, &poseRef, 1, &pose), fmi2OK);
        if (route.inputsBeforeEntering) {
            EXPECT_EQ(f.setReal(two, inputRefs, 6, x), fmi2OK);
        }
        EXPECT_EQ(f.enterInitializationMode(two), fmi2OK);
        if (route.readInInitialization) {
            std::vector<fmi2ValueReference> all(model::realCount);
            std::vector<double> values(model::realCount);
            for (int k = 0; k < model::realCount; ++k) all[k] = static_cast<fmi2ValueReference>(k);
            EXPECT_EQ(f.getReal(two, all.data(), all.size(), values.data()), fmi2OK);
        }
        EXPECT_EQ(f.setReal(two, &massRef, 1, &mass), fmi2OK);
        if (!route.inputsBeforeEntering) {
            EXPECT_EQ(f.setReal(two, inputRefs, 6, x), fmi2OK);
        }
        if (route.parameterAfterRead) {
            double y[6];
            EXPECT_EQ(f.getReal(two, outputRefs, 6, y), fmi2OK);
            EXPECT_EQ(f.setReal(two, &massRef, 1, &mass), fmi2OK);
        }
        EXPECT_EQ(f.exitInitializationMode(two), fmi2OK);
        EXPECT_EQ(coreBits(two), fmi1Bits(one));

        double t = tStart;
        for (int k = 0; k < steps; ++k) {
            inputsAt(k + 1, x);
            EXPECT_EQ(f1.setReal(one, inputRefs, 6, x), fmiOK);
            EXPECT_EQ(f.setReal(two, inputRefs, 6, x), fmi2OK);
            EXPECT_EQ(f1.doStep(one, t, h, fmiTrue), fmiOK);
            EXPECT_EQ(f.doStep(two, t, h, fmi2True), fmi2OK);
            ASSERT_EQ(coreBits(two), fmi1Bits(one)) << "after step " << k;
            ASSERT_EQ(bitsOf(record(two)->fmu.core.time), bitsOf(testmaster::instanceRecord(one)->time));
            t = tStart + h * (k + 1);
        }
        EXPECT_EQ(f.terminate(two), fmi2OK);
        f1.freeSlaveInstance(one);
    }
};

TEST_F(RunTest, EveryRouteThroughInitialisationGivesTheFmi1RunBitForBit) {
    const Route routes[] = {
        {"inputs written in initialisation mode", false, false, false},
        {"inputs written before entering it", true, false, false},
        {"every variable read in initialisation mode first", false, true, false},
        {"a parameter written after a read", false, true, true},
    };
    for (const Route& route : routes) {
        SCOPED_TRACE(route.name);
        compareRuns(route, 0.0, 0.1, 40, 2.5e6);
        compareRuns(route, -3.25, 0.0375, 30, 2.5e6);
    }
}

// A singular mass matrix leaves the inverse as it was: a read in
// initialisation mode must not leave the inverse of the mass seen then.
TEST_F(RunTest, APreviewLeavesNothingBehindForTheInitialisation) {
    compareRuns(Route{"singular mass after a read", false, true, true}, 0.0, 0.1, 5, 0.0);
}

// Gets in initialisation mode answer from the initial equations on what is
// written so far, and running them again changes nothing.
TEST_F(RunTest, GetsInInitialisationModeSeeTheInitialEquations) {
    fmi2Component c = createIn(State::initializationMode);
    const fmi2ValueReference heading = model::vr::initialPose + 2;
    const fmi2ValueReference out = model::vr::positionOutput + 2;
    const fmi2ValueReference inverse = model::vr::massInverse;
    double y = -1.0;
    for (double h : {0.25, -1.5}) {
        EXPECT_EQ(f.setReal(c, &heading, 1, &h), fmi2OK);
        EXPECT_EQ(f.getReal(c, &out, 1, &y), fmi2OK);
        EXPECT_EQ(bitsOf(y), bitsOf(h));
        EXPECT_EQ(f.getReal(c, &out, 1, &y), fmi2OK);
        EXPECT_EQ(bitsOf(y), bitsOf(h));
    }
    EXPECT_EQ(f.getReal(c, &inverse, 1, &y), fmi2OK);
    EXPECT_EQ(bitsOf(y), bitsOf(1.0 / (1.4 * 2365000.0)));
    // The instance itself is not initialised before the end of the mode.
    EXPECT_EQ(bitsOf(record(c)->fmu.core.reals[out]), bitsOf(0.0));
}

// fmi2Reset: the state right after instantiation, whatever came before.
TEST_F(RunTest, ResetForgetsEverythingTheMasterWrote) {
    fmi2Component fresh = create("fresh");
    fmi2Component used = createIn(State::error);
    const fmi2ValueReference mass = model::vr::mass;
    ASSERT_EQ(f.reset(used), fmi2OK);
    const SlaveInstance& a = record(used)->fmu.core;
    const SlaveInstance& b = record(fresh)->fmu.core;
    EXPECT_EQ(coreBits(used), coreBits(fresh));
    EXPECT_EQ(std::memcmp(a.temporaries, b.temporaries, sizeof a.temporaries), 0);
    EXPECT_EQ(std::memcmp(a.workspace, b.workspace, sizeof a.workspace), 0);
    EXPECT_EQ(bitsOf(a.time), bitsOf(0.0));
    EXPECT_FALSE(a.stopTimeDefined || a.parametersChanged || a.stopRequested);
    EXPECT_EQ(record(used)->fmu.phase, 0u);
    EXPECT_FALSE(record(used)->fmu.core.experimentStopTimeDefined);
    EXPECT_STREQ(a.resourceLocation, "/tmp/quaystone/resources/");
    // ...and runs as a fresh one does.
    for (fmi2Component c : {used, fresh}) {
        const double m = 3.0e6;
        EXPECT_EQ(f.setReal(c, &mass, 1, &m), fmi2OK);
        EXPECT_EQ(f.setupExperiment(c, fmi2False, 0, 0.0, fmi2False, 0), fmi2OK);
        EXPECT_EQ(f.enterInitializationMode(c), fmi2OK);
        setInputs(c, 4);
        EXPECT_EQ(f.exitInitializationMode(c), fmi2OK);
        EXPECT_EQ(f.doStep(c, 0.0, 1.0, fmi2True), fmi2OK);
    }
    EXPECT_EQ(coreBits(used), coreBits(fresh));
}

// A last point one rounding past the stop time (0.1 s steps to 0.3 s end at
// 0.30000000000000004) ends at the stop time; beyond 1e-9 max(1, |stop|)
// the step fails, after integrating up to the stop time.
TEST_F(RunTest, AStepEndingWithinTheToleranceOfTheStopTimeEndsThere) {
    struct Case {
        double stop, point, h;
        fmi2Status status;
    };
    const double big = 1.0e6;
    const Case cases[] = {
        {0.3, 0.2, 0.1, fmi2OK},  // 0.2 + 0.1 = 0.30000000000000004
        {0.3, 0.0, 0.3 + 0.9e-9, fmi2OK},
        {0.3, 0.0, 0.3 + 2e-9, fmi2Error},
        {big, big - 1.0, 1.0 + 0.9e-3, fmi2OK},
        {big, big - 1.0, 1.0 + 1.1e-3, fmi2Error},
        {-2.0, -2.5, 0.5 + 1.5e-9, fmi2OK},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.stop) + " " + std::to_string(k.h));
        fmi2Component c = create();
        EXPECT_EQ(f.setupExperiment(c, fmi2False, 0, k.point, fmi2True, k.stop), fmi2OK);
        EXPECT_EQ(f.enterInitializationMode(c), fmi2OK);
        EXPECT_EQ(f.exitInitializationMode(c), fmi2OK);
        EXPECT_EQ(f.doStep(c, k.point, k.h, fmi2True), k.status);
        EXPECT_LE(std::fabs(record(c)->fmu.core.time - k.stop), 1e-12 * std::fmax(1.0, std::fabs(k.stop)));
        EXPECT_EQ(record(c)->fmu.phase,
                  static_cast<std::uint32_t>(k.status == fmi2OK ? State::stepComplete : State::error));
        release(c);
    }
}

// The five status queries of a synchronous slave that never discards a step.
TEST_F(RunTest, StatusQueriesAnswerWhatASynchronousSlaveCan) {
    for (State s : {State::stepComplete, State::terminated}) {
        SCOPED_TRACE(stateName(s));
        fmi2Component c = createIn(s);
        fmi2Status status = fmi2Pending;
        fmi2Real time = -1.0;
        fmi2Integer integer = 42;
        fmi2Boolean boolean = 7;
        fmi2String text = "mine";
        EXPECT_EQ(f.getStatus(c, fmi2DoStepStatus, &status), fmi2Discard);
        EXPECT_EQ(f.getRealStatus(c, fmi2LastSuccessfulTime, &time), fmi2OK);
        EXPECT_EQ(bitsOf(time), bitsOf(record(c)->fmu.core.time));
        EXPECT_EQ(f.getIntegerStatus(c, fmi2DoStepStatus, &integer), fmi2Discard);
        EXPECT_EQ(f.getBooleanStatus(c, fmi2Terminated, &boolean), fmi2OK);
        EXPECT_EQ(boolean, fmi2False);
        EXPECT_EQ(f.getStringStatus(c, fmi2PendingStatus, &text), fmi2Discard);
        EXPECT_EQ(status, fmi2Pending);
        EXPECT_EQ(integer, 42);
        EXPECT_STREQ(text, "mine");
        const auto logs = testmaster::logRecords();
        ASSERT_EQ(logs.size(), 3u);
        for (const auto& log : logs) EXPECT_EQ(log.category, "logStatusDiscard");
        // A kind the query does not answer is an error.
        testmaster::resetRecords();
        EXPECT_EQ(f.getRealStatus(c, fmi2Terminated, &time), fmi2Error);
        EXPECT_EQ(f.getBooleanStatus(c, fmi2LastSuccessfulTime, &boolean), fmi2Error);
        EXPECT_EQ(f.getStatus(c, static_cast<fmi2StatusKind>(9), &status), fmi2Error);
        EXPECT_EQ(f.getRealStatus(c, fmi2LastSuccessfulTime, nullptr), fmi2Error);
        EXPECT_EQ(testmaster::logRecords().size(), 4u);
        EXPECT_EQ(record(c)->fmu.phase, static_cast<std::uint32_t>(s));
    }
}

// Errors under logStatusError unless switched off, debug messages only when
// switched on; an unknown category is refused and changes nothing.
TEST_F(RunTest, LogCategoriesSwitchAsTheDescriptionDeclares) {
    fmi2Component c = createIn(State::stepComplete);
    EXPECT_EQ(f.doStep(c, record(c)->fmu.core.time, 0.1, fmi2True), fmi2OK);
    EXPECT_TRUE(testmaster::logRecords().empty());  // logCalls is off
    const fmi2String calls[1] = {"logCalls"};
    EXPECT_EQ(f.setDebugLogging(c, fmi2True, 1, calls), fmi2OK);
    EXPECT_EQ(f.doStep(c, record(c)->fmu.core.time, 0.1, fmi2True), fmi2OK);
    ASSERT_EQ(testmaster::logRecords().size(), 1u);
    EXPECT_EQ(testmaster::logRecords()[0].category, "logCalls");
    testmaster::resetRecords();
    const fmi2String errors[2] = {"logStatusError", "logCalls"};
    EXPECT_EQ(f.setDebugLogging(c, fmi2False, 2, errors), fmi2OK);
    EXPECT_EQ(f.cancelStep(c), fmi2Error);
    EXPECT_EQ(f.doStep(c, record(c)->fmu.core.time, 0.1, fmi2True), fmi2OK);
    EXPECT_TRUE(testmaster::logRecords().empty());
    EXPECT_EQ(f.setDebugLogging(c, fmi2True, 0, nullptr), fmi2OK);  // all of them
    const Held before = held(c);
    const fmi2String unknown[2] = {"logCalls", "logEverything"};
    testmaster::resetRecords();
    EXPECT_EQ(f.setDebugLogging(c, fmi2False, 2, unknown), fmi2Error);
    EXPECT_EQ(onlyMessage(), "fmi2SetDebugLogging: unknown log category logEverything.");
    EXPECT_TRUE(held(c) == before);
    const fmi2String all[1] = {"logAll"};
    EXPECT_EQ(f.setDebugLogging(c, fmi2False, 1, all), fmi2OK);
    EXPECT_EQ(record(c)->logCategories, 0u);
}

}  // namespace
}  // namespace fmi2test
