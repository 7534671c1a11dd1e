// What the FMI 2.0 and 3.0 tests do alike with FMU-state handles: the five
// calls that take one, the bad-input rows of freed, foreign, null and
// exhausted handles, the freed handles of a long run, and one thread's part
// in a round of handles passed between instances.
//
// Calls is a version's view (Fmi2StateCalls in tests/fmi2/fmi2_fixture.h,
// Fmi3StateCalls in tests/fmi3/fmi3_fixture.h):
//   Instance, FmuState, Byte, Status    its types; ok and error its statuses
//   names                               its FMU-state function names
//   get, set, free, size, serialize, deserialize   the loaded library's functions
//   held(i), made(i)                    what a refused call must leave as it was;
//                                       the instance's count of states made
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "slave/snapshot.h"
#include "tests/master/test_master.h"
#include "tests/support/held.h"
#include "tests/support/state_names.h"
#include "tests/support/thread_runs.h"

namespace statecalls {

// Each call's status and name, for a bad-input row's record.
template <class Calls>
using Add = std::function<void(typename Calls::Status, const char* call)>;

// The five calls that take an FMU state, each given the handle; a handle
// given to get or free comes back as it was, and nothing is written.
template <class Calls>
void everyStateCall(const Add<Calls>& add, typename Calls::Instance i,
                    typename Calls::FmuState handle) {
    std::size_t n = 0;
    std::vector<typename Calls::Byte> bytes(8000, 'x');
    typename Calls::FmuState given = handle;
    add(Calls::set(i, handle), Calls::names.set);
    add(Calls::get(i, &given), Calls::names.get);
    EXPECT_EQ(given, handle);
    add(Calls::free(i, &given), Calls::names.free);
    EXPECT_EQ(given, handle);
    add(Calls::size(i, handle, &n), Calls::names.size);
    add(Calls::serialize(i, handle, bytes.data(), bytes.size()), Calls::names.serialize);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(bytes, std::vector<typename Calls::Byte>(8000, 'x'));
}

// A state the instance holds still restores and frees.
template <class Calls>
void expectUsable(typename Calls::Instance i, typename Calls::FmuState* s) {
    EXPECT_EQ(Calls::set(i, *s), Calls::ok);
    EXPECT_EQ(Calls::free(i, s), Calls::ok);
}

// What a row needs of its suite: a running instance of its own (freed at the
// end of the test), and one freed before the end.
template <class Calls>
struct Suite {
    std::function<typename Calls::Instance()> running;
    std::function<void(typename Calls::Instance)> release;
};

// A freed handle passed again after the instance took new states (which may
// sit in the freed block): refused by every call, nothing changed.
template <class Calls>
void freedRow(const Add<Calls>& add, const Suite<Calls>& suite) {
    const typename Calls::Instance i = suite.running();
    typename Calls::FmuState freed = nullptr, next = nullptr, other = nullptr;
    EXPECT_EQ(Calls::get(i, &freed), Calls::ok);
    const typename Calls::FmuState copy = freed;
    EXPECT_EQ(Calls::free(i, &freed), Calls::ok);
    EXPECT_EQ(Calls::get(i, &next), Calls::ok);
    EXPECT_EQ(Calls::get(i, &other), Calls::ok);
    EXPECT_NE(next, copy);
    testmaster::resetRecords();
    const heldstate::Held before = Calls::held(i);
    everyStateCall<Calls>(add, i, copy);
    EXPECT_TRUE(Calls::held(i) == before);
    expectUsable<Calls>(i, &next);
    expectUsable<Calls>(i, &other);
}

// Handles of another instance (live, and freed with its instance), blocks of
// the master's small and large, the other instance itself and values no
// allocator gives: refused by every call, neither instance changed.
template <class Calls>
void foreignRow(const Add<Calls>& add, const Suite<Calls>& suite) {
    using FmuState = typename Calls::FmuState;
    const typename Calls::Instance i = suite.running();
    const typename Calls::Instance owner = suite.running();
    const typename Calls::Instance gone = suite.running();
    FmuState mine = nullptr, theirs = nullptr, lost = nullptr;
    EXPECT_EQ(Calls::get(i, &mine), Calls::ok);
    EXPECT_EQ(Calls::get(owner, &theirs), Calls::ok);
    EXPECT_EQ(Calls::get(gone, &lost), Calls::ok);
    suite.release(gone);  // lost went with it
    std::vector<char> small(8, 0);
    std::vector<double> large(1000, 0.0);
    testmaster::resetRecords();
    const heldstate::Held before = Calls::held(i);
    const heldstate::Held ownerBefore = Calls::held(owner);
    for (FmuState handle : {theirs, lost, static_cast<FmuState>(small.data()),
                            static_cast<FmuState>(large.data()), static_cast<FmuState>(owner),
                            reinterpret_cast<FmuState>(std::uintptr_t{1}),
                            reinterpret_cast<FmuState>(~std::uintptr_t{0})}) {
        everyStateCall<Calls>(add, i, handle);
    }
    EXPECT_TRUE(Calls::held(i) == before);
    EXPECT_TRUE(Calls::held(owner) == ownerBefore);
    everyStateCall<Calls>(add, owner, mine);  // the other way round too
    expectUsable<Calls>(i, &mine);
    expectUsable<Calls>(owner, &theirs);
}

// A null handle to the three calls that read a state.
template <class Calls>
void nullRow(const Add<Calls>& add, const Suite<Calls>& suite) {
    const typename Calls::Instance i = suite.running();
    const heldstate::Held before = Calls::held(i);
    std::size_t n = 0;
    std::vector<typename Calls::Byte> bytes(8000);
    add(Calls::set(i, nullptr), Calls::names.set);
    add(Calls::size(i, nullptr, &n), Calls::names.size);
    add(Calls::serialize(i, nullptr, bytes.data(), bytes.size()), Calls::names.serialize);
    EXPECT_TRUE(Calls::held(i) == before);
}

// An instance that has made all the states its handles tell apart takes no
// new one, from get or deserialise; those it holds stay usable.
template <class Calls>
void exhaustedRow(const Add<Calls>& add, const Suite<Calls>& suite) {
    using FmuState = typename Calls::FmuState;
    const typename Calls::Instance i = suite.running();
    FmuState early = nullptr, last = nullptr, none = nullptr;
    std::size_t n = 0;
    EXPECT_EQ(Calls::get(i, &early), Calls::ok);
    EXPECT_EQ(Calls::size(i, early, &n), Calls::ok);
    std::vector<typename Calls::Byte> bytes(n);
    EXPECT_EQ(Calls::serialize(i, early, bytes.data(), n), Calls::ok);
    Calls::made(i) = quaystone::snapshotMostMade - 1;  // as after that many
    EXPECT_EQ(Calls::get(i, &last), Calls::ok);
    testmaster::resetRecords();
    const heldstate::Held before = Calls::held(i);
    const std::size_t live = testmaster::liveBlocks();
    add(Calls::get(i, &none), Calls::names.get);
    add(Calls::deserialize(i, bytes.data(), bytes.size(), &none), Calls::names.deserialize);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(testmaster::liveBlocks(), live);
    EXPECT_TRUE(Calls::held(i) == before);
    EXPECT_EQ(Calls::get(i, &last), Calls::ok);  // overwriting one takes no new handle
    expectUsable<Calls>(i, &early);
    expectUsable<Calls>(i, &last);
}

// Freed handles stay refused while new states come and go, whichever blocks
// the allocator hands out again, the table of states growing on the way;
// every live one keeps working. reason is in every message.
template <class Calls>
void expectFreedHandlesStayRefused(typename Calls::Instance i, const std::string& reason) {
    using FmuState = typename Calls::FmuState;
    std::vector<FmuState> freed, live;
    const Add<Calls> refused = [](typename Calls::Status s, const char* call) {
        EXPECT_EQ(s, Calls::error) << call;
    };
    for (int round = 0; round < 40; ++round) {
        FmuState s = nullptr;
        ASSERT_EQ(Calls::get(i, &s), Calls::ok);
        live.push_back(s);
        if (round % 3 != 2) {  // free all but every third, the oldest first
            FmuState gone = live.front();
            live.erase(live.begin());
            freed.push_back(gone);
            ASSERT_EQ(Calls::free(i, &gone), Calls::ok);
        }
        testmaster::resetRecords();
        const heldstate::Held before = Calls::held(i);
        for (FmuState stale : freed) everyStateCall<Calls>(refused, i, stale);
        const auto logs = testmaster::logRecords();
        EXPECT_EQ(logs.size(), 5 * freed.size());
        for (const auto& r : logs) {
            EXPECT_NE(r.message.find(reason), std::string::npos) << r.message;
        }
        EXPECT_TRUE(Calls::held(i) == before);
        for (FmuState s2 : live) EXPECT_EQ(Calls::set(i, s2), Calls::ok);
    }
    for (FmuState& s : live) EXPECT_EQ(Calls::free(i, &s), Calls::ok);
}

// One thread's states in a round (tests/support/thread_runs.h): a state
// taken and published, serialised, stepped past (aside(), two steps from the
// clock), restored from the bytes and from itself, and freed, its handle left
// on the board; then every handle the other threads published set and freed
// here, each refused. False when a call answers otherwise.
template <class Calls>
bool stateTurn(typename Calls::Instance i, int id, threadruns::StateRound& round,
               const std::function<bool()>& aside) {
    using FmuState = typename Calls::FmuState;
    FmuState s = nullptr, t = nullptr;
    std::size_t n = 0;
    bool good = Calls::get(i, &s) == Calls::ok;
    round.board[id].store(reinterpret_cast<std::uintptr_t>(s));
    good = good && Calls::size(i, s, &n) == Calls::ok;
    std::vector<typename Calls::Byte> bytes(n);
    good = good && Calls::serialize(i, s, bytes.data(), n) == Calls::ok && aside() &&
           Calls::deserialize(i, bytes.data(), n, &t) == Calls::ok &&
           Calls::set(i, t) == Calls::ok && Calls::free(i, &t) == Calls::ok && aside() &&
           Calls::set(i, s) == Calls::ok && Calls::free(i, &s) == Calls::ok;
    for (int j = 0; j < round.threads; ++j) {
        const std::uintptr_t h = round.board[j].load();
        if (j == id || h == 0) continue;
        FmuState theirs = reinterpret_cast<FmuState>(h);
        good = good && Calls::set(i, theirs) == Calls::error &&
               Calls::free(i, &theirs) == Calls::error &&
               theirs == reinterpret_cast<FmuState>(h);
        round.refusals.fetch_add(2);
    }
    return good;
}

}  // namespace statecalls
