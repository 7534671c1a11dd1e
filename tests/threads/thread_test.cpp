// Whole life cycles of N instances on N threads at once, N from 2 to the
// number of cores: every instance must end with the bits it has when it runs
// alone, and the shared recording allocator must see every block come back.
// Under ThreadSanitizer (preset tsan) the same runs prove there is no race.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "fmi1_fixture.h"
#include "tests/support/thread_runs.h"

namespace fmi1test {
namespace {

using ThreadTest = SlaveTest;

// Instantiate, initialise, steps, terminate, reset, initialise, steps,
// terminate, free; returns every real after every step. Every third
// instance takes the plain stage sequence for each sub-step instead of the
// fast loop, so both paths run side by side.
std::vector<std::uint64_t> lifeCycle(const testmaster::SlaveFunctions& f, int id, bool* ok) {
    std::vector<std::uint64_t> trace;
    *ok = false;
    const std::string name = "ship" + std::to_string(id);
    fmiComponent c = f.instantiateSlave(name.c_str(), testmaster::modelGuid(), "file:///C:/res",
                                        "", 0.0, fmiFalse, fmiFalse,
                                        testmaster::recordingCallbacks(), fmiFalse);
    if (c == nullptr) return trace;
    testmaster::instanceRecord(c)->fast.referenceStepsOnly = (id % 3 == 2);
    const fmiValueReference heading = model::vr::initialPose + 2;
    const double initialHeading = 0.1 * id;
    bool good = f.setReal(c, &heading, 1, &initialHeading) == fmiOK;
    std::vector<fmiValueReference> all(model::realCount);
    for (int k = 0; k < model::realCount; ++k) all[k] = static_cast<fmiValueReference>(k);
    std::vector<double> reals(model::realCount);
    for (int run = 0; run < 2; ++run) {
        good = good && f.initializeSlave(c, 0.0, fmiTrue, 100.0) == fmiOK;
        for (int step = 0; step < 60; ++step) {
            double x[6];
            inputsFor(id, step, x);
            good = good && f.setReal(c, inputRefs, 6, x) == fmiOK;
            good = good && f.doStep(c, 0.1 * step, 0.1, fmiTrue) == fmiOK;
            good = good && f.getReal(c, all.data(), all.size(), reals.data()) == fmiOK;
            for (double v : reals) trace.push_back(bitsOf(v));
        }
        good = good && f.terminateSlave(c) == fmiOK;
        if (run == 0) good = good && f.resetSlave(c) == fmiOK;
    }
    f.freeSlaveInstance(c);
    *ok = good;
    return trace;
}

TEST_F(ThreadTest, InstancesOnEveryThreadCountMatchSeparateRuns) {
    threadruns::expectTogetherAsAlone([&](int id, bool* ok) { return lifeCycle(f, id, ok); }, 3);
}

// Refused instantiations on many threads at once: each thread's logger
// message is its own, and nothing is left allocated.
TEST_F(ThreadTest, RefusedInstantiationsOnManyThreads) {
    const int n = threadruns::coreCount();
    const std::size_t live = testmaster::liveBlocks();
    std::atomic<int> waiting{n};
    std::vector<std::thread> threads;
    std::vector<char> refused(n, 0);
    for (int id = 0; id < n; ++id) {
        threads.emplace_back([&, id] {
            const std::string name = "ship" + std::to_string(id);
            const std::string guid = "{wrong-" + std::to_string(id) + "}";
            waiting.fetch_sub(1);
            while (waiting.load() > 0) std::this_thread::yield();
            bool all = true;
            for (int k = 0; k < 20; ++k) {
                all = all && f.instantiateSlave(name.c_str(), guid.c_str(), "file:///C:/res", "",
                                                0.0, fmiFalse, fmiFalse,
                                                testmaster::recordingCallbacks(),
                                                fmiFalse) == nullptr;
            }
            refused[id] = all;
        });
    }
    for (std::thread& t : threads) t.join();
    const auto logs = testmaster::logRecords();
    ASSERT_EQ(logs.size(), 20u * n);
    for (const testmaster::LogRecord& log : logs) {
        const std::string id = log.instanceName.substr(4);
        EXPECT_EQ(log.message, "Wrong GUID {wrong-" + id + "}. Expected " +
                                   testmaster::modelGuid() + ".");
    }
    for (int id = 0; id < n; ++id) EXPECT_TRUE(refused[id]) << id;
    EXPECT_EQ(testmaster::allocationCount(), 0u);
    EXPECT_EQ(testmaster::liveBlocks(), live);
}

}  // namespace
}  // namespace fmi1test
