// What the FMI 2.0 and FMI 3.0 fuzz targets share: the reals of their input
// format, the slots of instances and FMU states an input plays on, the four
// FMU-state calls with their rules, the clock's rule for a step, and the end
// of an input, where every block must have come back.
//
// A state slot keeps its handle when the state is freed, or its instance,
// so that freed handles are played again; any slot's handle is played on any
// instance, and is accepted exactly when it is a live state of that instance.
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

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "tools/fuzz/fuzz_support.h"
#include "tests/master/test_master.h"
#include "tests/support/bits.h"
#include "tests/support/held.h"
#include "tests/support/state_names.h"

namespace fuzzing {

constexpr int stateCount = 4;

using heldstate::Held;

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

// Whether FMI 2.0 and 3.0 refuse a step of a finite point and a finite step
// above 0 for the clock: a point farther from it than 1e-9 max(1, |clock|),
// or an end that rounds to the point or lies at or before the clock.
inline bool clockRefuses(double clock, double point, double step) {
    const double tolerance = 1e-9 * std::fmax(1.0, std::fabs(clock));
    const double end = point + step;
    return std::fabs(point - clock) > tolerance || end == point || end <= clock;
}

template <class Calls>
struct Harness {
    // A handle once given out, the instance that made it (by the number of
    // its instantiation in this input) and whether it is still live.
    struct State {
        typename Calls::FmuState s = nullptr;
        int maker = -1;
        bool live = false;
    };

    typename Calls::Instance slots[slotCount] = {};
    int made[slotCount] = {-1, -1, -1};  // which instantiation each slot holds
    int instantiations = 0;
    State states[stateCount];
    double spanLeft = maxInputSpan;

    // The slot's new instance (null for a refused one).
    void setSlot(int slot, typename Calls::Instance i) {
        slots[slot] = i;
        made[slot] = i != nullptr ? instantiations++ : -1;
    }

    // Frees the slot's instance; the FMU states it made go with it, their
    // handles stay.
    void freeSlot(int slot) {
        Calls::freeInstance(slots[slot]);
        for (State& s : states) {
            if (s.maker == made[slot]) s.live = false;
        }
        setSlot(slot, nullptr);
    }

    // Whether the slot's instance takes the state: a live one it made.
    bool owns(int slot, const State& s) const {
        return slots[slot] != nullptr && s.live && s.maker == made[slot];
    }

