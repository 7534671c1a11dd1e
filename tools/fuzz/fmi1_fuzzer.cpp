// The coverage-guided fuzz target of the slave's exported FMI 1.0 interface.
//
// It loads Quaystone.so through the OS loader, as a master does, and turns
// each input into a sequence of exported calls on up to three instances
// (slots). After every call it checks that the status is the one the function
// owes (statusRules), that the instance shows what that status promises, that
// nothing was allocated or logged where nothing may be, and at the end of the
// input that every block went back. A broken invariant prints what was seen
// and aborts, so libFuzzer keeps the input.
//
// ---- Input format (tools/fuzz/make_fmi1_seeds.py writes it; keep the two in step)
//
// Numbers are little-endian; reading past the end gives zero bytes, so every
// input decodes. At most maxCalls calls, each
//
//   op:u8 slot:u8 operands      op % 16 picks the call, slot % 3 the instance
//
// A slot holds a live component or null; a call on an empty slot passes null.
// A freed component is never passed again (its slot becomes empty).
//
//   op  call               operands
//   0   instantiate        name guid location callbacks:u8 failAt:u8
//   1   free               -
//   2   initialize         tStart:real stopDefined:u8 tStop:real
//   3   reset              -
//   4   terminate          -
//   5   doStep             point:real step:real newStep:u8
//   6-9 get Real, Integer, Boolean, String          access
//  10-13 set Real, Integer, Boolean, String         access, then one value per listed vr
//  14   write one real     region:u8 index:u8 value:real
//                          region % 4: 0 parameter (index % 27), 1 initial value
//                          (27 + index % 15), 2 input (267 + index % 6), 3 an entry
//                          of the matrices the fast loop reads (matrixEntries)
//  15   other              which:u8 kind:u8; which % 11: cancelStep, getStatus,
//                          getRealStatus, getIntegerStatus, getBooleanStatus,
//                          getStringStatus, getRealOutputDerivatives,
//                          setRealInputDerivatives, setDebugLogging,
//                          getTypesPlatform, getVersion; kind % 3 the status kind
//
//   name      k:u8; k % 4: 0 null, 1 "", 2 "slave", 3 len:u8 (len % 17) then that many bytes
//   guid      k:u8; k % 9: 0-2 the model GUID, 3 prefix len:u8 (len % 39 characters),
//             4 the GUID and one more byte c:u8, 5 in upper case, 6 byte at:u8 (at % 38)
//             replaced by c:u8, 7 null, 8 len:u8 (len % 40) arbitrary bytes
//   location  k:u8; 0 null, 1 "", else k % 8 + 1 pieces p:u8, each p % 16 from
//             locationPieces (14: a hex digit d:u8, 15: any byte b:u8)
//   callbacks bit 0 null logger, 1 null allocateMemory, 2 null freeMemory, 3 null stepFinished
//   failAt    failAt % 8 from 1 to 3 makes that allocation of the call fail
//   real      s:u8; s % 24 indexes realConstants, except 16 b:u8 (b / 16), 17 b:u8 (-b / 16),
//             18 i:i16 (i / 100), 19 bits:u64, 20 b:u8 (10 b)
//   integer   s:u8; s % 6: 0, INT32_MIN, INT32_MAX, -1, i:i32, i:i8
//   boolean   b:u8, passed as it is
//   access    n:u8 flags:u8; flags bit 0 null vr array, bit 1 null value array;
//             n < 0xF0: nvr = n % 10, then nvr vr; else nvr = hugeCounts[n % 4],
//             no vr listed and at least one array null
//   vr        x:u16; x < 0xF000: x % 306, else outOfRange[x % 5]
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "fmi/fmi1/fmi1_types.h"
#include "instance/slave_instance.h"
#include "model_table.h"
#include "tests/master/test_master.h"
#include "tools/fuzz/fuzz_support.h"
#include "tests/support/bits.h"

const fuzzing::Target fuzzing::thisTarget{"fmi1_fuzzer: invariant broken: ", "FMI1_FUZZER_TRACE"};

