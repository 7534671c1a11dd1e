// The coverage-guided fuzz target of the FMI 2.0 slave's 34 exported
// functions.
//
// It loads fmi2/Quaystone.so through the OS loader, as a master does, and
// turns each input into up to maxCalls exported calls on up to three
// instances and up to four FMU states, in any order, in any state. After
// every call it checks the FMI 2.0 rules this slave keeps: the status is
// fmi2OK, fmi2Error, or fmi2Discard from a status query alone; a refused call
// (fmi2Error) changed nothing, the state included, except a step that failed
// on the way and a set of a value that is not finite, which leave the
// instance in the error state (the set having written nothing); a step off
// the clock or without progress is refused; an FMU state is accepted exactly
// by the live instance that made it and has not freed it; only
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
//   11  fmi2GetFMUstate      state:u8 (% 4 slot) how:u8 (bit 0 the allocation refused,
//                            bit 1 the slot's handle given, live or not, else null)
//   12  fmi2SetFMUstate      state:u8 (% 5: 4 a pointer that is no state)
//   13  fmi2FreeFMUstate     state:u8
//                            (a state slot keeps its handle once freed; any slot's
//                            handle goes to the slot's instance)
//   14  serialise and deserialise  state:u8 into:u8 cut:u8 flip:u16 failAt:u8
//   15  other                which:u8 (% 10): setDebugLogging, the five status
//                            queries, three derivative functions, cancelStep; kind:u8
//
//   real   s:u8; s % 12 indexes realConstants, 10: i:i16 / 100, 11: bits:u64
//          (fuzzing::readReal in fuzz/instance_slots.h)
//   access n:u8 (nvr = n % 8) nullVr:u8 then nvr x vr:u16 (< 0xF000: % 306, else 306)
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fmi/fmi2/fmi2_adapter.h"
#include "tools/fuzz/fuzz_support.h"
#include "tools/fuzz/instance_slots.h"
#include "model_table.h"
#include "tests/master/fmi2_master.h"
#include "tests/support/bits.h"
#include "tests/support/held.h"

const fuzzing::Target fuzzing::thisTarget{"fmi2_fuzzer: rule broken: ", "FMI2_FUZZER_TRACE"};

namespace {

using namespace quaystone;

using fuzzing::broken;
using fuzzing::Held;
using fuzzing::Reader;
using fuzzing::readReal;
using fuzzing::tracing;

const testmaster::Fmi2Functions& slave() {
    static testmaster::Fmi2Library library;
    if (!library.loaded() && !library.load(testmaster::defaultFmi2LibraryPath())) {
        std::fprintf(stderr, "fmi2_fuzzer: %s\n", library.error().c_str());
        std::abort();
    }
    return library.functions();
}

// What a refused call must leave as it was, the log categories among it.
Held held(fmi2Component c) {
    const Fmi2Instance* r = fmi2Record(c);
    return heldstate::of(r->fmu, r->logCategories);
}

fmi2Component instantiate(Reader& in) {
    const std::uint8_t type = in.byte();
    const int guid = in.byte() % 4;
    const int name = in.byte() % 3;
    const int failAt = in.byte() % 5;
    const fmi2Boolean loggingOn = in.byte() & 1;
    const std::string ours = testmaster::fmi2Guid();
    const std::string cut = ours.substr(0, ours.size() - 1);
    const char* guids[4] = {ours.c_str(), testmaster::modelGuid(), nullptr, cut.c_str()};
    const char* names[3] = {"ship", "", nullptr};
    const fmi2CallbackFunctions cb = testmaster::fmi2RecordingCallbacks();
    const std::size_t live = testmaster::liveBlocks();
    const std::size_t logs = testmaster::logRecords().size();
    testmaster::failAllocation(failAt >= 1 && failAt <= 3 ? failAt : 0);
    const fmi2Type kind = type == 0 ? fmi2ModelExchange : type == 1 ? fmi2CoSimulation
                                                                    : static_cast<fmi2Type>(type);
    fmi2Component c = slave().instantiate(names[name], kind, guids[guid],
                                          "file:///tmp/fuzz/resources", &cb, fmi2False, loggingOn);
    testmaster::failAllocation(0);
    const bool due = kind == fmi2CoSimulation && guid == 0 && name == 0 && failAt != 1 && failAt != 2;
    if ((c != nullptr) != due) broken("fmi2Instantiate %s", c != nullptr ? "made an instance" : "refused");
    const std::size_t logged = testmaster::logRecords().size() - logs;
    if (logged != (c == nullptr ? 1u : 0u)) broken("fmi2Instantiate logged %zu messages", logged);
    if (c == nullptr && testmaster::liveBlocks() != live) broken("a refused instantiation kept blocks");
    return c;
}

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
        a.vr.push_back(x < 0xF000 ? x % 306 : 306);
    }
    return a;
}

