// What the FMI 2.0 and FMI 3.0 fuzz targets share: the reals of their input
// format, the slots of instances and FMU states an input plays on, the four
// FMU-state calls with their rules, and the end of an input, where every
// block must have come back.
//
// Calls is the target's view of its FMI version:
//   Instance, FmuState, Byte, Status   its types; ok its fmi2OK or fmi3OK
//   names                              its function names, for the messages
//   held(i)                            what a refused call must leave as it was
//   check(name, status, i, before, allocationsBefore, logsBefore, mayAllocate)
//                                      its rules after one call
//   freeInstance, getState, setState, freeState, stateSize, serialize,
//   deserialize                        the loaded library's functions
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "tests/master/test_master.h"
#include "tests/support/bits.h"
#include "tests/support/held.h"

namespace fuzzing {

constexpr int stateCount = 4;

using heldstate::Held;

// The names of a version's FMU-state functions.
struct StateCallNames {
    const char* get;
    const char* set;
    const char* free;
    const char* size;
    const char* serialize;
    const char* deserialize;
};

// real   s:u8; s % 12 indexes realConstants, 10: i:i16 / 100, 11: bits:u64
inline double readReal(Reader& in) {
    static const double realConstants[10] = {
        0.0, -0.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(), 0.1, 1.0, 0.3 + 1e-10, 1e300, 0x1p47};
    const int s = in.byte() % 12;
    if (s == 10) return static_cast<std::int16_t>(in.little(2)) / 100.0;
    if (s == 11) return fromBits(in.little(8));
    return realConstants[s];
}

template <class Calls>
struct Harness {
    struct State {
        typename Calls::FmuState s = nullptr;
        int owner = -1;
    };

    typename Calls::Instance slots[slotCount] = {};
    State states[stateCount];
    double spanLeft = maxInputSpan;

    // Frees the slot's instance; the FMU states it owned go with it.
    void freeSlot(int slot) {
        Calls::freeInstance(slots[slot]);
        slots[slot] = nullptr;
        for (State& s : states) {
            if (s.owner == slot) s = State{};
        }
    }