namespace {

using quaystone::SlaveInstance;

using fuzzing::maxCalls;
using fuzzing::maxInputSpan;
using fuzzing::maxStepSpan;
using fuzzing::slotCount;
constexpr fmiValueReference realCount = model::realCount;
constexpr fmiValueReference parameterCount = model::parameterCount;

// ---- reporting

using fuzzing::broken;
// FMI1_FUZZER_TRACE=1 prints every call and its status, to read a seed or
// a crashing input call by call.
using fuzzing::tracing;

__attribute__((format(printf, 1, 2))) void trace(const char* format, ...) {
    if (!tracing()) {
        return;
    }
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}

bool sameBits(const void* a, const void* b, std::size_t n) {
    return std::memcmp(a, b, n) == 0;
}

bool sameReal(double a, double b) {
    return sameBits(&a, &b, sizeof a);
}

// ---- the status each exported function owes, this slave's own choices
// (mends) included

enum class Call {
    instantiate, free, initialize, reset, terminate, doStep,
    getReal, getInteger, getBoolean, getString, setReal, setInteger, setBoolean, setString,
    cancelStep, getStatus, getRealStatus, getIntegerStatus, getBooleanStatus, getStringStatus,
    getRealOutputDerivatives, setRealInputDerivatives, setDebugLogging, getTypesPlatform,
    getVersion, count
};

constexpr unsigned ok = 1u << fmiOK;
constexpr unsigned discard = 1u << fmiDiscard;
constexpr unsigned error = 1u << fmiError;

struct StatusRule {
    const char* name;
    unsigned allowed;  // statuses as bits; 0 for the calls that answer no status
    const char* when;
};

// In Call order.
constexpr StatusRule statusRules[] = {
    {"fmiInstantiateSlave", 0,
     "a live instance; null (one log record, fmiError, \"error\") for a null or empty name, a "
     "GUID other than the model's exact one (null included), a null memory callback, a failed "
     "allocation of the record or the name; null with no record for a null logger; a failed "
     "resource path allocation leaves the instance with a null resourceLocation"},
    {"fmiFreeSlaveInstance", 0, "gives back every block of the instance; nothing for null"},
    {"fmiInitializeSlave", ok | error, "fmiError exactly for null and for a non-finite tStart"},
    {"fmiResetSlave", ok | error, "fmiError exactly for null"},
    {"fmiTerminateSlave", ok | error, "fmiError exactly for null"},
    {"fmiDoStep", ok | error,
     "fmiError exactly for null, a step past a defined stop time by more than 1e-9 max(1, "
     "|stop|) (the clock then stands at it; within that the step ends on it), an infinite end "
     "without a finite stop time, and a clock that 0.01 s no longer moves; fmiOK means the "
     "clock reached the end, or the step was 0, NaN or ended behind the clock"},
    {"fmiGetReal", ok | error,
     "fmiError exactly for null, a vr of 306 or more, a null array with nvr > 0; then "
     "nothing is written"},
    {"fmiGetInteger", ok | error, "as fmiGetReal"},
    {"fmiGetBoolean", ok | error, "as fmiGetReal"},
    {"fmiGetString", ok | error,
     "fmiOK exactly for nvr = 0 on an instance (there are no string variables); nothing "
     "written either way"},
    {"fmiSetReal", ok | error, "as fmiGetReal; on fmiError no real of the record changes"},
    {"fmiSetInteger", ok | error, "as fmiSetReal"},
    {"fmiSetBoolean", ok | error, "as fmiSetReal"},
    {"fmiSetString", ok | error, "as fmiGetString; nothing stored either way"},
    {"fmiCancelStep", error, "always"},
    {"fmiGetStatus", ok, "always; value untouched"},
    {"fmiGetRealStatus", ok, "always; value untouched"},
    {"fmiGetIntegerStatus", ok, "always; value untouched"},
    {"fmiGetBooleanStatus", ok, "always; value untouched"},
    {"fmiGetStringStatus", discard, "always; value untouched"},
    {"fmiGetRealOutputDerivatives", error, "always; value untouched"},
    {"fmiSetRealInputDerivatives", error, "always; nothing stored"},
    {"fmiSetDebugLogging", ok, "always"},
    {"fmiGetTypesPlatform", 0, "\"standard32\""},
    {"fmiGetVersion", 0, "\"1.0\""},
};
static_assert(sizeof statusRules / sizeof statusRules[0] == static_cast<std::size_t>(Call::count),
              "one rule per call");

const StatusRule& ruleOf(Call call) {
    return statusRules[static_cast<int>(call)];
}

void checkAllowed(Call call, fmiStatus status) {
    const StatusRule& rule = ruleOf(call);
    const int code = static_cast<int>(status);
    trace(" %s -> %d", rule.name, code);
    if (code < fmiOK || code > fmiPending || (rule.allowed & (1u << code)) == 0) {
        broken("%s answered %d, outside its set (%s)", rule.name, code, rule.when);
    }
}

void checkStatus(Call call, fmiStatus status, fmiStatus due) {
    checkAllowed(call, status);
    if (status != due) {
        broken("%s answered %d where %d is due (%s)", ruleOf(call).name,
               static_cast<int>(status), static_cast<int>(due), ruleOf(call).when);
    }
}

// ---- reading the input

using fuzzing::Reader;

const double realConstants[24] = {
    0.0, -0.0, std::numeric_limits<double>::quiet_NaN(), fromBits(0x7FF0DEADBEEF1234),
    std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
    std::numeric_limits<double>::denorm_min(), -std::numeric_limits<double>::denorm_min(),
    1e300, -1e300, std::numeric_limits<double>::max(), 0x1p47,
    0.01, 0.1, 1.0, 0.3,
    0.0, 0.0, 0.0, 0.0,  // 16-20 read more bytes
    0.0, -1.0, 0x1p47 - 0.5, fromBits(0xFFF8000000000001),
};

double readReal(Reader& in) {
    const int s = in.byte() % 24;
    switch (s) {
        case 16: return in.byte() / 16.0;
        case 17: return -(in.byte() / 16.0);
        case 18: return static_cast<std::int16_t>(in.little(2)) / 100.0;
        case 19: return fromBits(in.little(8));
        case 20: return 10.0 * in.byte();
        default: return realConstants[s];
    }
}

fmiInteger readInteger(Reader& in) {
    switch (in.byte() % 6) {
        case 0: return 0;
        case 1: return std::numeric_limits<fmiInteger>::min();
        case 2: return std::numeric_limits<fmiInteger>::max();
        case 3: return -1;
        case 4: return static_cast<fmiInteger>(static_cast<std::uint32_t>(in.little(4)));
        default: return static_cast<std::int8_t>(in.byte());
    }
}

fmiBoolean readBoolean(Reader& in) {
    return static_cast<fmiBoolean>(in.byte());
}

fmiValueReference readVr(Reader& in) {
    const auto x = static_cast<std::uint32_t>(in.little(2));
    if (x < 0xF000) {
        return x % realCount;
    }
    const fmiValueReference outOfRange[5] = {realCount, realCount + 1, 0x80000000u, 0xFFFFFFFFu,
                                             realCount + (x & 0xFF)};
    return outOfRange[x % 5];
}

// The list of an access call. With a huge nvr no vr is listed and at least
// one array is null, so the slave may read neither.
struct Access {
    std::size_t nvr = 0;
    bool nullVr = false;
    bool nullValue = false;
    std::vector<fmiValueReference> vr;
};

Access readAccess(Reader& in) {
    const std::size_t hugeCounts[4] = {SIZE_MAX, std::size_t{1} << 40, 0x80000000u, 307};
    const std::uint8_t n = in.byte();
    const std::uint8_t flags = in.byte();
    Access a;
    a.nullVr = (flags & 1) != 0;
    a.nullValue = (flags & 2) != 0;
    if (n >= 0xF0) {
        a.nvr = hugeCounts[n % 4];
        a.nullValue = a.nullValue || !a.nullVr;
        return a;
    }
    a.nvr = n % 10;
    for (std::size_t i = 0; i < a.nvr; ++i) {
        a.vr.push_back(readVr(in));
    }
    return a;
}

// Arrays of exactly the listed length, so that ASan sees a read or write past
// them; a huge list gets a one-element array where it is not null.
template <typename T>
std::unique_ptr<T[]> arrayFor(const Access& a, bool null) {
    if (null) {
        return nullptr;
    }
    return std::unique_ptr<T[]>(new T[a.vr.empty() && a.nvr > 0 ? 1 : a.vr.size()]);
}

// ---- the harness: the library, the slots and the records of one input

struct Slot {
    fmiComponent c = nullptr;
    std::size_t blocks = 0;  // blocks the instance holds from the recorder
};

struct ClockState {
    double time;
    double stopTime;
    bool stopTimeDefined;
};

ClockState clockOf(fmiComponent c) {
    const SlaveInstance* r = testmaster::instanceRecord(c);
    return ClockState{r->time, r->stopTime, r->stopTimeDefined};
}

bool sameClock(const ClockState& a, const ClockState& b) {
    return sameReal(a.time, b.time) && sameReal(a.stopTime, b.stopTime) &&
           a.stopTimeDefined == b.stopTimeDefined;
}

const testmaster::SlaveFunctions& slave() {
    static testmaster::SlaveLibrary library;
    if (!library.loaded() && !library.load(testmaster::defaultLibraryPath())) {
        std::fprintf(stderr, "fmi1_fuzzer: %s\n", library.error().c_str());
        std::abort();
    }
    return library.functions();
}

struct Harness {
    Slot slots[slotCount];
    double spanLeft = maxInputSpan;
};

// What a call may not change: allocations, logs, and the clocks of the
// instances (its own too, unless it is a control call).
struct Observation {
    std::size_t allocations;
    std::size_t live;
    std::size_t logs;
    ClockState clocks[slotCount];
};

Observation observe(const Harness& h) {
    Observation o{testmaster::allocationCount(), testmaster::liveBlocks(),
                  testmaster::logRecords().size(), {}};
    for (int i = 0; i < slotCount; ++i) {
        if (h.slots[i].c != nullptr) {
            o.clocks[i] = clockOf(h.slots[i].c);
        }
    }
    return o;
}

// ownClock: the slot whose clock the call may move, or -1.
void checkQuiet(const Harness& h, const Observation& before, Call call, int ownClock) {
    const char* name = ruleOf(call).name;
    if (testmaster::allocationCount() != before.allocations) {
        broken("%s allocated through the master's callbacks", name);
    }
    if (testmaster::liveBlocks() != before.live) {
        broken("%s freed a block", name);
    }
    if (testmaster::logRecords().size() != before.logs) {
        broken("%s called the logger", name);
    }
    if (testmaster::stepFinishedCalls() != 0) {
        broken("%s: stepFinished was called", name);
    }
    for (int i = 0; i < slotCount; ++i) {
        const fmiComponent c = h.slots[i].c;
        if (i != ownClock && c != nullptr && !sameClock(before.clocks[i], clockOf(c))) {
            broken("%s changed the clock of slot %d", name, i);
        }
    }
}

// ---- instantiation

const char* const locationPieces[16] = {
    "file:///", "file://", "file:/", "file:", "C:", "z:", "/", "%",
    "%2F", "%2f", "%zz", "%20", "%5C", "res", nullptr, nullptr,  // 14, 15 read a byte
};

std::string readBytes(Reader& in, int length) {
    std::string s;
    for (int i = 0; i < length; ++i) {
        s.push_back(static_cast<char>(in.byte()));
    }
    return s;
}

// Null is kept apart from the text: false means a null string.
struct Text {
    bool present;
    std::string value;
    const char* get() const { return present ? value.c_str() : nullptr; }
};

Text readName(Reader& in) {
    switch (in.byte() % 4) {
        case 0: return Text{false, {}};
        case 1: return Text{true, ""};
        case 2: return Text{true, "slave"};
        default: return Text{true, readBytes(in, in.byte() % 17)};
    }
}

Text readGuid(Reader& in) {
    const std::string guid = testmaster::modelGuid();
    switch (in.byte() % 9) {
        case 3: return Text{true, guid.substr(0, in.byte() % 39)};
        case 4: return Text{true, guid + static_cast<char>(in.byte())};
        case 5: {
            std::string upper = guid;
            for (char& ch : upper) {
                ch = (ch >= 'a' && ch <= 'f') ? static_cast<char>(ch - 'a' + 'A') : ch;
            }
            return Text{true, upper};
        }
        case 6: {
            std::string altered = guid;
            const std::size_t at = in.byte() % guid.size();
            altered[at] = static_cast<char>(in.byte());
            return Text{true, altered};
        }
        case 7: return Text{false, {}};
        case 8: return Text{true, readBytes(in, in.byte() % 40)};
        default: return Text{true, guid};
    }
}

Text readLocation(Reader& in) {
    const std::uint8_t k = in.byte();
    if (k == 0) {
        return Text{false, {}};
    }
    Text t{true, {}};
    const int pieces = (k == 1) ? 0 : k % 8 + 1;
    for (int i = 0; i < pieces; ++i) {
        const int p = in.byte() % 16;
        if (p == 14) {
            t.value.push_back("0123456789abcdefABCDEF"[in.byte() % 22]);
        } else if (p == 15) {
            t.value.push_back(static_cast<char>(in.byte()));
        } else {
            t.value += locationPieces[p];
        }
    }
    return t;
}

int hexValue(char c) {
    const char* digits = "0123456789abcdef";
    const char lower = (c >= 'A' && c <= 'F') ? static_cast<char>(c - 'A' + 'a') : c;
    const char* at = lower != '\0' ? std::strchr(digits, lower) : nullptr;
    return at != nullptr ? static_cast<int>(at - digits) : -1;
}

// The resource path a location should give, with its terminating zero;
// empty when the instance should hold none. The URI scheme goes, a drive
// letter keeps its place, "%xx" becomes its byte, slashes become backslashes,
// and the path ends in exactly one added backslash if it did not end in one.
std::string expectedPath(const Text& location) {
    if (!location.present) {
        return {};
    }
    const std::string loc(location.get());  // up to the first zero byte, as the slave reads it
    std::size_t drop = 0;
    if (loc.compare(0, 8, "file:///") == 0) {
        drop = (loc.size() > 9 && loc[9] == ':') ? 8 : 7;
    } else if (loc.compare(0, 7, "file://") == 0) {
        drop = 5;
    } else if (loc.compare(0, 6, "file:/") == 0) {
        drop = (loc.size() > 7 && loc[7] == ':') ? 6 : 5;
    }
    const std::string rest = loc.substr(drop);
    if (rest.empty()) {
        return {};
    }
    std::string path;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        char c = rest[i];
        if (c == '%' && i + 2 < rest.size() && hexValue(rest[i + 1]) >= 0 &&
            hexValue(rest[i + 2]) >= 0) {
            c = static_cast<char>(hexValue(rest[i + 1]) * 16 + hexValue(rest[i + 2]));
            i += 2;
        }
        path.push_back(c == '/' ? '\\' : c);
    }
    if (path.back() != '\\') {
        path.push_back('\\');
    }
    path.push_back('\0');
    return path;
}

