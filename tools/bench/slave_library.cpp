/*
 * Loads the FMI 1.0, 2.0 and 3.0 slave libraries on first use and hands out their function tables,
 * ending the process with status 2 if a load fails. The instance makers build on those tables and
 * return either an initialised instance, which the caller frees, or null. FMI 1.0 and 2.0
 * instances get memory callbacks that keep one shared set of counters. The remaining helpers
 * supply repeatable inputs and count the sub-steps a run takes.
 */
#include "tools/bench/slave_library.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "basis/sub_step.h"

namespace bench {
namespace {

// The library stays loaded for the whole program.
const SlaveFunctions& load() {
    static testmaster::SlaveLibrary library;
    if (!library.load(slaveLibraryPath().c_str())) {
        std::fprintf(stderr, "%s\n", library.error().c_str());
        std::exit(2);
    }
    return library.functions();
}

// Each block carries its size in a header of one cache line, so that release
// can count and no two instances share a line.
constexpr std::size_t header = 64;

// Returns zeroed memory, as the FMI allocation callback requires. The total is rounded up to whole
// cache lines: 100 bytes give (100 + 127) / 64 * 64 = 192, of which the first 64 are the header.
// The counters record the 100 requested bytes, not the 192.
void* countingAllocate(std::size_t count, std::size_t size) {
    std::size_t bytes = count * size;
    std::size_t rounded = (bytes + header + header - 1) / header * header;
    auto* block = static_cast<unsigned char*>(std::aligned_alloc(header, rounded));
    if (block == nullptr) return nullptr;
    std::memset(block, 0, rounded);
    // Must follow the memset, which would otherwise clear the stored size.
    std::memcpy(block, &bytes, sizeof bytes);
    AllocationCounters& c = allocationCounters();
    long long live = c.liveBytes.fetch_add(static_cast<long long>(bytes)) + static_cast<long long>(bytes);
    long long peak = c.peakBytes.load();
    // A failed exchange reloads peak, so the loop ends once this thread has stored its live count
    // or another has published one at least as high.
    while (live > peak && !c.peakBytes.compare_exchange_weak(peak, live)) {
    }
    c.totalBytes.fetch_add(static_cast<long long>(bytes));
    c.allocations.fetch_add(1);
    return block + header;
}

// Accepts only pointers from countingAllocate, since it steps back over the header to find the
// size and the real block start. Only liveBytes falls; totalBytes and allocations stay cumulative.
void countingFree(void* object) {
    if (object == nullptr) return;
    auto* block = static_cast<unsigned char*>(object) - header;
    std::size_t bytes = 0;
    std::memcpy(&bytes, block, sizeof bytes);
    allocationCounters().liveBytes.fetch_sub(static_cast<long long>(bytes));
    std::free(block);
}

// Prints the message unformatted: the variable arguments are not read, so any placeholders appear
// as they stand.
void fmi2PrintingLogger(fmi2ComponentEnvironment, fmi2String name, fmi2Status status,
                        fmi2String category, fmi2String message, ...) {
    std::fprintf(stderr, "[%s] %d %s: %s\n", name ? name : "", static_cast<int>(status),
                 category ? category : "", message ? message : "");
}

void printingLogger(fmiComponent, fmiString name, fmiStatus status, fmiString category,
                    fmiString message, ...) {
    std::fprintf(stderr, "[%s] %d %s: %s\n", name ? name : "", static_cast<int>(status),
                 category ? category : "", message ? message : "");
}

}  // namespace

AllocationCounters& allocationCounters() {
    static AllocationCounters counters;
    return counters;
}

// The peak restarts from the bytes still live, not from zero, so callers subtract the live count
// they read beforehand.
void resetPeak() {
    AllocationCounters& c = allocationCounters();
    c.peakBytes.store(c.liveBytes.load());
}

const std::string& slaveLibraryPath() {
    static const std::string path = testmaster::defaultLibraryPath();
    return path;
}

const SlaveFunctions& slaveLibrary() {
    // Initialising the static runs load() exactly once, even when benchmark threads arrive
    // together.
    static const SlaveFunctions& functions = load();
    return functions;
}

const testmaster::Fmi2Functions& fmi2Library() {
    static testmaster::Fmi2Library library;
    if (!library.loaded() && !library.load(testmaster::defaultFmi2LibraryPath())) {
        std::fprintf(stderr, "%s\n", library.error().c_str());
        std::exit(2);
    }
    return library.functions();
}

const testmaster::Fmi3Functions& fmi3Library() {
    static testmaster::Fmi3Library library;
    if (!library.loaded() && !library.load(testmaster::fmi3LibraryPath())) {
        std::fprintf(stderr, "%s\n", library.error().c_str());
        std::exit(2);
    }
    return library.functions();
}

fmi2Component newInitializedFmi2Slave(const char* name) {
    const testmaster::Fmi2Functions& f = fmi2Library();
    // Static because FMI 2.0 passes the callbacks by pointer, and they must outlive the instance.
    static const fmi2CallbackFunctions callbacks{fmi2PrintingLogger, countingAllocate,
                                                 countingFree, nullptr, nullptr};
    fmi2Component c = f.instantiate(name, fmi2CoSimulation, testmaster::fmi2Guid(), "",
                                    &callbacks, fmi2False, fmi2False);
    if (c == nullptr) return nullptr;
    // The calls must run in this order; the first failure skips the rest and releases the
    // instance.
    if (f.setupExperiment(c, fmi2False, 0.0, 0.0, fmi2False, 0.0) != fmi2OK ||
        f.enterInitializationMode(c) != fmi2OK || f.exitInitializationMode(c) != fmi2OK) {
        f.freeInstance(c);
        return nullptr;
    }
    return c;
}

fmi3Instance newInitializedFmi3Slave(const char* name) {
    const testmaster::Fmi3Functions& f = fmi3Library();
    // FMI 3.0 takes no memory callbacks, so these instances do not show in the allocation
    // counters.
    fmi3Instance i = f.instantiateCoSimulation(name, testmaster::instantiationToken(), nullptr,
                                               false, false, false, false, nullptr, 0, nullptr,
                                               nullptr, nullptr);
    if (i == nullptr) return nullptr;
    if (f.enterInitializationMode(i, false, 0.0, 0.0, false, 0.0) != fmi3OK ||
        f.exitInitializationMode(i) != fmi3OK) {
        f.freeInstance(i);
        return nullptr;
    }
    return i;
}

fmiCallbackFunctions countingCallbacks() {
    return fmiCallbackFunctions{printingLogger, countingAllocate, countingFree, nullptr};
}

fmiComponent newSlave(const char* name) {
    return slaveLibrary().instantiateSlave(name, testmaster::modelGuid(), "file:///tmp/quaystone", "", 0.0,
                                           fmiFalse, fmiFalse, countingCallbacks(), fmiFalse);
}

fmiComponent newInitializedSlave(const char* name) {
    const SlaveFunctions& f = slaveLibrary();
    fmiComponent c = newSlave(name);
    if (c == nullptr) return nullptr;
    if (f.initializeSlave(c, 0.0, fmiFalse, 0.0) != fmiOK) {
        f.freeSlaveInstance(c);
        return nullptr;
    }
    return c;
}

// Replays the step-size rule without running the model. The clock carries over between calls, so
// keep one per run; an end at or before it counts zero.
long long countSubSteps(double& clock, double end) {
    long long n = 0;
    while (end > clock) {
        clock = clock + quaystone::subStepSize(clock, end, false, 0.0, quaystone::eulerStepSize);
        ++n;
    }
    return n;
}

void inputsForStep(long long k, double values[6]) {
    // A triangle wave of period 400 steps, cheap enough not to weigh on the
    // instruction counts; every input moves at every step.
    const long long phase = k % 400;
    // Runs from -0.5 at phase 0 to 0.5 at phase 200 and back, passing 0 at phase 300. So values[3]
    // swings between 8 and 12. The range holds for k of zero or more.
    const double w = static_cast<double>(phase < 200 ? phase : 400 - phase) / 200.0 - 0.5;
    values[0] = 2.0e5 * w;
    values[1] = -1.0e5 * w;
    values[2] = 3.0e6 * w;
    values[3] = 10.0 + 4.0 * w;
    values[4] = -5.0 - 2.0 * w;
    values[5] = 0.3 + 0.4 * w;
}

}  // namespace bench