enum class Kind { control, access, state, query };

// The rules after one call on slot's instance (null for none).
void check(const char* name, Kind kind, fmi2Status status, fmi2Component c, const Held* before,
           std::size_t allocationsBefore, std::size_t logsBefore, bool mayAllocate) {
    if (tracing()) std::fprintf(stderr, " %s -> %d", name, static_cast<int>(status));
    if (status != fmi2OK && status != fmi2Error && !(status == fmi2Discard && kind == Kind::query)) {
        broken("%s answered %d", name, static_cast<int>(status));
    }
    if (!mayAllocate && testmaster::allocationCount() != allocationsBefore) {
        broken("%s allocated", name);
    }
    const auto logs = testmaster::logRecords();
    for (std::size_t i = logsBefore; i < logs.size(); ++i) {
        const auto& r = logs[i];
        const bool okCategory =
            (r.status == static_cast<fmiStatus>(fmi2OK) && r.category == "logCalls") ||
            (r.status == static_cast<fmiStatus>(fmi2Error) && r.category == "logStatusError") ||
            (r.status == static_cast<fmiStatus>(fmi2Discard) && r.category == "logStatusDiscard");
        if (!okCategory) {
            broken("%s logged status %d under %s", name, static_cast<int>(r.status), r.category.c_str());
        }
    }
    if (c == nullptr || before == nullptr) return;
    const Fmi2Instance* r = fmi2Record(c);
    if (status == fmi2Error) {
        const bool failedOnTheWay = r->fmu.phase == static_cast<std::uint32_t>(Fmi2Phase::error) &&
                                    before->phase != r->fmu.phase;
        if (!(held(c) == *before) && !failedOnTheWay) broken("a refused %s changed the instance", name);
        if ((r->logCategories & logStatusError) != 0 && logs.size() == logsBefore) {
            broken("%s refused without a message", name);
        }
    }
    if (r->fmu.phase >= static_cast<std::uint32_t>(Fmi2Phase::count)) broken("%s left an unknown state", name);
}

// The FMI 2.0 view the shared pieces of fuzz/instance_slots.h take.
struct Fmi2Calls {
    using Instance = fmi2Component;
    using FmuState = fmi2FMUstate;
    using Byte = fmi2Byte;
    static constexpr fmi2Status ok = fmi2OK;
    static constexpr StateCallNames names{
        "fmi2GetFMUstate",           "fmi2SetFMUstate",       "fmi2FreeFMUstate",
        "fmi2SerializedFMUstateSize", "fmi2SerializeFMUstate", "fmi2DeSerializeFMUstate"};
    static void check(const char* name, fmi2Status status, fmi2Component c, const Held* before,
                      std::size_t allocationsBefore, std::size_t logsBefore, bool mayAllocate) {
        ::check(name, Kind::state, status, c, before, allocationsBefore, logsBefore, mayAllocate);
    }
    static void freeInstance(fmi2Component c) { slave().freeInstance(c); }
    static fmi2Status getState(fmi2Component c, fmi2FMUstate* s) { return slave().getFMUstate(c, s); }
    static fmi2Status setState(fmi2Component c, fmi2FMUstate s) { return slave().setFMUstate(c, s); }
    static fmi2Status freeState(fmi2Component c, fmi2FMUstate* s) { return slave().freeFMUstate(c, s); }
    static fmi2Status stateSize(fmi2Component c, fmi2FMUstate s, std::size_t* n) {
        return slave().serializedFMUstateSize(c, s, n);
    }
    static fmi2Status serialize(fmi2Component c, fmi2FMUstate s, fmi2Byte* bytes, std::size_t n) {
        return slave().serializeFMUstate(c, s, bytes, n);
    }
    static fmi2Status deserialize(fmi2Component c, const fmi2Byte* bytes, std::size_t n,
                                  fmi2FMUstate* s) {
        return slave().deSerializeFMUstate(c, bytes, n, s);
    }
};