    // Whether a step from the clock to point + step is played: long
    // integrations are skipped, as they only cost time, but not a step the
    // clock refuses; a played one is taken from what the input may still
    // integrate.
    bool playsStep(double clock, double point, double step) {
        if (std::isfinite(point) && std::isfinite(step) && step > 0 &&
            clockRefuses(clock, point, step)) {
            return true;
        }
        const double span = point + step - clock;
        if (span > maxStepSpan || span > spanLeft) return false;
        if (span > 0) spanLeft -= span;
        return true;
    }
};

// A refused FMU-state call on a handle the instance does not hold gives the
// reason, when it logs at all: another instance's (or none), or one freed.
template <class Calls>
void expectStateReason(const Harness<Calls>& h, int slot,
                       const typename Harness<Calls>::State& state, std::size_t logsBefore,
                       const char* call) {
    const auto logs = testmaster::logRecords();
    if (logs.size() == logsBefore || state.s == nullptr) return;
    const bool freedHere = state.maker == h.made[slot] && !state.live;
    const char* reason = freedHere ? "an FMU state this instance has already freed"
                                   : "not an FMU state of this instance";
    if (logs.back().message.find(reason) == std::string::npos) {
        broken("%s refused a handle with \"%s\", not \"%s\"", call, logs.back().message.c_str(),
               reason);
    }
}

// The FMU-state calls, which % 4: 0 get (state:u8 how:u8: bit 0 the
// allocation refused, bit 1 the slot's handle given rather than null), 1 set
// (state:u8, % 5: 4 a pointer that is no state), 2 free (state:u8),
// 3 serialise and deserialise (state:u8 into:u8 cut:u8 flip:u16 failAt:u8).
// Any slot's handle goes to the slot's instance, live, freed or another's;
// before is null for no instance.
template <class Calls>
void runStateCall(Harness<Calls>& h, Reader& in, int which, int slot, const Held* before,
                  std::size_t allocations, std::size_t logs) {
    using State = typename Harness<Calls>::State;
    using FmuState = typename Calls::FmuState;
    using Byte = typename Calls::Byte;
    const StateCallNames& name = Calls::names;
    const typename Calls::Instance i = h.slots[slot];
    const int maker = h.made[slot];
    switch (which) {
        case 0: {
            State& target = h.states[in.byte() % stateCount];
            const std::uint8_t how = in.byte();
            const bool fail = (how & 1) != 0;
            // The slot's handle, live or not, to be overwritten; or null for
            // a new state, whose handle replaces the slot's.
            const State given = (how & 2) != 0 ? target : State{};
            testmaster::failAllocation(fail ? 1 : 0);
            FmuState s = given.s;
            const auto status = Calls::getState(i, &s);
            testmaster::failAllocation(0);
            Calls::check(name.get, status, i, status == Calls::ok ? nullptr : before, allocations,
                         logs, given.s == nullptr);
            if (given.s != nullptr && (status == Calls::ok) != h.owns(slot, given)) {
                broken("%s answered %d", name.get, static_cast<int>(status));
            }
            if (status == Calls::ok) {
                if (given.s != nullptr && s != given.s) broken("%s did not overwrite in place", name.get);
                target = State{s, maker, true};
            } else {
                if (s != given.s) broken("a refused %s changed the handle given", name.get);
                if (i != nullptr) expectStateReason(h, slot, given, logs, name.get);
            }
            return;
        }
        case 1: {
            const int k = in.byte() % (stateCount + 1);
            std::uint64_t notAState[8] = {};
            const State given = k == stateCount ? State{static_cast<FmuState>(notAState), -1, false}
                                                : h.states[k];
            const auto status = Calls::setState(i, given.s);
            Calls::check(name.set, status, i, status == Calls::ok ? nullptr : before, allocations,
                         logs, false);
            if ((status == Calls::ok) != h.owns(slot, given)) {
                broken("%s answered %d", name.set, static_cast<int>(status));
            }
            if (status != Calls::ok && i != nullptr) expectStateReason(h, slot, given, logs, name.set);
            return;
        }
        case 2: {
            State& target = h.states[in.byte() % stateCount];
            if (i == nullptr) return;
            FmuState s = target.s;
            const auto status = Calls::freeState(i, &s);
            const bool due = target.s == nullptr || h.owns(slot, target);
            Calls::check(name.free, status, i, due ? nullptr : before, allocations, logs, false);
            if ((status == Calls::ok) != due) {
                broken("%s answered %d", name.free, static_cast<int>(status));
            }
            if (status == Calls::ok) {
                if (s != nullptr) broken("%s left the handle", name.free);
                target.live = false;  // the handle stays, to be played again
            } else {
                if (s != target.s) broken("a refused %s changed the handle given", name.free);
                expectStateReason(h, slot, target, logs, name.free);
            }
            return;
        }
        default: {
            const State from = h.states[in.byte() % stateCount];
            State& into = h.states[in.byte() % stateCount];
            const std::size_t cut = in.byte() % 4;
            const std::uint16_t flip = static_cast<std::uint16_t>(in.little(2));
            const bool fail = (in.byte() & 1) != 0;
            if (i == nullptr || from.s == nullptr) return;
            std::size_t n = 0;
            const auto sized = Calls::stateSize(i, from.s, &n);
            Calls::check(name.size, sized, i, before, allocations, logs, false);
            if ((sized == Calls::ok) != h.owns(slot, from)) {
                broken("%s answered %d", name.size, static_cast<int>(sized));
            }
            if (sized != Calls::ok) {
                expectStateReason(h, slot, from, logs, name.size);
                std::vector<Byte> none(64, 0);
                const std::size_t count = testmaster::logRecords().size();
                if (Calls::serialize(i, from.s, none.data(), none.size()) == Calls::ok) {
                    broken("%s took a handle %s refused", name.serialize, name.size);
                }
                expectStateReason(h, slot, from, count, name.serialize);
                return;
            }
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
            if (status == Calls::ok) into = State{made, maker, true};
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
        for (int slot = 0; slot < slotCount; ++slot) {
            if (h.owns(slot, s) && Calls::freeState(h.slots[slot], &s.s) != Calls::ok) {
                broken("%s failed on a live state", Calls::names.free);
            }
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