struct Instantiation {
    Text name;
    Text guid;
    Text location;
    fmiCallbackFunctions callbacks;
    int failAt;  // 0: none
};

Instantiation readInstantiation(Reader& in) {
    Instantiation a{readName(in), readGuid(in), readLocation(in),
                    testmaster::recordingCallbacks(), 0};
    const std::uint8_t nulls = in.byte();
    if (nulls & 1) a.callbacks.logger = nullptr;
    if (nulls & 2) a.callbacks.allocateMemory = nullptr;
    if (nulls & 4) a.callbacks.freeMemory = nullptr;
    if (nulls & 8) a.callbacks.stepFinished = nullptr;
    const int failAt = in.byte() % 8;
    a.failAt = (failAt >= 1 && failAt <= 3) ? failAt : 0;
    return a;
}

// What the slave owes one instantiation: an instance, or the one message
// that says why not.
struct Outcome {
    bool created = false;
    bool logged = false;
    std::string logName;
    std::string message;
    std::size_t allocations = 0;
    std::string path;  // with its zero; empty for a null resourceLocation
};

Outcome refusal(const Instantiation& a, const char* logName, std::string message,
                std::size_t allocations) {
    Outcome o;
    o.logged = true;
    o.logName = logName != nullptr ? logName : a.name.get();
    o.message = std::move(message);
    o.allocations = allocations;
    return o;
}

