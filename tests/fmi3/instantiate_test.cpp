// FMI 3.0 instantiation and logging: the three blocks, the resource path as
// given, no allocation after instantiation but for FMU states, the callbacks
// the FMU never calls, and a logger reached only while its category is on.
#include <cstring>
#include <string>

#include "fmi3_fixture.h"

namespace fmi3test {
namespace {

using Fmi3InstantiateTest = Fmi3Test;

int intermediateCalls = 0;
void countIntermediate(fmi3InstanceEnvironment, fmi3Float64, fmi3Boolean, fmi3Boolean,
                       fmi3Boolean, fmi3Boolean, fmi3Boolean*, fmi3Float64*) {
    ++intermediateCalls;
}

// The record, the name and the resource path, each as large as it needs.
TEST_F(Fmi3InstantiateTest, ThreeBlocksAndTheResourcePathAsGiven) {
    char resources[] = "/srv/fmus/quaystone resources #1/";
    fmi3Instance i = testmaster::instantiateRecorded(f, "ship", resources);
    ASSERT_NE(i, nullptr);
    const auto events = testmaster::memoryEvents();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].count * events[0].size, sizeof(Fmi3Instance));
    EXPECT_EQ(events[1].count * events[1].size, std::strlen("ship") + 1);
    EXPECT_EQ(events[2].count * events[2].size, std::strlen(resources) + 1);
    resources[0] = 'X';  // the importer's buffer is its own again
    EXPECT_STREQ(record(i)->resourceLocation, "/srv/fmus/quaystone resources #1/");
    EXPECT_STREQ(record(i)->instanceName, "ship");
    f.freeInstance(i);
    EXPECT_EQ(testmaster::memoryEvents().size(), 6u);

    // No resource path is none: two blocks.
    testmaster::resetRecords();
    fmi3Instance bare = testmaster::instantiateRecorded(f, "bare", nullptr);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(record(bare)->resourceLocation, nullptr);
    EXPECT_EQ(testmaster::allocationCount(), 2u);
    f.freeInstance(bare);
}

// With every allocation refused once instantiated, a whole run still works,
// reset included: only FMU states ask for memory.
TEST_F(Fmi3InstantiateTest, NothingAllocatedAfterInstantiation) {
    fmi3Instance i = create();
    testmaster::resetRecords();
    testmaster::failAllocation(1);
    for (int run = 0; run < 2; ++run) {
        ASSERT_EQ(f.enterInitializationMode(i, false, 0.0, 0.0, true, 5.0), fmi3OK);
        setInputs(i, run);
        double k4[9];
        const fmi3ValueReference gain = vr::gainK4;
        ASSERT_EQ(f.getFloat64(i, &gain, 1, k4, 9), fmi3OK);  // the preview
        ASSERT_EQ(f.exitInitializationMode(i), fmi3OK);
        for (int k = 0; k < 20; ++k) ASSERT_EQ(step(i, 0.25 * k, 0.25), fmi3OK);
        ASSERT_EQ(f.terminate(i), fmi3OK);
        ASSERT_EQ(f.reset(i), fmi3OK);
    }
    EXPECT_EQ(testmaster::allocationCount(), 0u);
    fmi3FMUState s = nullptr;
    EXPECT_EQ(f.getFMUState(i, &s), fmi3Error);  // the first request is refused
    EXPECT_EQ(testmaster::allocationCount(), 1u);
    testmaster::failAllocation(0);
}

// The shipped library takes its memory from the C library and never calls
// intermediateUpdate, whether or not early return is allowed.
TEST_F(Fmi3InstantiateTest, ShippedLibraryWithTheCLibrarysMemory) {
    static testmaster::Fmi3Library shipped;
    ASSERT_TRUE(shipped.loaded() || shipped.load(testmaster::fmi3LibraryPath())) << shipped.error();
    const testmaster::Fmi3Functions& g = shipped.functions();
    EXPECT_EQ(g.seamInstantiate, nullptr);
    intermediateCalls = 0;
    for (bool earlyReturnAllowed : {false, true}) {
        fmi3Instance i = g.instantiateCoSimulation(
            "ship", testmaster::instantiationToken(), "/tmp/r/", false, true, false,
            earlyReturnAllowed, nullptr, 0, nullptr, testmaster::recordingLogMessage,
            countIntermediate);
        ASSERT_NE(i, nullptr);
        ASSERT_EQ(g.enterInitializationMode(i, false, 0.0, 0.0, true, 1.0), fmi3OK);
        ASSERT_EQ(g.exitInitializationMode(i), fmi3OK);
        bool event = true, stop = true, early = true;
        double last = 0.0;
        EXPECT_EQ(g.doStep(i, 0.0, 1.0, true, &event, &stop, &early, &last), fmi3OK);
        EXPECT_FALSE(early);
        g.freeInstance(i);
    }
    EXPECT_EQ(intermediateCalls, 0);
    EXPECT_EQ(testmaster::allocationCount(), 0u);
    EXPECT_TRUE(testmaster::logRecords().empty());
}

// loggingOn false: the logger is never called, not even for errors, until
// fmi3SetDebugLogging switches the category on; then only refusals log,
// with the importer's environment.
TEST_F(Fmi3InstantiateTest, LoggerOnlyWhileTheCategoryIsOn) {
    int environment = 0;
    fmi3Instance i = f.seamInstantiate(
        testmaster::recordingAllocate, testmaster::recordingFree, "quiet",
        testmaster::instantiationToken(), nullptr, false, false, 0, &environment,
        testmaster::recordingLogMessage);
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(f.exitInitializationMode(i), fmi3Error);
    EXPECT_TRUE(testmaster::logRecords().empty());
    ASSERT_EQ(f.setDebugLogging(i, true, 0, nullptr), fmi3OK);
    ASSERT_EQ(f.enterInitializationMode(i, false, 0.0, 0.0, false, 0.0), fmi3OK);
    ASSERT_EQ(f.exitInitializationMode(i), fmi3OK);
    EXPECT_TRUE(testmaster::logRecords().empty());  // successes say nothing
    EXPECT_EQ(f.exitInitializationMode(i), fmi3Error);
    const auto logs = testmaster::logRecords();
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].component, &environment);
    EXPECT_EQ(logs[0].category, "logStatusError");
    EXPECT_EQ(logs[0].message, "fmi3ExitInitializationMode: not allowed in step mode");
    f.freeInstance(i);
}

}  // namespace
}  // namespace fmi3test
