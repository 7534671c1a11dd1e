// The coverage-guided fuzz target of the FMI 3.0 FMU's 75 exported
// functions.
//
// It loads the test build fmi3/seam/Quaystone.so through the OS loader, as
// an importer does, and instantiates through its seam with the test master's
// recording allocator, so refused allocations and every block can be
// followed. Each input becomes up to maxCalls exported calls on up to three
// instances and up to four FMU states, in any order, in any state. After
// every call it checks the FMI 3.0 rules this FMU keeps: the status is fmi3OK
// or fmi3Error; a refused call changed nothing, the state included, except a
// step that failed on the way and a set of a value that is not finite, which
// leave the instance terminated (the set having written nothing); a step off
// the clock or without progress is refused; an FMU state is accepted exactly
// by the live instance that made it and has not freed it; only
// instantiation and the two FMU-state calls that make a state allocate; an
// instance logs only fmi3Error under logStatusError, at least once per
// refusal while that category is on and never while it is off; fmi3DoStep
// reports no event, no stop and no early return, and the clock as
// lastSuccessfulTime; the clock moves back only at an initialisation, a reset
// or a restored state; an accepted get reads what the instance holds. At the
// end of the input every block has come back. A broken rule prints what was
// seen and aborts.
//
// ---- Input format (fuzz/make_fmi3_seeds.py writes seeds; keep the two in step)
//
// Little-endian; reading past the end gives zero bytes. Each call is
//
//   op:u8 slot:u8 operands     op % 16 picks the call, slot % 3 the instance
//
//   op  call                      operands
//   0   instantiate               which:u8 (% 8: 0-5 co-simulation, 6 model exchange,
//                                 7 scheduled execution) token:u8 (% 4: ours, FMI 1.0's
//                                 GUID, null, ours cut by one) name:u8 (% 3: "ship", "",
//                                 null) failAt:u8 (% 5: 1-3 refused) flags:u8 (bit 0
//                                 loggingOn, 1 eventModeUsed, 2 an intermediate
//                                 variable, 3 no logMessage, 4 no resource path)
//   1   fmi3FreeInstance          -
//   2   fmi3EnterInitializationMode  start:real stopDefined:u8 stop:real
//   3   fmi3ExitInitializationMode, 4 fmi3Terminate, 5 fmi3Reset   -
//   6   fmi3DoStep                atClock:u8 point:real step:real nulls:u8 (% 8: 1-4 a
//                                 null output argument)
//   7   fmi3GetFloat64, 8 fmi3SetFloat64   access
//   9   another type              which:u8 (% 16) nvr:u8 (% 3)
//   10  fmi3GetFMUState           state:u8 (% 4 slot) how:u8 (bit 0 the allocation refused,
//                                 bit 1 the slot's handle given, live or not, else null)
//   11  fmi3SetFMUState           state:u8 (% 5: 4 a pointer that is no state)
//   12  fmi3FreeFMUState          state:u8
//                                 (a state slot keeps its handle once freed; any
//                                 slot's handle goes to the slot's instance)
//   13  serialise and deserialise state:u8 into:u8 cut:u8 flip:u16 failAt:u8
//   14  another call              which:u8 (% 16): fmi3SetDebugLogging in five ways,
//                                 the functions of model exchange, event mode,
//                                 configuration mode, derivatives and dependencies
//   15  every variable read back  -
//
//   real   s:u8; s % 12 indexes realConstants, 10: i:i16 / 100, 11: bits:u64
//          (fuzzing::readReal in fuzz/instance_slots.h)
//   access n:u8 (n % 8 references) nulls:u8 (bit 0 no references, 1 no values)
//          count:u8 (% 4: nValues exact, one less, one more, 0) then n x vr:u16
//          (< 0xF000: % 307, so any element or time; else 307 + the rest)
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fmi/fmi3/fmi3_adapter.h"
#include "tools/fuzz/fuzz_support.h"
#include "tools/fuzz/instance_slots.h"
#include "model_table.h"
#include "tests/master/fmi3_master.h"
#include "tests/support/bits.h"
#include "tests/support/held.h"

const fuzzing::Target fuzzing::thisTarget{"fmi3_fuzzer: rule broken: ", "FMI3_FUZZER_TRACE"};

