// Whole life cycles of several instances at once, as a master runs them.
#include <thread>
#include <vector>

#include "slave_fixture.h"

namespace slavetest {
namespace {

using LifecycleTest = SlaveTest;

// The order matches the array filled by inputsFor: x[0] goes to reference 267 and x[5] to 272.
const fmiValueReference inputRefs[6] = {267, 268, 269, 270, 271, 272};

// Inputs that differ per instance and per step.
void inputsFor(int instance, int step, double x[6]) {
    const double t = 0.1 * step;
    x[0] = 1.0e5 * (instance + 1) + 10.0 * step;
    x[1] = -2.0e4 + 500.0 * instance;
    // A sawtooth: it climbs from 0 to 1.8e7 over seven steps and drops back to 0 at step 7.
    x[2] = 3.0e6 * (step % 7);
    x[3] = 5.0 + t * (instance + 1);
    x[4] = -3.0 + 0.5 * t;
    x[5] = 0.01 * step - 0.2 * instance;
}

// instantiate, initialise, steps, terminate, reset, initialise, steps,
// terminate, free; returns every real after every step.
std::vector<std::uint64_t> lifeCycle(const testmaster::SlaveFunctions& f, int id, bool* ok) {
    // Failures are collected in *ok, since a gtest ASSERT cannot leave a function that returns a
    // value. *ok stays false on the early return, where the trace is empty.
    std::vector<std::uint64_t> trace;
    *ok = false;
    const std::string name = "ship" + std::to_string(id);
    fmiComponent c = f.instantiateSlave(name.c_str(), testmaster::modelGuid(), "file:///C:/res",
                                        "", 0.0, fmiFalse, fmiFalse,
                                        testmaster::recordingCallbacks(), fmiFalse);
    if (c == nullptr) return trace;
    const fmiValueReference heading = 8;
    const double initialHeading = 0.1 * id;
    // Once good is false the && skips every later slave call, but the trace still grows by one
    // snapshot per step.
    bool good = f.setReal(c, &heading, 1, &initialHeading) == fmiOK;
    std::vector<fmiValueReference> all(model::realCount);
    for (int k = 0; k < model::realCount; ++k) all[k] = static_cast<fmiValueReference>(k);
    std::vector<double> reals(model::realCount);
    // The second run starts from the reset instance, so the trace holds 2 * 60 = 120 snapshots.
    for (int run = 0; run < 2; ++run) {
        good = good && f.initializeSlave(c, 0.0, fmiTrue, 100.0) == fmiOK;
        for (int step = 0; step < 60; ++step) {
            double x[6];
            inputsFor(id, step, x);
            good = good && f.setReal(c, inputRefs, 6, x) == fmiOK;
            good = good && f.doStep(c, 0.1 * step, 0.1, fmiTrue) == fmiOK;
            good = good && f.getReal(c, all.data(), all.size(), reals.data()) == fmiOK;
            for (double v : reals) trace.push_back(bits(v));
        }
        good = good && f.terminateSlave(c) == fmiOK;
        // Reset only between the runs; after the second one the instance is freed straight from
        // the terminated state.
        if (run == 0) good = good && f.resetSlave(c) == fmiOK;
    }
    f.freeSlaveInstance(c);
    *ok = good;
    return trace;
}

// Each life cycle runs first on its own, then all six at once on separate threads; the traces must
// agree bit for bit.
TEST_F(LifecycleTest, ConcurrentInstancesMatchSeparateRuns) {
    constexpr int count = 6;
    const std::size_t live = testmaster::liveBlocks();
    std::vector<std::vector<std::uint64_t>> alone(count);
    for (int id = 0; id < count; ++id) {
        bool ok = false;
        alone[id] = lifeCycle(f, id, &ok);
        ASSERT_TRUE(ok) << id;
    }
    // Every block allocated for the six instances has been given back.
    EXPECT_EQ(testmaster::liveBlocks(), live);

    // Clears the records of the runs made alone, so the counts below cover the threads only.
    testmaster::resetRecords();
    std::vector<std::vector<std::uint64_t>> together(count);
    // Each thread writes its own element, so no lock is needed. A std::vector<bool> would not do,
    // as it may pack neighbouring flags into one shared word.
    bool ok[count] = {};
    std::vector<std::thread> threads;
    for (int id = 0; id < count; ++id) {
        // id is captured by value, because the loop changes it while the threads run.
        threads.emplace_back([&, id] { together[id] = lifeCycle(f, id, &ok[id]); });
    }
    // All threads must have ended before their results are read.
    for (std::thread& t : threads) t.join();
    for (int id = 0; id < count; ++id) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(ok[id]);
        EXPECT_EQ(together[id], alone[id]);
    }
    // Three allocations per instance, 18 in all: the reset and the second run must not allocate
    // more.
    EXPECT_EQ(testmaster::allocationCount(), 3u * count);
    EXPECT_TRUE(testmaster::logRecords().empty());
    // Different inputs, different runs: the instances share nothing.
    EXPECT_NE(alone[0], alone[1]);
}

// Two instances stepped in turn on one thread behave as if each ran alone.
TEST_F(LifecycleTest, InterleavedInstancesAreIndependent) {
    // a and solo get the same inputs, b gets different ones.
    fmiComponent a = createInitialized();
    fmiComponent b = createInitialized();
    fmiComponent solo = createInitialized();
    for (int step = 0; step < 30; ++step) {
        double xa[6], xb[6];
        inputsFor(0, step, xa);
        inputsFor(1, step, xb);
        ASSERT_EQ(f.setReal(a, inputRefs, 6, xa), fmiOK);
        ASSERT_EQ(f.setReal(b, inputRefs, 6, xb), fmiOK);
        ASSERT_EQ(f.setReal(solo, inputRefs, 6, xa), fmiOK);
        // b steps between the moment a gets its inputs and the moment a uses them, so inputs held
        // in common would show up in a.
        ASSERT_EQ(f.doStep(b, 0.1 * step, 0.1, fmiTrue), fmiOK);
        ASSERT_EQ(f.doStep(a, 0.1 * step, 0.1, fmiTrue), fmiOK);
        ASSERT_EQ(f.doStep(solo, 0.1 * step, 0.1, fmiTrue), fmiOK);
    }
    EXPECT_EQ(allReals(a), allReals(solo));
    // Shows that the inputs do tell the instances apart; otherwise the equality above would prove
    // little.
    EXPECT_NE(allReals(a), allReals(b));
}

}  // namespace
}  // namespace slavetest
