// The coverage-guided fuzz target of the FMI 2.0 slave's 34 exported
// functions.
//
// It loads fmi2/Quaystone.so through the OS loader, as a master does, and
// turns each input into up to maxCalls exported calls on up to three
// instances and up to four FMU states, in any order, in any state. After
// every call it checks the FMI 2.0 rules this slave keeps: the status is
// fmi2OK, fmi2Error, or fmi2Discard from a status query alone; a refused call
// (fmi2Error) changed nothing, the state included, except a step that failed
// on the way, which leaves the instance in the error state; only
// instantiation and the two FMU-state calls that make a state allocate; a
// message is logged with fmi2OK only under logCalls, and every fmi2Error says
// why unless logStatusError is off; the clock moves only by a step, an
// initialisation, a reset or a restored state. At the end of the input every
// block has come back. A broken rule prints what was seen and aborts.
//
// ---- Input format (fuzz/make_fmi2_seeds.py writes seeds; keep the two in step)
//
// Little-endian; reading past the end gives zero bytes. Each call is
//
//   op:u8 slot:u8 operands     op % 16 picks the call, slot % 3 the instance
//
//   op  call                operands
//   0   fmi2Instantiate      type:u8 (0 model exchange, 1 co-simulation, else itself)
//                            guid:u8 (% 4: ours, FMI 1.0's, null, ours cut by one)
//                            name:u8 (% 3: "ship", "", null) failAt:u8 (% 5: 1-3 refused)
//                            loggingOn:u8
//   1   fmi2FreeInstance     -
//   2   fmi2SetupExperiment  start:real stopDefined:u8 stop:real
//   3   fmi2EnterInitializationMode, 4 fmi2ExitInitializationMode, 5 fmi2Terminate,
//   6   fmi2Reset            -
//   7   fmi2DoStep           point:real (% 2 of a flag byte: the clock itself) step:real
//   8   fmi2GetReal, 9 fmi2SetReal   access
//   10  integer, boolean, string    which:u8 (% 6) nvr:u8 (% 3)
//   11  fmi2GetFMUstate      state:u8 (% 4 slot; a live one is overwritten) failAt:u8 (% 2)
//   12  fmi2SetFMUstate      state:u8 (% 5: 4 a pointer that is no state)
//   13  fmi2FreeFMUstate     state:u8
//   14  serialise and deserialise  state:u8 into:u8 cut:u8 flip:u16 failAt:u8
//   15  other                which:u8 (% 10): setDebugLogging, the five status
//                            queries, three derivative functions, cancelStep; kind:u8
//
//   real   s:u8; s % 12 indexes realConstants, 10: i:i16 / 100, 11: bits:u64
//   access n:u8 (nvr = n % 8) nullVr:u8 then nvr x vr:u16 (< 0xF000: % 306, else 306)
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "fmi2/fmi2_adapter.h"
#include "model_table.h"
#include "tests/master/fmi2_master.h"
#include "fuzz/fuzz_support.h"
#include "tests/support/bits.h"

