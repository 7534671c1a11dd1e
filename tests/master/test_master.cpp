#include "tests/master/test_master.h"

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

// The memory checkers that can be told which bytes are off limits.
#if defined(__SANITIZE_ADDRESS__)
#define QUAYSTONE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The test is nested because a compiler without __has_feature could not parse the call, even
// behind a false defined() in the same condition.
#define QUAYSTONE_ASAN 1
#endif
#endif
#ifdef QUAYSTONE_ASAN
#include <sanitizer/asan_interface.h>
#endif
#if defined(__has_include)
#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
// The header alone switches this on; outside valgrind the client requests leave the program's
// behaviour unchanged.
#define QUAYSTONE_MEMCHECK 1
#endif
#endif

#include "model_table.h"

namespace testmaster {

// The order must match memberSlot. Two swapped names would still load, but each address would land
// in a member with the other's signature.
const char* const functionNames[functionCount] = {
    "Quaystone_fmiGetTypesPlatform",
    "Quaystone_fmiGetVersion",
    "Quaystone_fmiInstantiateSlave",
    "Quaystone_fmiFreeSlaveInstance",
    "Quaystone_fmiSetDebugLogging",
    "Quaystone_fmiInitializeSlave",
    "Quaystone_fmiResetSlave",
    "Quaystone_fmiDoStep",
    "Quaystone_fmiTerminateSlave",
    "Quaystone_fmiCancelStep",
    "Quaystone_fmiGetStatus",
    "Quaystone_fmiGetRealStatus",
    "Quaystone_fmiGetIntegerStatus",
    "Quaystone_fmiGetBooleanStatus",
    "Quaystone_fmiGetStringStatus",
    "Quaystone_fmiGetRealOutputDerivatives",
    "Quaystone_fmiSetRealInputDerivatives",
    "Quaystone_fmiGetReal",
    "Quaystone_fmiGetInteger",
    "Quaystone_fmiGetBoolean",
    "Quaystone_fmiGetString",
    "Quaystone_fmiSetReal",
    "Quaystone_fmiSetInteger",
    "Quaystone_fmiSetBoolean",
    "Quaystone_fmiSetString",
};

// ---- the platform's loader

void* openLibrary(const char* path, std::string& error) {
#ifdef _WIN32
    HMODULE module = LoadLibraryA(path);
    if (module == nullptr) {
        error = "LoadLibraryA failed with error " + std::to_string(GetLastError());
    }
    return reinterpret_cast<void*>(module);
#else
    // RTLD_NOW makes an unresolved symbol fail here instead of at the first call into the library,
    // and RTLD_LOCAL keeps its exports from satisfying libraries loaded later.
    void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        // dlerror may return null, and assigning a null pointer to a std::string is undefined,
        // hence the fallback text.
        const char* reason = dlerror();
        error = reason != nullptr ? reason : "dlopen failed";
    }
    return handle;
#endif
}

// A function address as an untyped pointer; the caller copies it into the
// typed member.
bool findSymbol(void* handle, const char* name, void* out) {
#ifdef _WIN32
    FARPROC address = GetProcAddress(reinterpret_cast<HMODULE>(handle), name);
#else
    void* address = dlsym(handle, name);
#endif
    if (address == nullptr) {
        return false;
    }
    // Copying the bytes avoids a cast between object and function pointers. The target must be as
    // wide as a pointer, and it stays untouched when the name is missing.
    std::memcpy(out, &address, sizeof address);
    return true;
}

void closeLibrary(void* handle) {
#ifdef _WIN32
    FreeLibrary(reinterpret_cast<HMODULE>(handle));
#else
    dlclose(handle);
#endif
}

