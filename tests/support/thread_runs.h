// Life cycles of instances on threads started together, for the thread
// tests of every FMI version: each thread runs its id's life cycle once, the
// traces come back by id, and a whole check compares them with the runs
// alone. Rounds of FMU-state life cycles besides: each thread's instance
// takes, restores, serialises and frees its own states and publishes their
// handles, which the other threads pass to their own instances, where they
// must be refused.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "tests/master/test_master.h"

namespace threadruns {

using Trace = std::vector<std::uint64_t>;

// lifeCycle(id, &ok) for every id below n, on n threads that wait for each
// other before they start, so the life cycles really overlap.
template <class LifeCycle>
std::vector<Trace> runTogether(int n, LifeCycle lifeCycle, std::vector<char>* ok) {
    std::vector<Trace> traces(n);
    ok->assign(n, 0);
    std::atomic<int> waiting{n};
    std::vector<std::thread> threads;
    for (int id = 0; id < n; ++id) {
        threads.emplace_back([&, id] {
            waiting.fetch_sub(1);
            while (waiting.load() > 0) std::this_thread::yield();
            bool good = false;
            traces[id] = lifeCycle(id, &good);
            (*ok)[id] = good;
        });
    }
    for (std::thread& t : threads) t.join();
    return traces;
}

// The most threads the runs take: one a core, two at the least.
inline int coreCount() {
    return std::max(2, static_cast<int>(std::thread::hardware_concurrency()));
}

// Every id's life cycle alone, then 2 to coreCount() of them together: each
// instance ends with the bits it has alone, the recording allocator is asked
// blocksPerInstance times an instance and sees every block come back, and
// nothing is logged.
template <class LifeCycle>
void expectTogetherAsAlone(LifeCycle lifeCycle, std::size_t blocksPerInstance) {
    const int cores = coreCount();
    const std::size_t live = testmaster::liveBlocks();
    std::vector<Trace> alone(cores);
    for (int id = 0; id < cores; ++id) {
        bool ok = false;
        alone[id] = lifeCycle(id, &ok);
        ASSERT_TRUE(ok) << id;
    }
    // Different inputs, different runs: a shared slot would show.
    ASSERT_NE(alone[0], alone[1]);

    for (int n = 2; n <= cores; ++n) {
        SCOPED_TRACE("threads: " + std::to_string(n));
        testmaster::resetRecords();
        std::vector<char> ok;
        const std::vector<Trace> together = runTogether(n, lifeCycle, &ok);
        for (int id = 0; id < n; ++id) {
            EXPECT_TRUE(ok[id]) << id;
            EXPECT_TRUE(together[id] == alone[id]) << "instance " << id << " differs";
        }
        EXPECT_EQ(testmaster::allocationCount(), blocksPerInstance * static_cast<std::size_t>(n));
        EXPECT_EQ(testmaster::liveBlocks(), live);
        EXPECT_TRUE(testmaster::logRecords().empty());
    }
}

// A meeting point for n threads, used once: each waits until all are there.
class Meeting {
public:
    explicit Meeting(int n) : waiting_(n) {}
    void arriveAndWait() {
        waiting_.fetch_sub(1);
        while (waiting_.load() > 0) std::this_thread::yield();
    }

private:
    std::atomic<int> waiting_;
};

// One round of FMU-state life cycles on threads: the handle each thread
// published last (live or freed, 0 for none yet) and the refusals the
// threads saw. Every instance is made before any handle is tried and freed
// only after the last try, so that every handle tried belongs to an instance
// alive at the time.
struct StateRound {
    static constexpr int mostThreads = 16;
    explicit StateRound(int n) : threads(n), made(n), done(n) {}
    int threads;
    Meeting made;
    Meeting done;
    std::atomic<std::uintptr_t> board[mostThreads] = {};
    std::atomic<int> refusals{0};
};

// rounds rounds of n threads (at most StateRound::mostThreads), after each
// id's life cycle alone: lifeCycle(id, round, &ok) gives every id the trace
// it has alone; every message logged is one of the refusals counted, with
// the text refusal; every block comes back.
template <class LifeCycle>
void expectStateRoundsAsAlone(LifeCycle lifeCycle, int n, int rounds, const std::string& refusal) {
    const std::size_t live = testmaster::liveBlocks();
    std::vector<Trace> alone(n);
    for (int id = 0; id < n; ++id) {
        StateRound single(1);
        bool ok = false;
        alone[id] = lifeCycle(id, single, &ok);
        ASSERT_TRUE(ok) << id;
    }
    ASSERT_NE(alone[0], alone[1]);
    int tried = 0;
    for (int r = 0; r < rounds; ++r) {
        SCOPED_TRACE("round " + std::to_string(r));
        testmaster::resetRecords();
        StateRound round(n);
        std::vector<char> ok;
        const std::vector<Trace> together =
            runTogether(n, [&](int id, bool* good) { return lifeCycle(id, round, good); }, &ok);
        for (int id = 0; id < n; ++id) {
            ASSERT_TRUE(ok[id]) << id;
            ASSERT_TRUE(together[id] == alone[id]) << "instance " << id << " differs";
        }
        const auto logs = testmaster::logRecords();
        ASSERT_EQ(logs.size(), static_cast<std::size_t>(round.refusals.load()));
        for (const auto& record : logs) {
            ASSERT_NE(record.message.find(refusal), std::string::npos) << record.message;
        }
        ASSERT_EQ(testmaster::liveBlocks(), live);
        tried += round.refusals.load();
    }
    EXPECT_GT(tried, 0) << "no thread ever tried another's handle";
}

}  // namespace threadruns