Outcome outcomeOf(const Instantiation& a) {
    const std::string guid = testmaster::modelGuid();
    const char* name = a.name.get();
    if (a.callbacks.logger == nullptr) {
        return Outcome{};
    }
    if (name == nullptr || name[0] == '\0') {
        return refusal(a, "?", "Missing instance name.", 0);
    }
    if (a.guid.get() == nullptr || guid != a.guid.get()) {
        const std::string given = a.guid.get() != nullptr ? a.guid.get() : "(null)";
        return refusal(a, nullptr, "Wrong GUID " + given + ". Expected " + guid + ".", 0);
    }
    if (a.callbacks.allocateMemory == nullptr || a.callbacks.freeMemory == nullptr) {
        return refusal(a, nullptr, "Missing memory callback function.", 0);
    }
    if (a.failAt == 1) {
        return refusal(a, nullptr, "Out of memory while allocating model instance", 1);
    }
    if (a.failAt == 2) {
        return refusal(a, nullptr,
                       "fmiInstantiateSlave: Out of memory while allocating instance name", 2);
    }
    Outcome o;
    o.created = true;
    o.path = expectedPath(a.location);
    o.allocations = o.path.empty() ? 2 : 3;
    if (a.failAt == 3) {
        o.path.clear();
    }
    return o;
}

void checkLog(const Outcome& due, const std::vector<testmaster::LogRecord>& logs,
              std::size_t before) {
    const std::size_t added = logs.size() - before;
    if (added != (due.logged ? 1u : 0u)) {
        broken("fmiInstantiateSlave logged %zu records where %d are due", added,
               due.logged ? 1 : 0);
    }
    if (!due.logged) {
        return;
    }
    const testmaster::LogRecord& r = logs.back();
    if (r.component != nullptr || r.instanceName != due.logName || r.status != fmiError ||
        r.category != "error" || r.message != due.message) {
        broken("fmiInstantiateSlave logged (%p, \"%s\", %d, \"%s\", \"%s\") where (null, \"%s\", "
               "fmiError, \"error\", \"%s\") is due",
               r.component, r.instanceName.c_str(), static_cast<int>(r.status), r.category.c_str(),
               r.message.c_str(), due.logName.c_str(), due.message.c_str());
    }
}

void checkInstance(fmiComponent c, const Instantiation& a, const Outcome& due) {
    const SlaveInstance* r = testmaster::instanceRecord(c);
    if (r->instanceName == nullptr || std::strcmp(r->instanceName, a.name.get()) != 0) {
        broken("the instance does not hold a copy of its name");
    }
    const char* path = r->resourceLocation;
    if (due.path.empty() ? path != nullptr
                         : path == nullptr || !sameBits(path, due.path.data(), due.path.size())) {
        broken("resourceLocation of \"%s\" is \"%s\" where \"%s\" is due",
               a.location.present ? a.location.get() : "(null)", path != nullptr ? path : "(null)",
               due.path.empty() ? "(null)" : due.path.c_str());
    }
    if (r->time != 0.0 || r->stopTimeDefined || r->parametersChanged) {
        broken("a new instance does not start at clock 0 without a stop time");
    }
}

void freeSlot(Harness& h, int slot);

void runInstantiate(Harness& h, int slot, Reader& in) {
    const Instantiation a = readInstantiation(in);
    if (h.slots[slot].c != nullptr) {
        freeSlot(h, slot);
    }
    const Outcome due = outcomeOf(a);
    const Observation before = observe(h);
    testmaster::failAllocation(a.failAt);
    const fmiComponent c =
        slave().instantiateSlave(a.name.get(), a.guid.get(), a.location.get(),
                                 "application/x-fmu-sharedlibrary", 0.0, fmiFalse, fmiFalse,
                                 a.callbacks, fmiFalse);
    testmaster::failAllocation(0);
    trace(" -> %s", c != nullptr ? "instance" : "null");
    if ((c != nullptr) != due.created) {
        broken("fmiInstantiateSlave %s where %s is due",
               c != nullptr ? "made an instance" : "refused",
               due.created ? "an instance" : ("a refusal: " + due.message).c_str());
    }
    checkLog(due, testmaster::logRecords(), before.logs);
    const std::size_t allocations = testmaster::allocationCount() - before.allocations;
    if (allocations != due.allocations) {
        broken("fmiInstantiateSlave asked for %zu blocks where %zu are due", allocations,
               due.allocations);
    }
    const std::size_t held = testmaster::liveBlocks() - before.live;
    if (held != (c == nullptr ? 0 : due.path.empty() ? 2 : 3)) {
        broken("fmiInstantiateSlave left %zu blocks live", held);
    }
    if (c != nullptr) {
        checkInstance(c, a, due);
    }
    h.slots[slot] = Slot{c, held};
}

