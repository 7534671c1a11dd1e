// Life cycles of instances on threads started together, for the thread
// tests of every FMI version: each thread runs its id's life cycle once, and
// the traces come back by id. Plain C++17.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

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

}  // namespace threadruns
