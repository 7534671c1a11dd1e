// The Windows test master: loads Quaystone.dll with LoadLibrary/GetProcAddress,
// as a Windows simulation master does, and checks instantiation, the resource
// path in Windows form, the choice of the fast loop and the recorded observer
// scenarios with each loop.
//
//   quaystone_windows_master.exe <Quaystone.dll> <directory of the scenarios>
//
// Prints one line per case and ends with "N passed, N failed"; the exit code
// is non-zero when a case failed. Every recorded scenario must match the
// recording bit for bit: the DLL computes sine and cosine with the library's
// own correctly rounded functions, as every platform does.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/master/case_report.h"
#include "tests/master/fixture_runner.h"
#include "tests/master/test_master.h"

namespace {

using testmaster::quoted;

testmaster::CaseReport report;

// Every block the DLL allocated has come back, and nothing was misused.
std::string memoryProblem(std::size_t liveBefore) {
    // Faults are looked at before the block count, and the first one stands for the rest. An empty
    // result means no problem, which the callers test with empty().
    const std::vector<std::string> faults = testmaster::memoryFaults();
    if (!faults.empty()) {
        return faults.front();
    }
    // liveBefore is the count the caller took just before instantiating, so blocks that were
    // already live then are not held against this case.
    if (testmaster::liveBlocks() != liveBefore) {
        return std::to_string(testmaster::liveBlocks() - liveBefore) + " blocks not freed";
    }
    return "";
}

// ---- identity and instantiation

void identityCases(const testmaster::SlaveFunctions& f) {
    const char* platform = f.getTypesPlatform();
    const char* version = f.getVersion();
    report(platform != nullptr && std::strcmp(platform, "standard32") == 0,
           "fmiGetTypesPlatform", quoted(platform));
    report(version != nullptr && std::strcmp(version, "1.0") == 0, "fmiGetVersion",
           quoted(version));
}

// One row of the table: the arguments that vary, then the expected outcome. The callbacks are held
// by value, so a row can carry its own set with one pointer cleared.
struct InstantiationCase {
    const char* name;
    const char* instanceName;
    std::string guid;
    fmiCallbackFunctions callbacks;
    int failAllocation;         // n-th allocation refused, 0 for none
    bool instance;              // an instance is expected
    const char* logName;        // instance name of the one message, null for none
    std::string message;
};

void instantiationCases(const testmaster::SlaveFunctions& f) {
    const std::string guid = testmaster::modelGuid();
    // Only the letters a to f change ('c' - 'a' + 'A' is 'C'); digits and punctuation stay. The
    // row using this expects a refusal, which pins the GUID comparison as case-sensitive.
    std::string capitals = guid;
    for (char& ch : capitals) {
        if (ch >= 'a' && ch <= 'f') {
            ch = static_cast<char>(ch - 'a' + 'A');
        }
    }
    // Each variant below is a copy of the complete set with a single pointer cleared, so a refusal
    // can be put down to that one callback.
    const fmiCallbackFunctions all = testmaster::recordingCallbacks();
    fmiCallbackFunctions noLogger = all;
    noLogger.logger = nullptr;
    fmiCallbackFunctions noAllocate = all;
    noAllocate.allocateMemory = nullptr;
    fmiCallbackFunctions noFree = all;
    noFree.freeMemory = nullptr;
    fmiCallbackFunctions noStepFinished = all;
    noStepFinished.stepFinished = nullptr;
    // This text has to quote the same GUID the rows pass, guid + "0", because messages are
    // compared whole.
    const std::string wrong = "Wrong GUID " + guid + "0. Expected " + guid + ".";
    const std::string noMemory = "Missing memory callback function.";

    // The row with an empty name and a wrong GUID expects just the name message, so it also fixes
    // the order of the checks: name first, then GUID. A missing name is logged under "?". With a
    // null logger there is nothing to report through, so that row expects a refusal and no
    // message.
    const InstantiationCase cases[] = {
        {"model GUID", "a", guid, all, 0, true, nullptr, ""},
        {"null stepFinished", "a", guid, noStepFinished, 0, true, nullptr, ""},
        {"GUID with one more character", "a", guid + "0", all, 0, false, "a", wrong},
        {"GUID in capitals", "a", capitals, all, 0, false, "a",
         "Wrong GUID " + capitals + ". Expected " + guid + "."},
        {"empty name, wrong GUID", "", guid + "0", all, 0, false, "?", "Missing instance name."},
        {"null name", nullptr, guid, all, 0, false, "?", "Missing instance name."},
        {"null logger", "a", guid, noLogger, 0, false, nullptr, ""},
        {"null allocateMemory", "a", guid, noAllocate, 0, false, "a", noMemory},
        {"null freeMemory", "a", guid, noFree, 0, false, "a", noMemory},
        {"record allocation refused", "a", guid, all, 1, false, "a",
         "Out of memory while allocating model instance"},
        {"name allocation refused", "a", guid, all, 2, false, "a",
         "fmiInstantiateSlave: Out of memory while allocating instance name"},
    };
    for (const InstantiationCase& k : cases) {
        // Records are cleared for each row; otherwise messages from an earlier row would count
        // towards this one.
        testmaster::resetRecords();
        testmaster::failAllocation(k.failAllocation);
        const std::size_t liveBefore = testmaster::liveBlocks();
        fmiComponent c = f.instantiateSlave(k.instanceName, k.guid.c_str(), "file:///C:/res", "",
                                            0.0, fmiFalse, fmiFalse, k.callbacks, fmiFalse);
        std::string problem;
        // Comparing two booleans catches both directions: an instance that should have been
        // refused and a refusal that should have been an instance.
        if ((c != nullptr) != k.instance) {
            problem = c != nullptr ? "an instance, expected none" : "no instance";
        }
        // The messages are copied before the instance is freed, so anything logged while freeing
        // does not enter the comparison.
        const std::vector<testmaster::LogRecord> logs = testmaster::logRecords();
        if (k.logName == nullptr && !logs.empty()) {
            problem += " logged \"" + logs.front().message + "\"";
        } else if (k.logName != nullptr) {
            // The size is tested first because logs[0] exists only if a message arrived. The
            // component must be null, since the message is about an instance that was never handed
            // out.
            if (logs.size() != 1) {
                problem += " " + std::to_string(logs.size()) + " messages, expected 1";
            } else if (logs[0].message != k.message || logs[0].instanceName != k.logName ||
                       logs[0].status != fmiError || logs[0].category != "error" ||
                       logs[0].component != nullptr) {
                problem += " logged \"" + logs[0].message + "\" for \"" + logs[0].instanceName +
                           "\" in \"" + logs[0].category + "\"";
            }
        }
        // An instance is freed even when the row expected none, so that an unexpected instance is
        // not reported a second time as a leak.
        if (c != nullptr) {
            f.freeSlaveInstance(c);
        }
        // Whether a refused name copy leaves the record allocated is the
        // library's choice; a misuse of the allocator is not.
        const std::string memory = memoryProblem(liveBefore);
        // For the row that refuses allocation 2, a record left behind gives "1 blocks not freed"
        // with no faults, and the condition drops it. A fault in that same row is still reported.
        if (!memory.empty() && (k.failAllocation != 2 || !testmaster::memoryFaults().empty())) {
            problem += " " + memory;
        }
        report(problem.empty(), "instantiate: " + std::string(k.name), problem);
    }
    // Zero disarms the refusal, so the last row's setting cannot reach the cases that follow.
    testmaster::failAllocation(0);
}

// ---- the resource path

fmiComponent instantiateAt(const testmaster::SlaveFunctions& f, const char* location) {
    return f.instantiateSlave("res", testmaster::modelGuid(), location, "", 0.0, fmiFalse,
                              fmiFalse, testmaster::recordingCallbacks(), fmiFalse);
}

void resourcePathCases(const testmaster::SlaveFunctions& f) {
    struct Case {
        const char* location;
        const char* path;    // null: no resource path
        int failAllocation;  // n-th allocation refused, 0 for none
    };
    // The rows fix the conversion rules. A final backslash is added unless the location already
    // ends in a separator. In "C:/a%2Fb" the escape becomes a slash and then a backslash, so
    // decoding comes before the separators are turned. "%zz" is not a hexadecimal escape and stays
    // as it is. An empty or null location gives a null path, not an empty one.
    const Case cases[] = {
        {"file:///C:/models/res", "C:\\models\\res\\", 0},
        {"file:///C:/models/res/", "C:\\models\\res\\", 0},
        {"file:///home/res", "\\home\\res\\", 0},
        {"file:/res", "\\res\\", 0},
        {"file://server/share/res", "\\\\server\\share\\res\\", 0},
        {"file:/C:/res", "C:\\res\\", 0},
        {"C:/dir%20one/x", "C:\\dir one\\x\\", 0},
        {"C:/a%2Fb", "C:\\a\\b\\", 0},
        {"C:/100%zz", "C:\\100%zz\\", 0},
        {"file:///", "\\", 0},
        {"", nullptr, 0},
        {nullptr, nullptr, 0},
        // record, name, path: a refused path still gives an instance
        {"file:///C:/models/res", nullptr, 3},
    };
    for (const Case& k : cases) {
        testmaster::resetRecords();
        testmaster::failAllocation(k.failAllocation);
        const std::size_t liveBefore = testmaster::liveBlocks();
        const std::string name = "resource path of " + quoted(k.location) +
                                 (k.failAllocation != 0 ? ", its allocation refused" : "");
        fmiComponent c = instantiateAt(f, k.location);
        // Disarmed right after the call, before the early continue below, so a refusal that was
        // not used up cannot hit a later allocation.
        testmaster::failAllocation(0);
        if (c == nullptr) {
            report(false, name, "no instance");
            continue;
        }
        // The path is read out of the instance's record, so the comparison and the copy into got
        // both come before freeSlaveInstance.
        const char* path = testmaster::instanceRecord(c)->resourceLocation;
        // If either side is null the pointers themselves are compared, which is true only when
        // both are null; strcmp is reached with two real strings.
        const bool same = (path == nullptr || k.path == nullptr)
                              ? path == k.path
                              : std::strcmp(path, k.path) == 0;
        const std::string got = quoted(path);
        f.freeSlaveInstance(c);
        const std::string memory = memoryProblem(liveBefore);
        report(same && memory.empty(), name,
               got + (same ? "" : ", expected " + quoted(k.path)) +
                   (memory.empty() ? "" : ", " + memory));
    }
}

// The path made from the URI of a real directory opens a file in it.
void resourceDirectoryCase(const testmaster::SlaveFunctions& f, const std::string& directory,
                           const char* file) {
    std::string uri = "file:///";
    for (char ch : directory) {
        if (ch == '\\') {
            uri += '/';
        } else if (ch == ' ' || ch == '%' || ch == '#') {
            // Four characters hold the percent sign, two hexadecimal digits and the terminator.
            // The percent sign itself must be escaped, or a directory really named a%20b would be
            // decoded to "a b".
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02X", static_cast<unsigned char>(ch));
            uri += escape;
        } else {
            uri += ch;
        }
    }
    fmiComponent c = instantiateAt(f, uri.c_str());
    if (c == nullptr) {
        report(false, "resource directory opens", "no instance for " + uri);
        return;
    }
    const char* path = testmaster::instanceRecord(c)->resourceLocation;
    const std::string got = quoted(path);
    // The file name is appended without a separator, so this also relies on the path ending in a
    // backslash. A null path leaves probe null and the case fails.
    std::FILE* probe =
        path == nullptr ? nullptr : std::fopen((std::string(path) + file).c_str(), "rb");
    if (probe != nullptr) {
        std::fclose(probe);
    }
    f.freeSlaveInstance(c);
    report(probe != nullptr, "resource directory opens", uri + " -> " + got);
}

// ---- the recorded scenarios, with the loop each instance chose and with the
// baseline loop

// The library's own fmiInstantiateSlave, and a wrapper that makes the
// instance run the baseline loop.
FixtureInstantiateSlave libraryInstantiate = nullptr;

fmiComponent instantiateBaseline(fmiString instanceName, fmiString fmuGUID, fmiString fmuLocation,
                                 fmiString mimeType, fmiReal timeout, fmiBoolean visible,
                                 fmiBoolean interactive, fmiCallbackFunctions functions,
                                 fmiBoolean loggingOn) {
    fmiComponent c = libraryInstantiate(instanceName, fmuGUID, fmuLocation, mimeType, timeout,
                                        visible, interactive, functions, loggingOn);
    if (c != nullptr) {
        testmaster::instanceRecord(c)->fast.wideLoop = false;
    }
    return c;
}

// The detection runs in the DLL under wine as on Windows: an instance runs
// the wide loop exactly where the CPU (and the system) run AVX2.
void loopChoiceCase(const testmaster::SlaveFunctions& f) {
    fmiComponent c = instantiateAt(f, "file:///C:/res");
    if (c == nullptr) {
        report(false, "the loop the CPU runs is chosen", "no instance");
        return;
    }
    const bool wide = testmaster::instanceRecord(c)->fast.wideLoop;
    const bool avx2 = __builtin_cpu_supports("avx2");
    f.freeSlaveInstance(c);
    report(wide == avx2, "the loop the CPU runs is chosen",
           std::string(wide ? "the wide loop" : "the baseline loop") + ", the CPU " +
               (avx2 ? "with" : "without") + " AVX2");
}

FixtureSlaveApi fixtureApi(const testmaster::SlaveFunctions& f, bool baseline) {
    libraryInstantiate = f.instantiateSlave;
    return FixtureSlaveApi{baseline ? instantiateBaseline : f.instantiateSlave,
                           f.freeSlaveInstance, f.initializeSlave, f.resetSlave, f.doStep,
                           f.setReal, f.getReal};
}

void scenarioCases(const testmaster::SlaveFunctions& f, const std::string& directory) {
    for (const bool baseline : {false, true}) {
        const FixtureSlaveApi api = fixtureApi(f, baseline);
        for (const char* file : {"zero_heading.txt", "moving.txt", "far_heading.txt"}) {
            const FixtureResult r = runFixture(api, directory + "/" + file,
                                               testmaster::modelGuid(), "file:///C:/res");
            report(r.passed,
                   std::string(file) + " bit-equal to the recording" +
                       (baseline ? ", the baseline loop" : ", the loop chosen"),
                   r.passed ? std::to_string(r.snapshots) + " snapshots of 306 reals"
                   : r.valueReference >= 0 ? testmaster::fixtureDifference(r, "recorded")
                                           : r.message);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <Quaystone.dll> <scenario directory>\n", argv[0]);
        return 2;
    }
    testmaster::SlaveLibrary library;
    const bool loaded = library.load(argv[1]);
    report(loaded, "LoadLibrary and the 25 GetProcAddress", loaded ? argv[1] : library.error());
    if (loaded) {
        const testmaster::SlaveFunctions& f = library.functions();
        identityCases(f);
        instantiationCases(f);
        resourcePathCases(f);
        resourceDirectoryCase(f, argv[2], "zero_heading.txt");
        loopChoiceCase(f);
        scenarioCases(f, argv[2]);
    }
    return report.finish();
}
