// A small FMI 1.0 co-simulation master for tests: it loads the built Quaystone
// library by path, as a real master does, and hands it callbacks that record
// everything the library asks of them. Plain C++17, no test framework; the
// loader uses dlopen/dlsym, or LoadLibraryA/GetProcAddress on Windows.
//
// Usage:
//
//   testmaster::SlaveLibrary lib;
//   if (!lib.load(testmaster::defaultLibraryPath())) { ... lib.error() ... }
//   const testmaster::SlaveFunctions& f = lib.functions();
//   testmaster::resetRecords();
//   fmiComponent c = f.instantiateSlave("a", testmaster::modelGuid(), "file:///C:/res",
//                                       "", 0.0, fmiFalse, fmiFalse,
//                                       testmaster::recordingCallbacks(), fmiFalse);
//   f.initializeSlave(c, 0.0, fmiFalse, 0.0);
//   f.doStep(c, 0.0, 0.1, fmiTrue);
//   f.freeSlaveInstance(c);
//   testmaster::memoryEvents(), testmaster::logRecords(), testmaster::memoryFaults()
//
// API (stable):
// - SlaveFunctions: the 25 exported functions, by their FMI names without the
//   "Quaystone_fmi" prefix, lower camel case (getTypesPlatform ... setString).
//   functionNames[i] is the exported name of the i-th member, in member order.
// - SlaveLibrary: load(path) resolves all 25 names (false, with error(), if
//   the file or any name is missing); unloads in its destructor. Not copyable.
// - defaultLibraryPath(): the environment variable QUAYSTONE_LIBRARY if set,
//   else the compile definition QUAYSTONE_LIBRARY_PATH (the built library;
//   this target passes it on to everything that links it).
// - modelGuid(): the GUID the library expects.
// - recordingCallbacks(): logger, allocateMemory, freeMemory and stepFinished
//   that record into one process-wide recorder (guarded by a mutex, so
//   instances on several threads may share it). resetRecords() clears it.
//   - Allocation: zero-filled like calloc; every block carries guard bytes
//     checked when it is freed (and, under ASan or valgrind, unreadable). failAllocation(n) makes the n-th allocation
//     from now (1-based) return null; 0 disables it. memoryEvents() lists
//     allocations and frees in order; allocationCount() counts allocation
//     requests (refused ones included); liveBlocks() counts unfreed blocks;
//     memoryFaults() describes every misuse seen (unknown or twice-freed
//     pointer, overwritten guard, size overflow).
//   - Logger: formats the message with vsnprintf and records component,
//     instance name ("<null>" if null), status, category and the text.
//   - stepFinished: counted by stepFinishedCalls().
//   resetRecords() keeps the blocks still live, so freeing them later is no
//   fault; compare liveBlocks() with its value at the start of a test.
// - instanceRecord(c): the SlaveInstance behind a component, for what the FMI
//   functions cannot show (resourceLocation, the clock, the flags).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>
#include <vector>

#include "fmi/fmi1/fmi1_types.h"
#include "instance/slave_instance.h"