namespace {

constexpr int slotCount = 3;
constexpr int stateCount = 4;
constexpr int maxCalls = 48;
// Both spans are simulated seconds. With sub-steps of 0.01 s, one call is held to about 2000
// sub-steps and one whole input to about 6000, which keeps the fuzzer's rate up.
constexpr double maxStepSpan = 20.0;
constexpr double maxInputSpan = 60.0;

// The format attribute lets the compiler check the arguments against the text. The function is
// declared noreturn, so callers carry on as if the rule held, without a return after the call.
[[noreturn]] __attribute__((format(printf, 1, 2))) void broken(const char* format, ...) {
    va_list args;
    va_start(args, format);
    fuzzing::abortWith("fmi2_fuzzer: rule broken: ", format, args);
}

bool tracing() {
    static const bool on = fuzzing::traceRequested("FMI2_FUZZER_TRACE");
    return on;
}

using fuzzing::Reader;

// Values picked for edge cases: both zeros, non-finite values, a time just off the 0.01 grid, and
// 2^47, the first power of two at which adding 0.01 no longer changes a double. The selectors 10
// and 11 in readReal follow directly after these ten entries, so a new entry shifts them.
const double realConstants[10] = {
    0.0, -0.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
    -std::numeric_limits<double>::infinity(), 0.1, 1.0, 0.3 + 1e-10, 1e300, 0x1p47};

// Example: selector byte 22 gives 22 % 12 = 10, and the bytes 9C FF then read as -100, so the
// result is -1.0. Selector 11 takes raw bits and so reaches subnormals and unusual NaNs as well.
double readReal(Reader& in) {
    const int s = in.byte() % 12;
    if (s == 10) return static_cast<std::int16_t>(in.little(2)) / 100.0;
    if (s == 11) return fromBits(in.little(8));
    return realConstants[s];
}

// Loaded on first use and kept for the life of the process, so the inputs share one library and
// only the instances are new. A failed load aborts, since a run without the library would test
// nothing.
const testmaster::Fmi2Functions& slave() {
    static testmaster::Fmi2Library library;
    if (!library.loaded() && !library.load(testmaster::defaultFmi2LibraryPath())) {
        std::fprintf(stderr, "fmi2_fuzzer: %s\n", library.error().c_str());
        std::abort();
    }
    return library.functions();
}

// What a refused call must leave as it was.
struct Held {
    // Doubles are kept as bit patterns: a NaN then equals itself, and a change from 0.0 to -0.0 is
    // seen, neither of which a comparison of doubles would give.
    std::vector<std::uint64_t> reals;
    std::uint64_t time, stopTime, start, stop;
    std::uint32_t phase, logs;
    bool flags[3];
    // Compared as an address only; it shows when a refused call has put a new state at the head or
    // taken the first one away.
    const void* first;
};

// Reads the record directly instead of through the exported functions, so taking the snapshot
// makes no call that could itself log or change something. It needs a live instance, and this
// program and the loaded library must agree on the layout of Fmi2Instance.
Held held(fmi2Component c) {
    const Fmi2Instance* r = fmi2Instance(c);
    Held h;
    for (double x : r->core.reals) h.reals.push_back(bitsOf(x));
    h.time = bitsOf(r->core.time);
    h.stopTime = bitsOf(r->core.stopTime);
    h.start = bitsOf(r->mode.startTime);
    h.stop = bitsOf(r->mode.stopTime);
    h.phase = r->mode.phase;
    h.logs = r->logCategories;
    h.flags[0] = r->core.stopTimeDefined;
    h.flags[1] = r->mode.stopTimeDefined;
    h.flags[2] = r->core.parametersChanged;
    h.first = r->snapshots.first;
    return h;
}

// Compares member by member because the struct holds a vector, whose own bytes are a pointer and
// sizes, not the reals.
bool same(const Held& a, const Held& b) {
    return a.reals == b.reals && a.time == b.time && a.stopTime == b.stopTime &&
           a.start == b.start && a.stop == b.stop && a.phase == b.phase && a.logs == b.logs &&
           std::memcmp(a.flags, b.flags, sizeof a.flags) == 0 && a.first == b.first;
}

// The owner is the slot whose instance made the state; -1 goes with a null handle. A non-null s
// therefore always has an owner that can index the slots.
struct State {
    fmi2FMUstate s = nullptr;
    int owner = -1;
};

// Lives for one input. The span budget is shared by the three instances, so spreading steps over
// the slots does not buy more time.
struct Harness {
    fmi2Component slots[slotCount] = {};
    State states[stateCount];
    double spanLeft = maxInputSpan;
};

// States go away with their instance, so their handles are only forgotten here; freeing them as
// well would release the same blocks twice.
void dropStatesOf(Harness& h, int slot) {
    for (State& s : h.states) {
        if (s.owner == slot) s = State{};
    }
}

void freeSlot(Harness& h, int slot) {
    slave().freeInstance(h.slots[slot]);
    h.slots[slot] = nullptr;
    dropStatesOf(h, slot);
}

fmi2Component instantiate(Reader& in) {
    const std::uint8_t type = in.byte();
    const int guid = in.byte() % 4;
    const int name = in.byte() % 3;
    const int failAt = in.byte() % 5;
    const fmi2Boolean loggingOn = in.byte() & 1;
    const std::string ours = testmaster::fmi2Guid();
    // One character short of the right GUID: a comparison that stopped at the end of the shorter
    // string would accept it.
    const std::string cut = ours.substr(0, ours.size() - 1);
    const char* guids[4] = {ours.c_str(), testmaster::modelGuid(), nullptr, cut.c_str()};
    const char* names[3] = {"ship", "", nullptr};
    const fmi2CallbackFunctions cb = testmaster::fmi2RecordingCallbacks();
    const std::size_t live = testmaster::liveBlocks();
    const std::size_t logs = testmaster::logRecords().size();
    // The argument is the number of the allocation to refuse, and 0 refuses none. A failAt of 4
    // therefore acts like 0.
    testmaster::failAllocation(failAt >= 1 && failAt <= 3 ? failAt : 0);
    const fmi2Type kind = type == 0 ? fmi2ModelExchange : type == 1 ? fmi2CoSimulation
                                                                    : static_cast<fmi2Type>(type);
    fmi2Component c = slave().instantiate(names[name], kind, guids[guid],
                                          "file:///tmp/fuzz/resources", &cb, fmi2False, loggingOn);
    testmaster::failAllocation(0);
    // An instance is due even when the third allocation is refused; refusing the first or the
    // second must make the whole call fail.
    const bool due = kind == fmi2CoSimulation && guid == 0 && name == 0 && failAt != 1 && failAt != 2;
    if ((c != nullptr) != due) broken("fmi2Instantiate %s", c != nullptr ? "made an instance" : "refused");
    const std::size_t logged = testmaster::logRecords().size() - logs;
    // A refusal logs exactly one message and a success logs none, whatever loggingOn says.
    if (logged != (c == nullptr ? 1u : 0u)) broken("fmi2Instantiate logged %zu messages", logged);
    if (c == nullptr && testmaster::liveBlocks() != live) broken("a refused instantiation kept blocks");
    return c;
}

// The null flag is kept apart from the list, so a call can pass a null array together with a count
// that is not zero.
struct Access {
    std::vector<fmi2ValueReference> vr;
    bool nullVr = false;
};

Access readAccess(Reader& in) {
    Access a;
    const std::size_t n = in.byte() % 8;
    a.nullVr = (in.byte() & 1) != 0;
    for (std::size_t i = 0; i < n; ++i) {
        const auto x = static_cast<std::uint32_t>(in.little(2));
        // Example: 307 becomes reference 1, while 0xF000 and above become 306, the first index
        // past the reals. About one reference in sixteen is out of range, so most lists are still
        // accepted.
        a.vr.push_back(x < 0xF000 ? x % 306 : 306);
    }
    return a;
}

// Only query changes what check allows, namely fmi2Discard; the other kinds are held to the same
// rules as each other.
enum class Kind { control, access, state, query };

// The rules after one call on slot's instance (null for none).
void check(const char* name, Kind kind, fmi2Status status, fmi2Component c, const Held* before,
           std::size_t allocationsBefore, std::size_t logsBefore, bool mayAllocate) {
    // The exported call has already run when check begins, as one of its arguments or just before
    // it. The counts and the snapshot must therefore be taken earlier, as runCall does at its top.
    if (tracing()) std::fprintf(stderr, " %s -> %d", name, static_cast<int>(status));
    if (status != fmi2OK && status != fmi2Error && !(status == fmi2Discard && kind == Kind::query)) {
        broken("%s answered %d", name, static_cast<int>(status));
    }
    // The count includes requests that were refused, so an attempt to allocate is caught even when
    // it yields no block.
    if (!mayAllocate && testmaster::allocationCount() != allocationsBefore) {
        broken("%s allocated", name);
    }
    const auto logs = testmaster::logRecords();
    for (std::size_t i = logsBefore; i < logs.size(); ++i) {
        const auto& r = logs[i];
        // The recorder stores the status as the FMI 1.0 type, hence the casts. Each status has one
        // category, and any other pairing breaks the rule.
        const bool okCategory =
            (r.status == static_cast<fmiStatus>(fmi2OK) && r.category == "logCalls") ||
            (r.status == static_cast<fmiStatus>(fmi2Error) && r.category == "logStatusError") ||
            (r.status == static_cast<fmiStatus>(fmi2Discard) && r.category == "logStatusDiscard");
        if (!okCategory) {
            broken("%s logged status %d under %s", name, static_cast<int>(r.status), r.category.c_str());
        }
    }
    // Callers pass a null snapshot where the call is meant to change the record; the comparison
    // below would have nothing to compare with.
    if (c == nullptr || before == nullptr) return;
    const Fmi2Instance* r = fmi2Instance(c);
    if (status == fmi2Error) {
        // The exception covers only a call that itself moved the instance into the error phase. An
        // instance already in that phase must come out of a refused call unchanged.
        const bool failedOnTheWay = r->mode.phase == static_cast<std::uint32_t>(Fmi2Phase::error) &&
                                    before->phase != r->mode.phase;
        if (!same(held(c), *before) && !failedOnTheWay) broken("a refused %s changed the instance", name);
        if ((r->logCategories & logStatusError) != 0 && logs.size() == logsBefore) {
            broken("%s refused without a message", name);
        }
    }
    if (r->mode.phase >= static_cast<std::uint32_t>(Fmi2Phase::count)) broken("%s left an unknown state", name);
}

void runCall(Harness& h, Reader& in) {
    const testmaster::Fmi2Functions& f = slave();
    const int op = in.byte() % 16;
    const int slot = in.byte() % slotCount;
    fmi2Component c = h.slots[slot];
    const std::size_t allocations = testmaster::allocationCount();
    const std::size_t logs = testmaster::logRecords().size();
    // Taken before the operands are read and the call is made. An empty slot leaves b null, but
    // many calls still go out with a null component, to see that it is refused.
    Held before{};
    if (c != nullptr) before = held(c);
    const Held* b = c != nullptr ? &before : nullptr;
    if (tracing()) std::fprintf(stderr, "\n[%d] op %d", slot, op);
    switch (op) {
        case 0: {
            // The old instance is released first; overwriting the slot would lose its only handle
            // and show up as a leak at the end of the input.
            if (c != nullptr) freeSlot(h, slot);
            h.slots[slot] = instantiate(in);
            return;
        }
        case 1:
            if (c != nullptr) freeSlot(h, slot);
            return;
        case 2: {
            const double start = readReal(in);
            const fmi2Boolean defined = in.byte() & 1;
            const double stop = readReal(in);
            check("fmi2SetupExperiment", Kind::control,
                  f.setupExperiment(c, fmi2False, 0, start, defined, stop), c, b, allocations, logs, false);
            return;
        }
        case 3:
            check("fmi2EnterInitializationMode", Kind::control, f.enterInitializationMode(c), c, b,
                  allocations, logs, false);
            return;
        case 4:
            check("fmi2ExitInitializationMode", Kind::control, f.exitInitializationMode(c), c, b,
                  allocations, logs, false);
            return;
        case 5:
            check("fmi2Terminate", Kind::control, f.terminate(c), c, b, allocations, logs, false);
            return;
        case 6:
            check("fmi2Reset", Kind::control, f.reset(c), c, b, allocations, logs, false);
            return;
        case 7: {
            const bool atClock = (in.byte() & 1) != 0;
            double point = readReal(in);
            const double step = readReal(in);
            // The point operand is read even when the clock replaces it, so the bytes that follow
            // keep their meaning.
            if (c != nullptr && atClock) point = fmi2Instance(c)->core.time;
            // Long integrations are skipped: they only cost time.
            if (c != nullptr) {
                // Measured from the instance's clock, where integration starts, not from the
                // point. Example: clock 5, point 5 and step 30 give a span of 30, above 20, so the
                // call is skipped. A negative or NaN span fails both tests, so the call is made
                // and costs no budget.
                const double from = fmi2Instance(c)->core.time;
                const double span = point + step - from;
                if (span > maxStepSpan || span > h.spanLeft) return;
                if (span > 0) h.spanLeft -= span;
            }
            const double clock = c != nullptr ? fmi2Instance(c)->core.time : 0.0;
            const fmi2Status s = f.doStep(c, point, step, fmi2True);
            check("fmi2DoStep", Kind::control, s, c, b, allocations, logs, false);
            if (c != nullptr && fmi2Instance(c)->core.time < clock) broken("fmi2DoStep moved the clock back");
            return;
        }
        case 8:
        case 9: {
            const Access a = readAccess(in);
            // One element more than there are references, so data() is not null even for an empty
            // list. The loop reads that many reals from the input for a get as well as for a set,
            // so both use up the same operands.
            std::vector<double> values(a.vr.size() + 1, 0.5);
            for (double& v : values) v = readReal(in);
            const fmi2ValueReference* vr = a.nullVr ? nullptr : a.vr.data();
            const fmi2Status s = op == 8 ? f.getReal(c, vr, a.vr.size(), values.data())
                                         : f.setReal(c, vr, a.vr.size(), values.data());
            if (op == 8) {
                check("fmi2GetReal", Kind::access, s, c, b, allocations, logs, false);
            } else if (s == fmi2OK) {
                // A set that succeeds is supposed to change the record, so no snapshot goes with
                // it; a refused one below is compared.
                check("fmi2SetReal", Kind::access, s, c, nullptr, allocations, logs, false);
            } else {
                check("fmi2SetReal", Kind::access, s, c, b, allocations, logs, false);
            }
            return;
        }
        case 10: {
            const int which = in.byte() % 6;
            const std::size_t nvr = in.byte() % 3;
            // Both references lie inside the array of reals, so a refusal comes from the missing
            // type and not from the index.
            const fmi2ValueReference vr[2] = {0, 300};
            fmi2Integer n[2] = {};
            fmi2Boolean bo[2] = {};
            fmi2String st[2] = {"", ""};
            fmi2Status s = fmi2OK;
            switch (which) {
                case 0: s = f.getInteger(c, vr, nvr, n); break;
                case 1: s = f.setInteger(c, vr, nvr, n); break;
                case 2: s = f.getBoolean(c, vr, nvr, bo); break;
                case 3: s = f.setBoolean(c, vr, nvr, bo); break;
                case 4: s = f.getString(c, vr, nvr, st); break;
                default: s = f.setString(c, vr, nvr, st); break;
            }
            if (s == fmi2OK && nvr != 0) {
                broken("access to %zu values of a type without variables succeeded", nvr);
            }
            check("integer, boolean or string access", Kind::access, s, c, b, allocations, logs, false);
            return;
        }
        case 11: {
            State& target = h.states[in.byte() % stateCount];
            const bool fail = (in.byte() & 1) != 0;
            if (target.s != nullptr && target.owner != slot) return;  // another's: not overwritten here
            testmaster::failAllocation(fail ? 1 : 0);
            // The call works on a copy of the handle, so a failed call cannot disturb the
            // harness's record, and an overwrite that returns another block can be noticed.
            fmi2FMUstate s = target.s;
            const fmi2Status status = f.getFMUstate(c, &s);
            testmaster::failAllocation(0);
            // Allocating is allowed only when there is no state to overwrite; refreshing a live
            // one must reuse its block.
            check("fmi2GetFMUstate", Kind::state, status, c, b, allocations, logs, target.s == nullptr);
            if (status == fmi2OK) {
                if (target.s != nullptr && s != target.s) broken("fmi2GetFMUstate did not overwrite in place");
                target = State{s, slot};
            }
            return;
        }
        case 12: {
            const int k = in.byte() % (stateCount + 1);
            std::uint64_t notAState[8] = {};
            // The zeroed array stands for a pointer this slave never handed out; it must be
            // recognised as foreign and refused.
            fmi2FMUstate s = k == stateCount ? static_cast<fmi2FMUstate>(notAState) : h.states[k].s;
            const fmi2Status status = f.setFMUstate(c, s);
            check("fmi2SetFMUstate", Kind::state, status, c, status == fmi2OK ? nullptr : b, allocations,
                  logs, false);
            // The owner plays no part: a state taken from one instance must be accepted by
            // another. Only a missing instance, an empty state slot or the foreign pointer is
            // refused.
            if ((status == fmi2OK) != (c != nullptr && s != nullptr && k != stateCount)) {
                broken("fmi2SetFMUstate answered %d", static_cast<int>(status));
            }
            return;
        }
        case 13: {
            State& target = h.states[in.byte() % stateCount];
            // An empty state slot passes this test on purpose, since freeing a null state must
            // succeed too. A state of another instance is left alone.
            if (c == nullptr || (target.s != nullptr && target.owner != slot)) return;
            fmi2FMUstate s = target.s;
            const fmi2Status status = f.freeFMUstate(c, &s);
            check("fmi2FreeFMUstate", Kind::state, status, c, nullptr, allocations, logs, false);
            if (status != fmi2OK || s != nullptr) broken("fmi2FreeFMUstate failed on a live state");
            target = State{};
            return;
        }
        case 14: {
            State& from = h.states[in.byte() % stateCount];
            State& into = h.states[in.byte() % stateCount];
            const std::size_t cut = in.byte() % 4;
            const std::uint16_t flip = static_cast<std::uint16_t>(in.little(2));
            const bool fail = (in.byte() & 1) != 0;
            // The target must be empty, or its handle would be lost. If both operands name the
            // same slot, one of the two conditions fails and the call is skipped.
            if (c == nullptr || from.s == nullptr || into.s != nullptr) return;
            std::size_t n = 0;
            check("fmi2SerializedFMUstateSize", Kind::state, f.serializedFMUstateSize(c, from.s, &n), c, b,
                  allocations, logs, false);
            std::vector<fmi2Byte> bytes(n);
            const fmi2Status written = f.serializeFMUstate(c, from.s, bytes.data(), n);
            if (written != fmi2OK) broken("fmi2SerializeFMUstate failed on a live state");
            const bool spoiled = cut != 0 || flip < 0x8000u;
            // The mask is 1 to 8, never 0, so the chosen byte really changes. Example: flip 0x3005
            // gives the mask 4 and the position 12293 % n.
            if (flip < 0x8000u && n > 0) bytes[flip % n] ^= static_cast<fmi2Byte>(1 + (flip >> 12));
            // A cut of 0 to 2 drops that many bytes from the end; a cut of 3 leaves just the first
            // 20.
            bytes.resize(n - (cut == 3 ? n - 20 : cut));
            testmaster::failAllocation(fail ? 1 : 0);
            fmi2FMUstate made = nullptr;
            const fmi2Status status = f.deSerializeFMUstate(c, bytes.data(), bytes.size(), &made);
            testmaster::failAllocation(0);
            check("fmi2DeSerializeFMUstate", Kind::state, status, c, b, allocations, logs, true);
            if (status == fmi2OK && (spoiled || fail)) broken("a spoiled blob was read back");
            if (status != fmi2OK && !spoiled && !fail) broken("a good blob was refused");
            // A spoiled blob is refused before the one allocation is asked for.
            if (status != fmi2OK &&
                testmaster::allocationCount() != allocations + (!spoiled && fail ? 1 : 0)) {
                broken("a refused blob allocated");
            }
            // The new state belongs to the instance that read the blob, not to the one whose state
            // was written out.
            if (status == fmi2OK) into = State{made, slot};
            return;
        }
        default: {
            const int which = in.byte() % 10;
            const int code = in.byte() % 5;  // 4: no kind at all
            const auto kind = static_cast<fmi2StatusKind>(code);
            fmi2Status st = fmi2OK;
            fmi2Real real = 0;
            fmi2Integer integer = 0;
            fmi2Boolean boolean = 0;
            fmi2String text = nullptr;
            const fmi2String cats[2] = {"logCalls", "logStatusError"};
            const fmi2String bad[1] = {"logEvents"};
            fmi2Status s = fmi2OK;
            Kind k = Kind::query;
            switch (which) {
                case 0:
                    // One byte drives all three arguments: 1 switches one category on, 2 switches
                    // two off, 0 and 3 pass an empty list, and 4 passes the one name that is not
                    // known.
                    s = f.setDebugLogging(c, code & 1, static_cast<std::size_t>(code % 3),
                                          code == 4 ? bad : cats);
                    k = Kind::control;
                    // A success may change the logged categories; clearing b also keeps the
                    // comparison for queries below from reporting that.
                    if (s == fmi2OK) b = nullptr;
                    break;
                case 1: s = f.getStatus(c, kind, &st); break;
                case 2: s = f.getRealStatus(c, kind, &real); break;
                case 3: s = f.getIntegerStatus(c, kind, &integer); break;
                case 4: s = f.getBooleanStatus(c, kind, &boolean); break;
                case 5: s = f.getStringStatus(c, kind, &text); break;
                case 6: s = f.getDirectionalDerivative(c, nullptr, 0, nullptr, 0, nullptr, nullptr); break;
                case 7: s = f.setRealInputDerivatives(c, nullptr, 0, nullptr, nullptr); break;
                case 8: s = f.getRealOutputDerivatives(c, nullptr, 0, nullptr, nullptr); break;
                default: s = f.cancelStep(c); break;
            }
            check("another call", k, s, c, b, allocations, logs, false);
            if (which >= 6 && s != fmi2Error) broken("an unsupported function answered %d", static_cast<int>(s));
            // check compares only after fmi2Error; this covers queries that answered fmi2OK or
            // fmi2Discard, which must leave the record alone too.
            if (c != nullptr && b != nullptr && s != fmi2Error && !same(held(c), before)) {
                broken("a query changed the instance");
            }
            return;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    testmaster::resetRecords();
    // Taken after the records are reset and before the first call, so the leak test at the end
    // counts only what this input left behind.
    const std::size_t live = testmaster::liveBlocks();
    Harness h;
    Reader in(data, size);
    for (int call = 0; call < maxCalls && !in.done(); ++call) {
        runCall(h, in);
    }
    // Half the states through fmi2FreeFMUstate; the rest go with their
    // instance.
    for (int k = 0; k < stateCount; k += 2) {
        State& s = h.states[k];
        // A live handle implies a valid owner, so the index is in range. The entry is not cleared
        // here; freeSlot forgets it when the owner is released below.
        if (s.s != nullptr && h.slots[s.owner] != nullptr) {
            slave().freeFMUstate(h.slots[s.owner], &s.s);
        }
    }
    for (int i = 0; i < slotCount; ++i) {
        if (h.slots[i] != nullptr) freeSlot(h, i);
    }
    // Comes after all slots are released, when each block made by an instance or a state must be
    // back.
    if (testmaster::liveBlocks() != live) broken("%zu blocks not given back", testmaster::liveBlocks() - live);
    if (!testmaster::memoryFaults().empty()) broken("%s", testmaster::memoryFaults()[0].c_str());
    if (tracing()) std::fprintf(stderr, "\n");
    return 0;
}