// ---- release, initialisation, reset, termination

void freeSlot(Harness& h, int slot) {
    const std::size_t live = testmaster::liveBlocks();
    const std::size_t allocations = testmaster::allocationCount();
    const std::size_t logs = testmaster::logRecords().size();
    slave().freeSlaveInstance(h.slots[slot].c);
    if (live - testmaster::liveBlocks() != h.slots[slot].blocks) {
        broken("fmiFreeSlaveInstance gave back %zu of the %zu blocks",
               live - testmaster::liveBlocks(), h.slots[slot].blocks);
    }
    if (testmaster::allocationCount() != allocations || testmaster::logRecords().size() != logs) {
        broken("fmiFreeSlaveInstance allocated or logged");
    }
    h.slots[slot] = Slot{};
}

void runInitialize(Harness& h, int slot, Reader& in) {
    const double tStart = readReal(in);
    const fmiBoolean stopDefined = readBoolean(in);
    const double tStop = readReal(in);
    const fmiComponent c = h.slots[slot].c;
    const Observation before = observe(h);
    const fmiStatus s = slave().initializeSlave(c, tStart, stopDefined, tStop);
    checkQuiet(h, before, Call::initialize, slot);
    const bool refused = c == nullptr || !std::isfinite(tStart);
    checkStatus(Call::initialize, s, refused ? fmiError : fmiOK);
    if (c == nullptr) {
        return;
    }
    const ClockState now = clockOf(c);
    if (refused) {
        if (!sameClock(now, before.clocks[slot])) {
            broken("a refused fmiInitializeSlave changed the clock");
        }
        return;
    }
    const bool defined = stopDefined == fmiTrue;
    if (!sameReal(now.time, tStart) || now.stopTimeDefined != defined ||
        (defined && !sameReal(now.stopTime, tStop))) {
        broken("after fmiInitializeSlave(%a, %d, %a) the clock is %a, stop %d %a", tStart,
               stopDefined, tStop, now.time, now.stopTimeDefined, now.stopTime);
    }
}

void runReset(Harness& h, int slot) {
    const fmiComponent c = h.slots[slot].c;
    const Observation before = observe(h);
    const fmiStatus s = slave().resetSlave(c);
    checkQuiet(h, before, Call::reset, slot);
    checkStatus(Call::reset, s, c == nullptr ? fmiError : fmiOK);
    if (c != nullptr && (!sameReal(clockOf(c).time, 0.0) || clockOf(c).stopTimeDefined)) {
        broken("after fmiResetSlave the clock is %a with stop time %d", clockOf(c).time,
               clockOf(c).stopTimeDefined);
    }
}

void runTerminate(Harness& h, int slot) {
    const fmiComponent c = h.slots[slot].c;
    const Observation before = observe(h);
    const fmiStatus s = slave().terminateSlave(c);
    checkQuiet(h, before, Call::terminate, -1);
    checkStatus(Call::terminate, s, c == nullptr ? fmiError : fmiOK);
}

// ---- communication steps

// Model seconds the slave would integrate for this step, 0 where it cannot
// move the clock at all.
double stepSpan(const ClockState& clock, double end) {
    const double t = clock.time;
    if (!(end > t) || t + 0.01 == t) {
        return 0.0;
    }
    const bool stopLimits = clock.stopTimeDefined && !std::isnan(clock.stopTime);
    if (end == std::numeric_limits<double>::infinity() &&
        !(clock.stopTimeDefined && std::isfinite(clock.stopTime))) {
        return 0.0;  // refused before any sub-step
    }
    const double limit = (stopLimits && clock.stopTime < end) ? clock.stopTime : end;
    return limit > t ? limit - t : 0.0;
}

// Why a step may answer fmiError, from the clock it left.
bool stepErrorExplained(const ClockState& after, double end, bool infiniteEnd) {
    if (infiniteEnd) {
        return true;
    }
    if (!(end > after.time)) {
        return false;  // the end was reached: that is success
    }
    const bool atStop = after.stopTimeDefined && after.time >= after.stopTime;
    const bool stuck = after.time + 0.01 == after.time;
    return atStop || stuck;
}

// Whether the clock went past a limit by more than the rounding of its last
// sub-step. The clock moves by time + h with h = limit - time, both rounded,
// and is never set to the limit, so with a limit far smaller in magnitude
// than the clock it can land past it (clock -0.005, end -1e-300: the clock
// lands on 0). The two roundings add up to at most 1.5 units in the last
// place of the larger magnitude.
bool pastLimit(double clock, double limit, double from) {
    if (!(clock > limit)) {
        return false;
    }
    const double scale = std::fmax(std::fabs(from), std::fabs(limit));
    const double ulp = std::nextafter(scale, std::numeric_limits<double>::infinity()) - scale;
    return clock - limit > 2.0 * ulp;
}

void checkStepClock(const ClockState& before, const ClockState& after, double end,
                    double stepSize, fmiStatus s) {
    if (after.time < before.time || !sameReal(after.stopTime, before.stopTime) ||
        after.stopTimeDefined != before.stopTimeDefined) {
        broken("fmiDoStep moved the clock from %a back to %a, or changed the stop time",
               before.time, after.time);
    }
    const bool moves = stepSize != 0.0 && end > before.time;
    if (!moves && !sameReal(after.time, before.time)) {
        broken("fmiDoStep with end %a at clock %a moved the clock to %a", end, before.time,
               after.time);
    }
    if (!moves) {
        return;
    }
    // A NaN stop time limits nothing, not even the last sub-step, which then
    // takes the full 0.01 s.
    const bool nanStop = before.stopTimeDefined && std::isnan(before.stopTime);
    if (nanStop ? after.time > end + 0.01 : pastLimit(after.time, end, before.time)) {
        broken("fmiDoStep moved the clock from %a past the end %a to %a", before.time, end,
               after.time);
    }
    if (before.stopTimeDefined && after.time != before.time &&
        pastLimit(after.time, before.stopTime, before.time)) {
        broken("fmiDoStep moved the clock from %a past the stop time %a to %a", before.time,
               before.stopTime, after.time);
    }
    if (s == fmiOK && end > after.time) {
        broken("fmiDoStep answered fmiOK with the clock at %a short of the end %a", after.time,
               end);
    }
}