namespace {

using namespace quaystone;

constexpr fmi3ValueReference timeVr = model::realCount;

using fuzzing::broken;
using fuzzing::Held;
using fuzzing::Reader;
using fuzzing::readReal;
using fuzzing::tracing;

const testmaster::Fmi3Functions& fmu() {
    static testmaster::Fmi3Library library;
    if (!library.loaded() && !library.load(testmaster::fmi3SeamLibraryPath())) {
        std::fprintf(stderr, "fmi3_fuzzer: %s\n", library.error().c_str());
        std::abort();
    }
    if (library.functions().seamInstantiate == nullptr) {
        std::fprintf(stderr, "fmi3_fuzzer: %s is no test build\n",
                     testmaster::fmi3SeamLibraryPath());
        std::abort();
    }
    return library.functions();
}

Fmi3Instance* recordOf(fmi3Instance i) {
    return fmi3Record(i);
}

// What a refused call must leave as it was, the log switch among it.
Held held(fmi3Instance i) {
    const Fmi3Instance* r = recordOf(i);
    return heldstate::of(r->fmu, r->errorsLogged ? 1u : 0u);
}

fmi3Instance instantiate(Reader& in) {
    const testmaster::Fmi3Functions& f = fmu();
    const int which = in.byte() % 8;
    const int token = in.byte() % 4;
    const int name = in.byte() % 3;
    const int failAt = in.byte() % 5;
    const std::uint8_t flags = in.byte();
    const bool loggingOn = (flags & 1) != 0;
    const bool eventMode = (flags & 2) != 0;
    const std::size_t required = (flags & 4) != 0 ? 1 : 0;
    const fmi3LogMessageCallback log = (flags & 8) != 0 ? nullptr : testmaster::recordingLogMessage;
    const char* resources = (flags & 16) != 0 ? nullptr : "/tmp/fuzz/resources/";
    const std::string ours = testmaster::instantiationToken();
    const std::string cut = ours.substr(0, ours.size() - 1);
    const char* tokens[4] = {ours.c_str(), testmaster::modelGuid(), nullptr, cut.c_str()};
    const char* names[3] = {"ship", "", nullptr};
    const std::size_t live = testmaster::liveBlocks();
    const std::size_t logs = testmaster::logRecords().size();
    fmi3Instance i = nullptr;
    if (which == 6) {
        i = f.instantiateModelExchange(names[name], tokens[token], resources, false, loggingOn,
                                       nullptr, log);
    } else if (which == 7) {
        i = f.instantiateScheduledExecution(names[name], tokens[token], resources, false,
                                            loggingOn, nullptr, log, nullptr, nullptr, nullptr);
    } else {
        testmaster::failAllocation(failAt >= 1 && failAt <= 3 ? failAt : 0);
        i = f.seamInstantiate(testmaster::recordingAllocate, testmaster::recordingFree,
                              names[name], tokens[token], resources, loggingOn, eventMode,
                              required, nullptr, log);
        testmaster::failAllocation(0);
    }
    const int blocks = resources != nullptr ? 3 : 2;
    const bool refusedBlock = failAt >= 1 && failAt <= blocks;
    const bool due = which < 6 && token == 0 && name == 0 && !eventMode && required == 0 &&
                     !refusedBlock;
    if ((i != nullptr) != due) {
        broken("instantiation %s", i != nullptr ? "made an instance" : "refused");
    }
    const std::size_t logged = testmaster::logRecords().size() - logs;
    const bool say = i == nullptr && loggingOn && log != nullptr;
    if (logged != (say ? 1u : 0u)) broken("instantiation logged %zu messages", logged);
    if (i == nullptr && testmaster::liveBlocks() != live) {
        broken("a refused instantiation kept blocks");
    }
    return i;
}

// The rules after one call on slot's instance (null for none).
void check(const char* name, fmi3Status status, fmi3Instance i, const Held* before,
           std::size_t allocationsBefore, std::size_t logsBefore, bool mayAllocate) {
    if (tracing()) std::fprintf(stderr, " %s -> %d", name, static_cast<int>(status));
    if (status != fmi3OK && status != fmi3Error) {
        broken("%s answered %d", name, static_cast<int>(status));
    }
    if (!mayAllocate && testmaster::allocationCount() != allocationsBefore) {
        broken("%s allocated", name);
    }
    const auto logs = testmaster::logRecords();
    for (std::size_t k = logsBefore; k < logs.size(); ++k) {
        const auto& r = logs[k];
        if (r.status != static_cast<fmiStatus>(fmi3Error) || r.category != "logStatusError") {
            broken("%s logged status %d under %s", name, static_cast<int>(r.status),
                   r.category.c_str());
        }
    }
    if (i == nullptr) {
        if (logs.size() != logsBefore) broken("%s logged without an instance", name);
        return;
    }
    const Fmi3Instance* r = recordOf(i);
    if (status == fmi3OK && logs.size() != logsBefore) broken("%s succeeded with a message", name);
    if (!r->errorsLogged && logs.size() != logsBefore) broken("%s logged with logging off", name);
    if (status == fmi3Error && r->errorsLogged && r->logMessage != nullptr &&
        logs.size() == logsBefore) {
        broken("%s refused without a message", name);
    }
    if (before != nullptr && status == fmi3Error) {
        const bool failedOnTheWay =
            r->fmu.phase == static_cast<std::uint32_t>(Fmi3Mode::terminated) &&
            before->phase == static_cast<std::uint32_t>(Fmi3Mode::stepMode);
        if (!(held(i) == *before) && !failedOnTheWay) {
            broken("a refused %s changed the instance", name);
        }
    }
    if (r->fmu.phase >= static_cast<std::uint32_t>(Fmi3Mode::count)) {
        broken("%s left an unknown state", name);
    }
}

struct Access {
    std::vector<fmi3ValueReference> vr;
    bool nullVr = false;
    bool nullValues = false;
    std::size_t nValues = 0;
    bool countRight = true;
};

std::size_t elementsOf(fmi3ValueReference vr) {
    if (vr == timeVr) return 1;
    return vr < timeVr ? model::quantitySize[vr] : 0;
}

Access readAccess(Reader& in) {
    Access a;
    const std::size_t n = in.byte() % 8;
    const std::uint8_t nulls = in.byte();
    const int count = in.byte() % 4;
    a.nullVr = (nulls & 1) != 0;
    a.nullValues = (nulls & 2) != 0;
    std::size_t total = 0;
    bool named = true;
    for (std::size_t k = 0; k < n; ++k) {
        const auto x = static_cast<std::uint32_t>(in.little(2));
        a.vr.push_back(x < 0xF000 ? x % 307 : 307 + (x - 0xF000));
        total += elementsOf(a.vr.back());
        named = named && elementsOf(a.vr.back()) > 0;
    }
    const std::size_t counts[4] = {total, total > 0 ? total - 1 : 0, total + 1, 0};
    a.nValues = counts[count];
    a.countRight = named && a.nValues == total;
    return a;
}

void runAccess(Reader& in, int op, fmi3Instance i, const Held* b, std::size_t allocations,
               std::size_t logs) {
    const testmaster::Fmi3Functions& f = fmu();
    const Access a = readAccess(in);
    std::vector<double> values(a.nValues + 1);
    for (double& v : values) v = readReal(in);
    const fmi3ValueReference* vr = a.nullVr ? nullptr : a.vr.data();
    double* data = a.nullValues ? nullptr : values.data();
    const bool fine =
        a.countRight && (a.vr.empty() || (!a.nullVr && (a.nValues == 0 || !a.nullValues)));
    if (op == 7) {
        const fmi3Status s = f.getFloat64(i, vr, a.vr.size(), data, a.nValues);
        check("fmi3GetFloat64", s, i, b, allocations, logs, false);
        if (i != nullptr && fine && s != fmi3OK) broken("fmi3GetFloat64 refused a good list");
        if (i != nullptr && s == fmi3OK) {
            // Outside initialization mode a get reads the instance itself.
            const Fmi3Instance* r = recordOf(i);
            if (!fine) broken("fmi3GetFloat64 took a bad list");
            std::size_t at = 0;
            for (fmi3ValueReference ref : a.vr) {
                for (std::size_t e = 0; e < elementsOf(ref); ++e, ++at) {
                    const double held = ref == timeVr ? r->fmu.core.time : r->fmu.core.reals[ref + e];
                    if (fmi3ModeOf(r) != Fmi3Mode::initializationMode &&
                        bitsOf(values[at]) != bitsOf(held)) {
                        broken("fmi3GetFloat64 read value reference %u element %zu wrong", ref, e);
                    }
                }
            }
        }
    } else {
        const fmi3Status s = f.setFloat64(i, vr, a.vr.size(), data, a.nValues);
        // A value that is not finite: nothing written, the instance terminated.
        const bool terminated = i != nullptr && b != nullptr && s == fmi3Error &&
                                recordOf(i)->fmu.phase != b->phase;
        Held written = b != nullptr ? *b : Held{};
        written.phase = static_cast<std::uint32_t>(Fmi3Mode::terminated);
        if (terminated && !(held(i) == written)) broken("a refused fmi3SetFloat64 wrote");
        check("fmi3SetFloat64", s, i, s == fmi3OK || terminated ? nullptr : b, allocations, logs,
              false);
        if (s == fmi3OK && !fine) broken("fmi3SetFloat64 took a bad list");
        if (s == fmi3OK && i != nullptr) {
            for (fmi3ValueReference ref : a.vr) {
                if (ref == timeVr) broken("time was set");
            }
            for (std::size_t k = 0; k < a.nValues; ++k) {
                if (!std::isfinite(values[k])) broken("fmi3SetFloat64 took %a", values[k]);
            }
        }
    }
}

void runOtherType(Reader& in, fmi3Instance i, const Held* b, std::size_t allocations,
                  std::size_t logs) {
    const testmaster::Fmi3Functions& f = fmu();
    const int which = in.byte() % 16;
    const std::size_t nvr = in.byte() % 3;
    const fmi3ValueReference vr[2] = {0, 300};
    std::uint64_t buffer[4] = {};
    void* p = buffer;
    std::size_t sizes[2] = {};
    fmi3Binary bins[2] = {};
    fmi3IntervalQualifier q[2] = {};
    fmi3Status s = fmi3OK;
    switch (which) {
        case 0: s = f.getFloat32(i, vr, nvr, static_cast<float*>(p), nvr); break;
        case 1: s = f.setInt8(i, vr, nvr, static_cast<std::int8_t*>(p), nvr); break;
        case 2: s = f.getUInt16(i, vr, nvr, static_cast<std::uint16_t*>(p), nvr); break;
        case 3: s = f.setInt32(i, vr, nvr, static_cast<std::int32_t*>(p), nvr); break;
        case 4: s = f.getUInt32(i, vr, nvr, static_cast<std::uint32_t*>(p), nvr); break;
        case 5: s = f.setInt64(i, vr, nvr, static_cast<std::int64_t*>(p), nvr); break;
        case 6: s = f.getUInt64(i, vr, nvr, static_cast<std::uint64_t*>(p), nvr); break;
        case 7: s = f.setBoolean(i, vr, nvr, static_cast<bool*>(p), nvr); break;
        case 8: s = f.getString(i, vr, nvr, static_cast<fmi3String*>(p), nvr); break;
        case 9: s = f.setBinary(i, vr, nvr, sizes, bins, nvr); break;
        case 10: s = f.getClock(i, vr, nvr, static_cast<bool*>(p)); break;
        case 11: s = f.setClock(i, vr, nvr, static_cast<bool*>(p)); break;
        case 12: s = f.getIntervalDecimal(i, vr, nvr, static_cast<double*>(p), q); break;
        case 13: s = f.getShiftFraction(i, vr, nvr, buffer, buffer + 2); break;
        case 14: s = f.setIntervalFraction(i, vr, nvr, buffer, buffer + 2); break;
        default: s = f.setShiftDecimal(i, vr, nvr, static_cast<double*>(p)); break;
    }
    if ((s == fmi3OK) != (i != nullptr && nvr == 0)) {
        broken("another type answered %d", static_cast<int>(s));
    }
    check("another type", s, i, b, allocations, logs, false);
    if (i != nullptr && b != nullptr && !(held(i) == *b)) {
        broken("another type changed the instance");
    }
}

void runOther(Reader& in, fmi3Instance i, const Held* b, std::size_t allocations,
              std::size_t logs) {
    const testmaster::Fmi3Functions& f = fmu();
    const int which = in.byte() % 16;
    const fmi3String good[1] = {"logStatusError"};
    const fmi3String bad[2] = {"logStatusError", "logEvents"};
    const fmi3ValueReference vr[1] = {model::vr::positionOutput};
    const std::int32_t order[1] = {1};
    double x[2] = {};
    std::size_t n = 0;
    bool flag = false;
    fmi3Status s = fmi3OK;
    bool logging = false;
    switch (which) {
        case 0: s = f.setDebugLogging(i, true, 0, nullptr); logging = true; break;
        case 1: s = f.setDebugLogging(i, false, 0, nullptr); logging = true; break;
        case 2: s = f.setDebugLogging(i, (in.byte() & 1) != 0, 1, good); logging = true; break;
        case 3: s = f.setDebugLogging(i, true, 2, bad); logging = true; break;
        case 4: s = f.setDebugLogging(i, true, 1, nullptr); logging = true; break;
        case 5: s = f.enterEventMode(i); break;
        case 6: s = f.enterStepMode(i); break;
        case 7: s = f.updateDiscreteStates(i, &flag, &flag, &flag, &flag, &flag, x); break;
        case 8: s = f.enterConfigurationMode(i); break;
        case 9: s = f.getDirectionalDerivative(i, vr, 1, vr, 1, x, 1, x + 1, 1); break;
        case 10: s = f.getOutputDerivatives(i, vr, 1, order, x, 1); break;
        case 11: s = f.getNumberOfVariableDependencies(i, vr[0], &n); break;
        case 12: s = f.setTime(i, 1.0); break;
        case 13: s = f.getContinuousStateDerivatives(i, x, 1); break;
        case 14: s = f.activateModelPartition(i, 0, 0.0); break;
        default: s = f.completedIntegratorStep(i, true, &flag, &flag); break;
    }
    if (!logging && s != fmi3Error) {
        broken("an unsupported function answered %d", static_cast<int>(s));
    }
    check("another call", s, i, logging && s == fmi3OK ? nullptr : b, allocations, logs, false);
}

// The FMI 3.0 view the shared pieces of fuzz/instance_slots.h take.
struct Fmi3Calls {
    using Instance = fmi3Instance;
    using FmuState = fmi3FMUState;
    using Byte = fmi3Byte;
    static constexpr fmi3Status ok = fmi3OK;
    static constexpr StateCallNames names{
        "fmi3GetFMUState",           "fmi3SetFMUState",       "fmi3FreeFMUState",
        "fmi3SerializedFMUStateSize", "fmi3SerializeFMUState", "fmi3DeserializeFMUState"};
    static void check(const char* name, fmi3Status status, fmi3Instance i, const Held* before,
                      std::size_t allocationsBefore, std::size_t logsBefore, bool mayAllocate) {
        ::check(name, status, i, before, allocationsBefore, logsBefore, mayAllocate);
    }
    static void freeInstance(fmi3Instance i) { fmu().freeInstance(i); }
    static fmi3Status getState(fmi3Instance i, fmi3FMUState* s) { return fmu().getFMUState(i, s); }
    static fmi3Status setState(fmi3Instance i, fmi3FMUState s) { return fmu().setFMUState(i, s); }
    static fmi3Status freeState(fmi3Instance i, fmi3FMUState* s) { return fmu().freeFMUState(i, s); }
    static fmi3Status stateSize(fmi3Instance i, fmi3FMUState s, std::size_t* n) {
        return fmu().serializedFMUStateSize(i, s, n);
    }
    static fmi3Status serialize(fmi3Instance i, fmi3FMUState s, fmi3Byte* bytes, std::size_t n) {
        return fmu().serializeFMUState(i, s, bytes, n);
    }
    static fmi3Status deserialize(fmi3Instance i, const fmi3Byte* bytes, std::size_t n,
                                  fmi3FMUState* s) {
        return fmu().deserializeFMUState(i, bytes, n, s);
    }
};

using Harness = fuzzing::Harness<Fmi3Calls>;

void runStep(Harness& h, Reader& in, fmi3Instance i, const Held* b, std::size_t allocations,
             std::size_t logs) {
    const bool atClock = (in.byte() & 1) != 0;
    double point = readReal(in);
    const double step = readReal(in);
    const int nulls = in.byte() % 8;
    if (i != nullptr && atClock) point = recordOf(i)->fmu.core.time;
    if (i != nullptr && !h.playsStep(recordOf(i)->fmu.core.time, point, step)) return;
    bool out[3] = {true, true, true};
    double last = -1.0;
    const double clock = i != nullptr ? recordOf(i)->fmu.core.time : 0.0;
    const fmi3Status s = fmu().doStep(i, point, step, true, nulls == 1 ? nullptr : &out[0],
                                      nulls == 2 ? nullptr : &out[1],
                                      nulls == 3 ? nullptr : &out[2], nulls == 4 ? nullptr : &last);
    check("fmi3DoStep", s, i, b, allocations, logs, false);
    if (i == nullptr) return;
    if (recordOf(i)->fmu.core.time < clock) broken("fmi3DoStep moved the clock back");
    if (fuzzing::clockRefuses(clock, point, step) && (s != fmi3Error || !(held(i) == *b))) {
        broken("fmi3DoStep(%a, %a) from the clock %a was taken", point, step, clock);
    }
    if (nulls >= 1 && nulls <= 4) {
        if (s != fmi3Error) broken("fmi3DoStep took a null output argument");
        return;
    }
    if (out[0] || out[1] || out[2]) {
        broken("fmi3DoStep reported an event, a stop or an early return");
    }
    if (bitsOf(last) != bitsOf(recordOf(i)->fmu.core.time)) {
        broken("lastSuccessfulTime is not the clock");
    }
}

void runCall(Harness& h, Reader& in) {
    const testmaster::Fmi3Functions& f = fmu();
    const int op = in.byte() % 16;
    const int slot = in.byte() % fuzzing::slotCount;
    fmi3Instance i = h.slots[slot];
    const std::size_t allocations = testmaster::allocationCount();
    const std::size_t logs = testmaster::logRecords().size();
    Held before{};
    if (i != nullptr) before = held(i);
    const Held* b = i != nullptr ? &before : nullptr;
    if (tracing()) std::fprintf(stderr, "\n[%d] op %d", slot, op);
    switch (op) {
        case 0:
            if (i != nullptr) h.freeSlot(slot);
            h.setSlot(slot, instantiate(in));
            return;
        case 1:
            if (i != nullptr) h.freeSlot(slot);
            return;
        case 2: {
            const double start = readReal(in);
            const bool defined = (in.byte() & 1) != 0;
            const double stop = readReal(in);
            check("fmi3EnterInitializationMode",
                  f.enterInitializationMode(i, false, 0.0, start, defined, stop), i, b, allocations,
                  logs, false);
            return;
        }
        case 3:
            check("fmi3ExitInitializationMode", f.exitInitializationMode(i), i, b, allocations,
                  logs, false);
            return;
        case 4:
            check("fmi3Terminate", f.terminate(i), i, b, allocations, logs, false);
            return;
        case 5:
            check("fmi3Reset", f.reset(i), i, nullptr, allocations, logs, false);
            return;
        case 6:
            runStep(h, in, i, b, allocations, logs);
            return;
        case 7:
        case 8:
            runAccess(in, op, i, b, allocations, logs);
            return;
        case 9:
            runOtherType(in, i, b, allocations, logs);
            return;
        case 10:
        case 11:
        case 12:
        case 13:
            fuzzing::runStateCall(h, in, op - 10, slot, b, allocations, logs);
            return;
        case 14:
            runOther(in, i, b, allocations, logs);
            return;
        default: {
            if (i == nullptr) return;
            fmi3ValueReference all[model::realCount];
            double values[model::realCount];
            const std::size_t n = testmaster::allVariables(all);
            check("every variable", f.getFloat64(i, all, n, values, model::realCount), i, b,
                  allocations, logs, false);
            return;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzzing::playInput<Fmi3Calls>(data, size, runCall);
}