namespace testmaster {

struct SlaveFunctions {
    const char* (*getTypesPlatform)();
    const char* (*getVersion)();
    fmiComponent (*instantiateSlave)(fmiString instanceName, fmiString fmuGUID,
                                     fmiString fmuLocation, fmiString mimeType, fmiReal timeout,
                                     fmiBoolean visible, fmiBoolean interactive,
                                     fmiCallbackFunctions functions, fmiBoolean loggingOn);
    void (*freeSlaveInstance)(fmiComponent c);
    fmiStatus (*setDebugLogging)(fmiComponent c, fmiBoolean loggingOn);
    fmiStatus (*initializeSlave)(fmiComponent c, fmiReal tStart, fmiBoolean StopTimeDefined,
                                 fmiReal tStop);
    fmiStatus (*resetSlave)(fmiComponent c);
    fmiStatus (*doStep)(fmiComponent c, fmiReal currentCommunicationPoint,
                        fmiReal communicationStepSize, fmiBoolean newStep);
    fmiStatus (*terminateSlave)(fmiComponent c);
    fmiStatus (*cancelStep)(fmiComponent c);
    fmiStatus (*getStatus)(fmiComponent c, const fmiStatusKind s, fmiStatus* value);
    fmiStatus (*getRealStatus)(fmiComponent c, const fmiStatusKind s, fmiReal* value);
    fmiStatus (*getIntegerStatus)(fmiComponent c, const fmiStatusKind s, fmiInteger* value);
    fmiStatus (*getBooleanStatus)(fmiComponent c, const fmiStatusKind s, fmiBoolean* value);
    fmiStatus (*getStringStatus)(fmiComponent c, const fmiStatusKind s, fmiString* value);
    fmiStatus (*getRealOutputDerivatives)(fmiComponent c, const fmiValueReference vr[],
                                          std::size_t nvr, const fmiInteger order[],
                                          fmiReal value[]);
    fmiStatus (*setRealInputDerivatives)(fmiComponent c, const fmiValueReference vr[],
                                         std::size_t nvr, const fmiInteger order[],
                                         const fmiReal value[]);
    fmiStatus (*getReal)(fmiComponent c, const fmiValueReference vr[], std::size_t nvr,
                         fmiReal value[]);
    fmiStatus (*getInteger)(fmiComponent c, const fmiValueReference vr[], std::size_t nvr,
                            fmiInteger value[]);
    fmiStatus (*getBoolean)(fmiComponent c, const fmiValueReference vr[], std::size_t nvr,
                            fmiBoolean value[]);
    fmiStatus (*getString)(fmiComponent c, const fmiValueReference vr[], std::size_t nvr,
                           fmiString value[]);
    fmiStatus (*setReal)(fmiComponent c, const fmiValueReference vr[], std::size_t nvr,
                         const fmiReal value[]);
    fmiStatus (*setInteger)(fmiComponent c, const fmiValueReference vr[], std::size_t nvr,
                            const fmiInteger value[]);
    fmiStatus (*setBoolean)(fmiComponent c, const fmiValueReference vr[], std::size_t nvr,
                            const fmiBoolean value[]);
    fmiStatus (*setString)(fmiComponent c, const fmiValueReference vr[], std::size_t nvr,
                           const fmiString value[]);
};

inline constexpr std::size_t functionCount = 25;
extern const char* const functionNames[functionCount];

class SlaveLibrary {
public:
    SlaveLibrary() = default;
    ~SlaveLibrary();
    SlaveLibrary(const SlaveLibrary&) = delete;
    SlaveLibrary& operator=(const SlaveLibrary&) = delete;

    bool load(const char* path);
    void unload();
    bool loaded() const { return handle_ != nullptr; }
    const SlaveFunctions& functions() const { return functions_; }
    const std::string& error() const { return error_; }

private:
    void* handle_ = nullptr;
    SlaveFunctions functions_{};
    std::string error_;
};

const char* defaultLibraryPath();
const char* modelGuid();

// ---- recording callbacks

fmiCallbackFunctions recordingCallbacks();
void resetRecords();

struct MemoryEvent {
    enum Kind { allocation, release } kind;
    void* block;            // null for a failed allocation
    std::size_t count;      // allocation: nobj and size as passed; release: 0
    std::size_t size;
    bool failed;            // allocation refused on request (failAllocation)
};

void failAllocation(int n);
std::vector<MemoryEvent> memoryEvents();
std::size_t allocationCount();  // allocation requests, refused ones included
std::size_t liveBlocks();
std::vector<std::string> memoryFaults();

struct LogRecord {
    fmiComponent component;
    std::string instanceName;
    fmiStatus status;
    std::string category;
    std::string message;
};

std::vector<LogRecord> logRecords();
int stepFinishedCalls();

// ---- shared with the masters of other FMI versions (fmi2_master.h, fmi3_master.h)

// The platform's loader: dlopen/dlsym/dlclose, or LoadLibraryA/GetProcAddress/
// FreeLibrary. openLibrary gives null with the reason in error; findSymbol
// copies the address into *out (a function pointer of any type).
void* openLibrary(const char* path, std::string& error);
bool findSymbol(void* handle, const char* name, void* out);
void closeLibrary(void* handle);
// The allocator behind recordingCallbacks, as plain functions for a library
// that is handed its allocator another way (the FMI 3.0 test seam).
void* recordingAllocate(std::size_t nobj, std::size_t size);
void recordingFree(void* obj);
// Opens the library at path and copies the address of names[i] into
// *slots[i] for every i; null with the reason in error (the file, or the
// first missing name) when that fails.
void* loadFunctions(const char* path, const char* const names[], void* const slots[],
                    std::size_t count, std::string& error);
// A printf-style message as a logger callback formats it.
std::string formatMessage(const char* format, va_list args);
// One log record into the recorder, as a logger callback of any version
// would make it (the FMI status codes of every version have the same numbers).
void recordLog(LogRecord record);

inline quaystone::SlaveInstance* instanceRecord(fmiComponent c) {
    return static_cast<quaystone::SlaveInstance*>(c);
}

}  // namespace testmaster