// Where a step ends: point + step, or the stop time for an end past a
// defined one by at most 1e-9 max(1, |stop time|), as a master's last point
// n h can be.
double stepEnd(const ClockState& clock, double point, double stepSize) {
    const double end = point + stepSize;
    const double tolerance = 1e-9 * std::fmax(1.0, std::fabs(clock.stopTime));
    const bool near = clock.stopTimeDefined && end > clock.stopTime &&
                      end - clock.stopTime <= tolerance;
    return near ? clock.stopTime : end;
}

void runDoStep(Harness& h, int slot, Reader& in) {
    const double point = readReal(in);
    const double stepSize = readReal(in);
    const fmiBoolean newStep = readBoolean(in);
    const fmiComponent c = h.slots[slot].c;
    const double end = c != nullptr ? stepEnd(clockOf(c), point, stepSize) : point + stepSize;
    if (c != nullptr) {
        const double span = stepSpan(clockOf(c), end);
        if (span > maxStepSpan || span > h.spanLeft) {
            trace(" skipped: %g s to integrate", span);
            return;  // too long a run for one input
        }
        h.spanLeft -= span;
    }
    const Observation before = observe(h);
    const bool pending = c != nullptr && testmaster::instanceRecord(c)->parametersChanged;
    const fmiStatus s = slave().doStep(c, point, stepSize, newStep);
    checkQuiet(h, before, Call::doStep, slot);
    if (c == nullptr) {
        checkStatus(Call::doStep, s, fmiError);
        return;
    }
    const ClockState& was = before.clocks[slot];
    const ClockState now = clockOf(c);
    const bool infiniteEnd = stepSize != 0.0 && end == std::numeric_limits<double>::infinity() &&
                             !(was.stopTimeDefined && std::isfinite(was.stopTime));
    if (stepSize == 0.0 || infiniteEnd || !(end > was.time)) {
        checkStatus(Call::doStep, s, infiniteEnd ? fmiError : fmiOK);
    } else {
        checkAllowed(Call::doStep, s);  // which one is due follows from the clock it left
    }
    if (s == fmiError && !stepErrorExplained(now, end, infiniteEnd)) {
        broken("fmiDoStep(%a, %a) from clock %a answered fmiError with the clock at %a, stop "
               "time %d %a: no reason for it", point, stepSize, was.time, now.time,
               now.stopTimeDefined, now.stopTime);
    }
    checkStepClock(was, now, end, stepSize, s);
    const bool flag = testmaster::instanceRecord(c)->parametersChanged;
    if (stepSize == 0.0 ? flag != pending : flag) {
        broken("fmiDoStep with step %a left the parameter mark %d (it was %d)", stepSize, flag,
               pending);
    }
}

// ---- variable access

fmiInteger integerOfReal(double x) {
    const double t = std::trunc(x);
    if (!(t >= -2147483648.0 && t <= 2147483647.0)) {
        return std::numeric_limits<fmiInteger>::min();
    }
    return static_cast<fmiInteger>(t);
}

void readAs(double x, fmiReal& out) { out = x; }
void readAs(double x, fmiInteger& out) { out = integerOfReal(x); }
void readAs(double x, fmiBoolean& out) { out = (x == 1.0) ? fmiTrue : fmiFalse; }

double storedAs(fmiReal v) { return v; }
double storedAs(fmiInteger v) { return static_cast<double>(v); }
double storedAs(fmiBoolean v) { return v != 0 ? 1.0 : 0.0; }

fmiReal readValue(Reader& in, fmiReal*) { return readReal(in); }
fmiInteger readValue(Reader& in, fmiInteger*) { return readInteger(in); }
fmiBoolean readValue(Reader& in, fmiBoolean*) { return readBoolean(in); }

template <typename T>
T sentinel() {
    T v;
    std::memset(&v, 0x5A, sizeof v);
    return v;
}

// An enum must hold one of its values (UBSan checks every load).
template <>
fmiStatus sentinel<fmiStatus>() {
    return fmiPending;
}

// Whether the slave must refuse the call whole.
bool refusedAccess(fmiComponent c, const Access& a) {
    if (c == nullptr) {
        return true;
    }
    if (a.nvr == 0) {
        return false;
    }
    if (a.nullVr || a.nullValue || a.vr.empty()) {
        return true;
    }
    for (fmiValueReference v : a.vr) {
        if (v >= realCount) {
            return true;
        }
    }
    return false;
}

struct RealsCopy {
    double reals[model::realCount];
    bool parametersChanged;
};

bool sameReals(const RealsCopy& a, const RealsCopy& b) {
    return sameBits(a.reals, b.reals, sizeof a.reals) && a.parametersChanged == b.parametersChanged;
}

RealsCopy copyOf(fmiComponent c) {
    RealsCopy copy{};
    const SlaveInstance* r = testmaster::instanceRecord(c);
    std::memcpy(copy.reals, r->reals, sizeof copy.reals);
    copy.parametersChanged = r->parametersChanged;
    return copy;
}

template <typename T>
using GetFunction = fmiStatus (*)(fmiComponent, const fmiValueReference[], std::size_t, T[]);
template <typename T>
using SetFunction = fmiStatus (*)(fmiComponent, const fmiValueReference[], std::size_t, const T[]);

std::unique_ptr<fmiValueReference[]> vrArray(const Access& a) {
    std::unique_ptr<fmiValueReference[]> vr = arrayFor<fmiValueReference>(a, a.nullVr);
    if (vr != nullptr) {
        std::fill_n(vr.get(), a.vr.empty() ? (a.nvr > 0 ? 1 : 0) : a.vr.size(), realCount);
        std::copy(a.vr.begin(), a.vr.end(), vr.get());
    }
    return vr;
}