    // Whether a step from the clock to point + step is played: long
    // integrations are skipped, as they only cost time; a played one is
    // taken from what the input may still integrate.
    bool playsStep(double clock, double point, double step) {
        const double span = point + step - clock;
        if (span > maxStepSpan || span > spanLeft) return false;
        if (span > 0) spanLeft -= span;
        return true;
    }
};

// The FMU-state calls, which % 4: 0 get (state:u8 failAt:u8), 1 set
// (state:u8, % 5: 4 a pointer that is no state), 2 free (state:u8),
// 3 serialise and deserialise (state:u8 into:u8 cut:u8 flip:u16 failAt:u8).
// before is null for no instance.
template <class Calls>
void runStateCall(Harness<Calls>& h, Reader& in, int which, int slot, const Held* before,
                  std::size_t allocations, std::size_t logs) {
    using State = typename Harness<Calls>::State;
    using FmuState = typename Calls::FmuState;
    using Byte = typename Calls::Byte;
    const StateCallNames& name = Calls::names;
    const typename Calls::Instance i = h.slots[slot];
    switch (which) {
        case 0: {
            State& target = h.states[in.byte() % stateCount];
            const bool fail = (in.byte() & 1) != 0;
            // Another instance's state is not overwritten here.
            if (target.s != nullptr && target.owner != slot) return;
            testmaster::failAllocation(fail ? 1 : 0);
            FmuState s = target.s;
            const auto status = Calls::getState(i, &s);
            testmaster::failAllocation(0);
            Calls::check(name.get, status, i, before, allocations, logs, target.s == nullptr);
            if (status == Calls::ok) {
                if (target.s != nullptr && s != target.s) {
                    broken("%s did not overwrite in place", name.get);
                }
                target = State{s, slot};
            }
            return;
        }
        case 1: {
            const int k = in.byte() % (stateCount + 1);
            std::uint64_t notAState[8] = {};
            FmuState s = k == stateCount ? static_cast<FmuState>(notAState) : h.states[k].s;
            const auto status = Calls::setState(i, s);
            Calls::check(name.set, status, i, status == Calls::ok ? nullptr : before, allocations,
                         logs, false);
            if ((status == Calls::ok) != (i != nullptr && s != nullptr && k != stateCount)) {
                broken("%s answered %d", name.set, static_cast<int>(status));
            }
            return;
        }
        case 2: {
            State& target = h.states[in.byte() % stateCount];
            if (i == nullptr || (target.s != nullptr && target.owner != slot)) return;
            FmuState s = target.s;
            const auto status = Calls::freeState(i, &s);
            Calls::check(name.free, status, i, nullptr, allocations, logs, false);
            if (status != Calls::ok || s != nullptr) broken("%s failed on a live state", name.free);
            target = State{};
            return;
        }
        default: {
            State& from = h.states[in.byte() % stateCount];
            State& into = h.states[in.byte() % stateCount];
            const std::size_t cut = in.byte() % 4;
            const std::uint16_t flip = static_cast<std::uint16_t>(in.little(2));
            const bool fail = (in.byte() & 1) != 0;
            if (i == nullptr || from.s == nullptr || into.s != nullptr) return;
            std::size_t n = 0;
            Calls::check(name.size, Calls::stateSize(i, from.s, &n), i, before, allocations, logs,
                         false);
            std::vector<Byte> bytes(n);
            if (Calls::serialize(i, from.s, bytes.data(), n) != Calls::ok) {
                broken("%s failed on a live state", name.serialize);
            }
            const bool spoiled = cut != 0 || flip < 0x8000u;
            if (flip < 0x8000u && n > 0) bytes[flip % n] ^= static_cast<Byte>(1 + (flip >> 12));
            bytes.resize(n - (cut == 3 ? n - 20 : cut));
            const std::size_t count = testmaster::allocationCount();
            testmaster::failAllocation(fail ? 1 : 0);
            FmuState made = nullptr;
            const auto status = Calls::deserialize(i, bytes.data(), bytes.size(), &made);
            testmaster::failAllocation(0);
            Calls::check(name.deserialize, status, i, before, allocations, logs, true);
            if (status == Calls::ok && (spoiled || fail)) broken("a spoiled blob was read back");
            if (status != Calls::ok && !spoiled && !fail) broken("a good blob was refused");
            // A spoiled blob is refused before the one allocation is asked
            // for, and nothing else of this call allocated.
            const std::size_t asked = !spoiled && fail ? 1 : 0;
            if (status != Calls::ok &&
                (testmaster::allocationCount() != count + asked || count != allocations)) {
                broken("a refused blob allocated");
            }
            if (status == Calls::ok) into = State{made, slot};
            return;
        }
    }
}

// One input: runCall(h, in) until maxCalls calls or the end of the input;
// then half the states go through the FMU-state free, the rest with their
// instance, and every block must have come back.
template <class Calls, class RunCall>
int playInput(const std::uint8_t* data, std::size_t size, RunCall runCall) {
    testmaster::resetRecords();
    const std::size_t live = testmaster::liveBlocks();
    Harness<Calls> h;
    Reader in(data, size);
    for (int call = 0; call < maxCalls && !in.done(); ++call) {
        runCall(h, in);
    }
    for (int k = 0; k < stateCount; k += 2) {
        typename Harness<Calls>::State& s = h.states[k];
        if (s.s != nullptr && h.slots[s.owner] != nullptr) {
            Calls::freeState(h.slots[s.owner], &s.s);
        }
    }
    for (int i = 0; i < slotCount; ++i) {
        if (h.slots[i] != nullptr) h.freeSlot(i);
    }
    if (testmaster::liveBlocks() != live) {
        broken("%zu blocks not given back", testmaster::liveBlocks() - live);
    }
    if (!testmaster::memoryFaults().empty()) broken("%s", testmaster::memoryFaults()[0].c_str());
    if (tracing()) std::fprintf(stderr, "\n");
    return 0;
}

}  // namespace fuzzing