namespace {

// The addresses of the members of SlaveFunctions in declaration order, which
// is the order of functionNames.
void* memberSlot(SlaveFunctions& f, std::size_t i) {
    // Rebuilt on each call because the addresses belong to the f passed in; they are valid only as
    // long as f lives. The index is not checked and must stay below functionCount.
    void* slots[functionCount] = {
        &f.getTypesPlatform, &f.getVersion, &f.instantiateSlave, &f.freeSlaveInstance,
        &f.setDebugLogging, &f.initializeSlave, &f.resetSlave, &f.doStep, &f.terminateSlave,
        &f.cancelStep, &f.getStatus, &f.getRealStatus, &f.getIntegerStatus,
        &f.getBooleanStatus, &f.getStringStatus, &f.getRealOutputDerivatives,
        &f.setRealInputDerivatives, &f.getReal, &f.getInteger, &f.getBoolean, &f.getString,
        &f.setReal, &f.setInteger, &f.setBoolean, &f.setString,
    };
    return slots[i];
}

// ---- the recorder behind the callbacks. The callbacks carry no context, so
// it is one per process; a spin lock keeps it usable from several threads
// (std::mutex is missing from some mingw thread models).

class Lock {
public:
    // Spins until the flag was clear. The lock is not recursive: a thread that takes it again
    // while holding it would spin forever, so code under the lock must not call another function
    // that locks.
    explicit Lock(std::atomic_flag& flag) : flag_(flag) {
        while (flag_.test_and_set(std::memory_order_acquire)) {
        }
    }
    ~Lock() { flag_.clear(std::memory_order_release); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

private:
    std::atomic_flag& flag_;
};

constexpr std::size_t guardSize = 16;
// Non-zero, so that an overrun writing zeros behind a zero-filled block still shows.
constexpr unsigned char guardByte = 0xA5;

// The guard behind a block is off limits to the slave: ASan and valgrind
// report a read of it at once, and a write shows at release in any build.
void closeGuard(unsigned char* guard) {
#ifdef QUAYSTONE_ASAN
    ASAN_POISON_MEMORY_REGION(guard, guardSize);
#endif
#ifdef QUAYSTONE_MEMCHECK
    VALGRIND_MAKE_MEM_NOACCESS(guard, guardSize);
#endif
    (void)guard;
}

// Has to run before the guard is read in recordingFree, or the checkers would report the test's
// own read. It changes access only; the guard's contents stay as the slave left them.
void openGuard(unsigned char* guard) {
#ifdef QUAYSTONE_ASAN
    ASAN_UNPOISON_MEMORY_REGION(guard, guardSize);
#endif
#ifdef QUAYSTONE_MEMCHECK
    VALGRIND_MAKE_MEM_DEFINED(guard, guardSize);
#endif
    (void)guard;
}

struct Block {
    // The size the slave asked for, without the guard, so block + bytes is where the guard starts.
    std::size_t bytes;
};

struct Recorder {
    std::atomic_flag busy = ATOMIC_FLAG_INIT;
    std::vector<MemoryEvent> events;
    std::map<void*, Block> live;
    std::vector<std::string> faults;
    std::size_t allocations = 0;
    int failAt = 0;  // allocation number, counted from the last failAllocation
    int sinceFailRequest = 0;
    std::vector<LogRecord> logs;
    int stepFinished = 0;
};

// A function-local static is constructed once on first use, even when several threads arrive
// together.
Recorder& recorder() {
    static Recorder r;
    return r;
}

std::string pointerText(const void* p) {
    char text[32];
    std::snprintf(text, sizeof text, "%p", p);
    return text;
}

}  // namespace

// Lays out the requested bytes followed by the guard: 3 x 8 gives 24 usable bytes in a 40-byte
// block, with the guard at offsets 24 to 39.
void* recordingAllocate(std::size_t nobj, std::size_t size) {
    Recorder& r = recorder();
    Lock lock(r.busy);
    ++r.allocations;
    ++r.sinceFailRequest;
    MemoryEvent event{MemoryEvent::allocation, nullptr, nobj, size, false};
    // The equality makes the failure a single shot: after failAllocation(2) the first request
    // passes, the second returns null and the third passes again.
    if (r.failAt > 0 && r.sinceFailRequest == r.failAt) {
        event.failed = true;
        r.events.push_back(event);
        return nullptr;
    }
    // Dividing instead of multiplying keeps the check itself from wrapping, and subtracting
    // guardSize leaves room for the guard. The size != 0 test prevents a division by zero.
    if (size != 0 && nobj > (SIZE_MAX - guardSize) / size) {
        r.faults.push_back("allocation size overflows: " + std::to_string(nobj) + " x " +
                           std::to_string(size));
        r.events.push_back(event);
        return nullptr;
    }
    const std::size_t bytes = nobj * size;
    unsigned char* block = static_cast<unsigned char*>(std::calloc(bytes + guardSize, 1));
    if (block == nullptr) {
        r.events.push_back(event);
        return nullptr;
    }
    std::memset(block + bytes, guardByte, guardSize);
    closeGuard(block + bytes);
    r.live[block] = Block{bytes};
    event.block = block;
    r.events.push_back(event);
    return block;
}

void recordingFree(void* obj) {
    Recorder& r = recorder();
    Lock lock(r.busy);
    // Recorded before any check, so null and unknown pointers appear in the event order too.
    r.events.push_back(MemoryEvent{MemoryEvent::release, obj, 0, 0, false});
    if (obj == nullptr) {
        return;
    }
    auto found = r.live.find(obj);
    if (found == r.live.end()) {
        // An unknown pointer is only reported; passing it on to std::free would be undefined and
        // could end the test run.
        r.faults.push_back("free of a pointer that is not a live block: " + pointerText(obj));
        return;
    }
    unsigned char* guard = static_cast<unsigned char*>(obj) + found->second.bytes;
    openGuard(guard);
    for (std::size_t i = 0; i < guardSize; ++i) {
        if (guard[i] != guardByte) {
            r.faults.push_back("guard bytes overwritten behind block " + pointerText(obj) +
                               " of " + std::to_string(found->second.bytes) + " bytes");
            // One fault per block is enough, however many guard bytes changed.
            break;
        }
    }
    r.live.erase(found);
    std::free(obj);
}

namespace {

void recordingLogger(fmiComponent c, fmiString instanceName, fmiStatus status,
                     fmiString category, fmiString message, ...) {
    va_list args;
    va_start(args, message);
    // Formatting happens before recordLog takes the lock, so the lock is held only to store the
    // record.
    std::string text = formatMessage(message, args);
    va_end(args);
    recordLog(LogRecord{c, instanceName != nullptr ? instanceName : "<null>", status,
                        category != nullptr ? category : "<null>", std::move(text)});
}

void recordingStepFinished(fmiComponent /*c*/, fmiStatus /*status*/) {
    Recorder& r = recorder();
    Lock lock(r.busy);
    ++r.stepFinished;
}

}  // namespace

std::string formatMessage(const char* format, va_list args) {
    std::string text;
    if (format == nullptr) {
        return text;
    }
    va_list again;
    // The measuring call below uses up args, so the second call needs its own copy.
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    // A negative length means a formatting error; like a zero length, it gives an empty text. For
    // "t=%d" with 12 the length is 4 and the buffer 5, the extra byte holding the terminator.
    if (length > 0) {
        std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, again);
        text.assign(buffer.data(), static_cast<std::size_t>(length));
    }
    va_end(again);
    return text;
}