template <typename T>
void runGet(Harness& h, int slot, Reader& in, Call call, GetFunction<T> get) {
    const Access a = readAccess(in);
    const fmiComponent c = h.slots[slot].c;
    std::unique_ptr<fmiValueReference[]> vr = vrArray(a);
    std::unique_ptr<T[]> values = arrayFor<T>(a, a.nullValue);
    const std::size_t listed = a.vr.empty() ? (a.nvr > 0 ? 1 : 0) : a.vr.size();
    if (values != nullptr) {
        std::fill_n(values.get(), listed, sentinel<T>());
    }
    const Observation before = observe(h);
    const fmiStatus s = get(c, vr.get(), a.nvr, values.get());
    checkQuiet(h, before, call, -1);
    const bool refused = refusedAccess(c, a);
    checkStatus(call, s, refused ? fmiError : fmiOK);
    for (std::size_t i = 0; values != nullptr && i < listed; ++i) {
        T due = sentinel<T>();
        if (!refused) {
            readAs(testmaster::instanceRecord(c)->reals[a.vr[i]], due);
        }
        if (!sameBits(&values[i], &due, sizeof due)) {
            broken("%s wrote element %zu (vr %u) wrong%s", ruleOf(call).name, i,
                   a.vr.empty() ? 0u : a.vr[i], refused ? " on a refused call" : "");
        }
    }
}

template <typename T>
void runSetValues(Harness& h, int slot, const Access& a, const std::vector<T>& given, Call call,
                  SetFunction<T> set) {
    const fmiComponent c = h.slots[slot].c;
    std::unique_ptr<fmiValueReference[]> vr = vrArray(a);
    std::unique_ptr<T[]> values = arrayFor<T>(a, a.nullValue);
    if (values != nullptr) {
        std::fill_n(values.get(), given.empty() && a.nvr > 0 ? 1 : given.size(), T{});
        std::copy(given.begin(), given.end(), values.get());
    }
    RealsCopy due = c != nullptr ? copyOf(c) : RealsCopy{};
    const Observation before = observe(h);
    const fmiStatus s = set(c, vr.get(), a.nvr, values.get());
    checkQuiet(h, before, call, -1);
    const bool refused = refusedAccess(c, a);
    checkStatus(call, s, refused ? fmiError : fmiOK);
    if (c == nullptr) {
        return;
    }
    for (std::size_t i = 0; !refused && i < a.vr.size(); ++i) {
        due.reals[a.vr[i]] = storedAs(given[i]);
        due.parametersChanged = due.parametersChanged || a.vr[i] < parameterCount;
    }
    const RealsCopy now = copyOf(c);
    if (!sameReals(now, due)) {
        broken("%s left the reals or the parameter mark other than due%s", ruleOf(call).name,
               refused ? " on a refused call" : "");
    }
}

template <typename T>
void runSet(Harness& h, int slot, Reader& in, Call call, SetFunction<T> set) {
    const Access a = readAccess(in);
    std::vector<T> given;
    for (std::size_t i = 0; i < a.vr.size(); ++i) {
        given.push_back(readValue(in, static_cast<T*>(nullptr)));
    }
    runSetValues(h, slot, a, given, call, set);
}

void runStringAccess(Harness& h, int slot, Reader& in, bool write) {
    static const char text[] = "untouched";
    const Access a = readAccess(in);
    const fmiComponent c = h.slots[slot].c;
    std::unique_ptr<fmiValueReference[]> vr = vrArray(a);
    std::unique_ptr<fmiString[]> values = arrayFor<fmiString>(a, a.nullValue);
    const std::size_t listed = a.vr.empty() ? (a.nvr > 0 ? 1 : 0) : a.vr.size();
    if (values != nullptr) {
        std::fill_n(values.get(), listed, text);
    }
    const RealsCopy was = c != nullptr ? copyOf(c) : RealsCopy{};
    const Observation before = observe(h);
    const Call call = write ? Call::setString : Call::getString;
    const fmiStatus s = write ? slave().setString(c, vr.get(), a.nvr, values.get())
                              : slave().getString(c, vr.get(), a.nvr, values.get());
    checkQuiet(h, before, call, -1);
    checkStatus(call, s, (c != nullptr && a.nvr == 0) ? fmiOK : fmiError);
    for (std::size_t i = 0; values != nullptr && i < listed; ++i) {
        if (values[i] != text) {
            broken("%s wrote element %zu", ruleOf(call).name, i);
        }
    }
    if (c != nullptr && !sameReals(was, copyOf(c))) {
        broken("%s changed the record's reals", ruleOf(call).name);
    }
}

struct Block {
    fmiValueReference first;
    fmiValueReference count;
};

// The matrices whose zeros and diagonals the fast sub-step loop relies on:
// a write there sends the step through the stage sequence.
const Block matrixEntries[] = {
    {model::vr::waveSystem, 36}, {model::vr::waveOutput, 18}, {model::vr::dampingMatrix, 9},
    {model::vr::massInverse, 9}, {model::vr::biasTimeInverse, 9}, {model::vr::gainK1, 18},
    {model::vr::gainK3, 9},      {model::vr::gainK4, 9},
};

fmiValueReference matrixEntry(int index) {
    for (const Block& b : matrixEntries) {
        if (index < static_cast<int>(b.count)) {
            return b.first + static_cast<fmiValueReference>(index);
        }
        index -= static_cast<int>(b.count);
    }
    return matrixEntries[0].first;
}

void runWriteOne(Harness& h, int slot, Reader& in) {
    const int region = in.byte() % 4;
    const int index = in.byte();
    const Block regions[3] = {{0, parameterCount},
                              {model::vr::waveStateInitial, model::initialValueCount},
                              {model::vr::controlForce, 6}};
    Access a;
    a.nvr = 1;
    a.vr.push_back(region < 3 ? regions[region].first + index % regions[region].count
                              : matrixEntry(index % 117));
    runSetValues<fmiReal>(h, slot, a, {readReal(in)}, Call::setReal, slave().setReal);
}

// ---- the functions this slave does not support, and the identity strings