using Harness = fuzzing::Harness<Fmi2Calls>;

void runCall(Harness& h, Reader& in) {
    const testmaster::Fmi2Functions& f = slave();
    const int op = in.byte() % 16;
    const int slot = in.byte() % fuzzing::slotCount;
    fmi2Component c = h.slots[slot];
    const std::size_t allocations = testmaster::allocationCount();
    const std::size_t logs = testmaster::logRecords().size();
    Held before{};
    if (c != nullptr) before = held(c);
    const Held* b = c != nullptr ? &before : nullptr;
    if (tracing()) std::fprintf(stderr, "\n[%d] op %d", slot, op);
    switch (op) {
        case 0: {
            if (c != nullptr) h.freeSlot(slot);
            h.setSlot(slot, instantiate(in));
            return;
        }
        case 1:
            if (c != nullptr) h.freeSlot(slot);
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
            if (c != nullptr && atClock) point = fmi2Record(c)->fmu.core.time;
            if (c != nullptr && !h.playsStep(fmi2Record(c)->fmu.core.time, point, step)) return;
            const double clock = c != nullptr ? fmi2Record(c)->fmu.core.time : 0.0;
            const fmi2Status s = f.doStep(c, point, step, fmi2True);
            check("fmi2DoStep", Kind::control, s, c, b, allocations, logs, false);
            if (c != nullptr && fmi2Record(c)->fmu.core.time < clock) broken("fmi2DoStep moved the clock back");
            if (c != nullptr && fuzzing::clockRefuses(clock, point, step) &&
                (s != fmi2Error || !(held(c) == before))) {
                broken("fmi2DoStep(%a, %a) from the clock %a was taken", point, step, clock);
            }
            return;
        }
        case 8:
        case 9: {
            const Access a = readAccess(in);
            std::vector<double> values(a.vr.size() + 1, 0.5);
            for (double& v : values) v = readReal(in);
            const fmi2ValueReference* vr = a.nullVr ? nullptr : a.vr.data();
            const fmi2Status s = op == 8 ? f.getReal(c, vr, a.vr.size(), values.data())
                                         : f.setReal(c, vr, a.vr.size(), values.data());
            if (op == 8) {
                check("fmi2GetReal", Kind::access, s, c, b, allocations, logs, false);
            } else if (s == fmi2OK) {
                check("fmi2SetReal", Kind::access, s, c, nullptr, allocations, logs, false);
                for (std::size_t k = 0; k < a.vr.size(); ++k) {
                    if (!std::isfinite(values[k])) broken("fmi2SetReal took %a", values[k]);
                }
            } else {
                check("fmi2SetReal", Kind::access, s, c, b, allocations, logs, false);
                // A value that is not finite: nothing written, the error state.
                if (c != nullptr && b != nullptr && fmi2Record(c)->fmu.phase != b->phase) {
                    Held written = *b;
                    written.phase = static_cast<std::uint32_t>(Fmi2Phase::error);
                    if (!(held(c) == written)) broken("a refused fmi2SetReal wrote");
                }
            }
            return;
        }
        case 10: {
            const int which = in.byte() % 6;
            const std::size_t nvr = in.byte() % 3;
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
        case 11:
        case 12:
        case 13:
        case 14:
            fuzzing::runStateCall(h, in, op - 11, slot, b, allocations, logs);
            return;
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
                    s = f.setDebugLogging(c, code & 1, static_cast<std::size_t>(code % 3),
                                          code == 4 ? bad : cats);
                    k = Kind::control;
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
            if (c != nullptr && b != nullptr && s != fmi2Error && !(held(c) == before)) {
                broken("a query changed the instance");
            }
            return;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzzing::playInput<Fmi2Calls>(data, size, runCall);
}