void* loadFunctions(const char* path, const char* const names[], void* const slots[],
                    std::size_t count, std::string& error) {
    error.clear();
    void* handle = openLibrary(path, error);
    if (handle == nullptr) {
        error = std::string("cannot load ") + path + ": " + error;
        return nullptr;
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (!findSymbol(handle, names[i], slots[i])) {
            error = std::string("missing function ") + names[i] + " in " + path;
            // Slots filled before the missing name now point into a closed library, so a caller
            // must ignore them all when this returns null.
            closeLibrary(handle);
            return nullptr;
        }
    }
    return handle;
}

void recordLog(LogRecord record) {
    Recorder& r = recorder();
    Lock lock(r.busy);
    r.logs.push_back(std::move(record));
}

SlaveLibrary::~SlaveLibrary() {
    unload();
}

bool SlaveLibrary::load(const char* path) {
    unload();
    // Resolved into a local table first, so functions_ stays all null when a name is missing.
    SlaveFunctions f{};
    void* slots[functionCount];
    for (std::size_t i = 0; i < functionCount; ++i) {
        slots[i] = memberSlot(f, i);
    }
    handle_ = loadFunctions(path, functionNames, slots, functionCount, error_);
    if (handle_ == nullptr) {
        return false;
    }
    functions_ = f;
    return true;
}

// Harmless to repeat. It leaves error_ alone, but pointers copied from functions() dangle
// afterwards.
void SlaveLibrary::unload() {
    if (handle_ != nullptr) {
        closeLibrary(handle_);
        handle_ = nullptr;
    }
    functions_ = SlaveFunctions{};
}

const char* defaultLibraryPath() {
    const char* fromEnvironment = std::getenv("QUAYSTONE_LIBRARY");
    if (fromEnvironment != nullptr && fromEnvironment[0] != '\0') {
        return fromEnvironment;
    }
#ifdef QUAYSTONE_LIBRARY_PATH
    return QUAYSTONE_LIBRARY_PATH;
#else
    // A bare name leaves the search to the platform's loader.
    return "Quaystone";
#endif
}

const char* modelGuid() {
    return model::guidFmi1;
}

fmiCallbackFunctions recordingCallbacks() {
    return fmiCallbackFunctions{recordingLogger, recordingAllocate, recordingFree,
                                recordingStepFinished};
}

void resetRecords() {
    Recorder& r = recorder();
    Lock lock(r.busy);
    r.events.clear();
    r.faults.clear();
    r.allocations = 0;
    r.failAt = 0;
    r.sinceFailRequest = 0;
    r.logs.clear();
    r.stepFinished = 0;
    // Blocks still live stay known, so that a later free is not a fault.
}

void failAllocation(int n) {
    Recorder& r = recorder();
    Lock lock(r.busy);
    r.failAt = n;
    r.sinceFailRequest = 0;
}

std::vector<MemoryEvent> memoryEvents() {
    Recorder& r = recorder();
    Lock lock(r.busy);
    // The copy is made before the lock is released, so the caller's list is unaffected by later
    // callbacks.
    return r.events;
}

std::size_t allocationCount() {
    Recorder& r = recorder();
    Lock lock(r.busy);
    return r.allocations;
}

std::size_t liveBlocks() {
    Recorder& r = recorder();
    Lock lock(r.busy);
    return r.live.size();
}

std::vector<std::string> memoryFaults() {
    Recorder& r = recorder();
    Lock lock(r.busy);
    return r.faults;
}

std::vector<LogRecord> logRecords() {
    Recorder& r = recorder();
    Lock lock(r.busy);
    return r.logs;
}

int stepFinishedCalls() {
    Recorder& r = recorder();
    Lock lock(r.busy);
    return r.stepFinished;
}

}  // namespace testmaster