template <typename T>
void runStatusQuery(Harness& h, int slot, Call call, fmiStatusKind kind,
                    fmiStatus (*query)(fmiComponent, const fmiStatusKind, T*), fmiStatus due) {
    T value = sentinel<T>();
    const T untouched = value;
    const Observation before = observe(h);
    const fmiStatus s = query(h.slots[slot].c, kind, &value);
    checkQuiet(h, before, call, -1);
    checkStatus(call, s, due);
    if (!sameBits(&value, &untouched, sizeof value)) {
        broken("%s wrote its out-argument", ruleOf(call).name);
    }
}

void runDerivatives(Harness& h, int slot, bool set) {
    const fmiComponent c = h.slots[slot].c;
    const fmiValueReference vr[2] = {model::vr::controlForce, model::vr::positionOutput};
    const fmiInteger order[2] = {1, 1};
    fmiReal value[2] = {sentinel<fmiReal>(), sentinel<fmiReal>()};
    const RealsCopy was = c != nullptr ? copyOf(c) : RealsCopy{};
    const Observation before = observe(h);
    const Call call = set ? Call::setRealInputDerivatives : Call::getRealOutputDerivatives;
    const fmiStatus s = set ? slave().setRealInputDerivatives(c, vr, 2, order, value)
                            : slave().getRealOutputDerivatives(c, vr, 2, order, value);
    checkQuiet(h, before, call, -1);
    checkStatus(call, s, fmiError);
    const fmiReal untouched = sentinel<fmiReal>();
    if (!sameReal(value[0], untouched) || !sameReal(value[1], untouched) ||
        (c != nullptr && !sameReals(was, copyOf(c)))) {
        broken("%s wrote a value or a real", ruleOf(call).name);
    }
}

void runSimple(Harness& h, int slot, Call call) {
    const fmiComponent c = h.slots[slot].c;
    const Observation before = observe(h);
    const fmiStatus s = call == Call::cancelStep ? slave().cancelStep(c)
                                                 : slave().setDebugLogging(c, fmiTrue);
    checkQuiet(h, before, call, -1);
    checkStatus(call, s, call == Call::cancelStep ? fmiError : fmiOK);
}

void runIdentity(Call call) {
    const char* due = call == Call::getVersion ? "1.0" : "standard32";
    const char* got = call == Call::getVersion ? slave().getVersion() : slave().getTypesPlatform();
    if (got == nullptr || std::strcmp(got, due) != 0) {
        broken("%s answered \"%s\"", ruleOf(call).name, got != nullptr ? got : "(null)");
    }
}

void runOther(Harness& h, int slot, Reader& in) {
    const int which = in.byte() % 11;
    const auto kind = static_cast<fmiStatusKind>(in.byte() % 3);
    const testmaster::SlaveFunctions& f = slave();
    switch (which) {
        case 0: return runSimple(h, slot, Call::cancelStep);
        case 1: return runStatusQuery(h, slot, Call::getStatus, kind, f.getStatus, fmiOK);
        case 2: return runStatusQuery(h, slot, Call::getRealStatus, kind, f.getRealStatus, fmiOK);
        case 3:
            return runStatusQuery(h, slot, Call::getIntegerStatus, kind, f.getIntegerStatus, fmiOK);
        case 4:
            return runStatusQuery(h, slot, Call::getBooleanStatus, kind, f.getBooleanStatus, fmiOK);
        case 5:
            return runStatusQuery(h, slot, Call::getStringStatus, kind, f.getStringStatus,
                                  fmiDiscard);
        case 6: return runDerivatives(h, slot, false);
        case 7: return runDerivatives(h, slot, true);
        case 8: return runSimple(h, slot, Call::setDebugLogging);
        case 9: return runIdentity(Call::getTypesPlatform);
        default: return runIdentity(Call::getVersion);
    }
}

// ---- one input

const char* const opNames[16] = {
    "instantiate", "free", "initialize", "reset", "terminate", "doStep", "getReal",
    "getInteger", "getBoolean", "getString", "setReal", "setInteger", "setBoolean",
    "setString", "writeOne", "other",
};

void runCall(Harness& h, Reader& in) {
    const int op = in.byte() % 16;
    const int slot = in.byte() % slotCount;
    trace("\n%s slot %d%s", opNames[op], slot, h.slots[slot].c == nullptr ? " (null)" : "");
    const testmaster::SlaveFunctions& f = slave();
    switch (op) {
        case 0: return runInstantiate(h, slot, in);
        case 1: return freeSlot(h, slot);
        case 2: return runInitialize(h, slot, in);
        case 3: return runReset(h, slot);
        case 4: return runTerminate(h, slot);
        case 5: return runDoStep(h, slot, in);
        case 6: return runGet<fmiReal>(h, slot, in, Call::getReal, f.getReal);
        case 7: return runGet<fmiInteger>(h, slot, in, Call::getInteger, f.getInteger);
        case 8: return runGet<fmiBoolean>(h, slot, in, Call::getBoolean, f.getBoolean);
        case 9: return runStringAccess(h, slot, in, false);
        case 10: return runSet<fmiReal>(h, slot, in, Call::setReal, f.setReal);
        case 11: return runSet<fmiInteger>(h, slot, in, Call::setInteger, f.setInteger);
        case 12: return runSet<fmiBoolean>(h, slot, in, Call::setBoolean, f.setBoolean);
        case 13: return runStringAccess(h, slot, in, true);
        case 14: return runWriteOne(h, slot, in);
        default: return runOther(h, slot, in);
    }
}

}  // namespace

// The library is loaded before libFuzzer counts the modules, so that its
// coverage counts from the first input on.
extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    slave();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    testmaster::resetRecords();
    const std::size_t liveAtStart = testmaster::liveBlocks();
    Harness h;
    Reader in(data, size);
    for (int call = 0; call < maxCalls && !in.done(); ++call) {
        runCall(h, in);
    }
    for (int slot = 0; slot < slotCount; ++slot) {
        if (h.slots[slot].c != nullptr) {
            freeSlot(h, slot);
        }
    }
    if (testmaster::liveBlocks() != liveAtStart) {
        broken("%zu blocks still live after every instance was freed",
               testmaster::liveBlocks() - liveAtStart);
    }
    trace("\n");
    const std::vector<std::string> faults = testmaster::memoryFaults();
    if (!faults.empty()) {
        broken("memory fault: %s", faults.front().c_str());
    }
    return 0;
}
