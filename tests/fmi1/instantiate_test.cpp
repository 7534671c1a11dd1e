// Identity, instantiation, the resource path, the store of a new instance and
// release.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fmi1_fixture.h"

namespace fmi1test {
namespace {

using testmaster::MemoryEvent;

// These tests call the slave library through its function table and compare what it returns with
// what the recording master noted: log records, memory events, allocation counts and live blocks.
// Layout and initial values are read straight from the instance record behind the handle. A test
// that wants a refused allocation arms it before instantiating, and the loops reset the records
// per row so that counts and logs belong to one row. Handles from instantiate() must be freed by
// the test itself, whereas those from the inherited create() are freed when the test ends.
class InstantiateTest : public SlaveTest {
protected:
    // Passes a MIME type, a timeout of 1.0 and true for visible, interactive and logging, where
    // create() passes an empty type, zero and false. The handle is not registered for release, so
    // a test can check the exact moment and order of freeing.
    fmiComponent instantiate(const char* name, const char* guid, const char* location,
                             fmiCallbackFunctions callbacks) {
        return f.instantiateSlave(name, guid, location, "application/x-fmu-sharedlibrary", 1.0,
                                  fmiTrue, fmiTrue, callbacks, fmiTrue);
    }
};

// Both strings must be available before any instance exists, and asking for them must not touch
// the master's allocator.
TEST_F(InstantiateTest, IdentityNeedsNoInstance) {
    EXPECT_STREQ(f.getTypesPlatform(), "standard32");
    EXPECT_STREQ(f.getVersion(), "1.0");
    EXPECT_EQ(testmaster::allocationCount(), 0u);
}

// One way for instantiation to fail, with the single log record and the number of allocation
// requests it should leave behind.
struct FailureCase {
    const char* what;
    const char* name;
    const char* guid;  // nullptr: the model GUID
    // A false flag sets that callback to null before the call.
    bool logger, allocate, release;
    // Which allocation request is refused, counted from 1; 0 refuses none.
    int failAllocation;
    const char* loggedName;  // nullptr: nothing logged
    const char* message;
    // Requests made, the refused one included: a refused record counts 1, a refused name 2.
    std::size_t allocations;
};

// The rows also pin the order of the checks. An empty name together with a wrong GUID must report
// the name, so the name is checked first. Missing memory callbacks are reported with no request
// made, so they are checked before anything is allocated.
TEST_F(InstantiateTest, EachFailureLogsItsMessageAndLeavesNothing) {
    const FailureCase cases[] = {
        {"no logger", "a", nullptr, false, true, true, 0, nullptr, "", 0},
        {"null name", nullptr, nullptr, true, true, true, 0, "?", "Missing instance name.", 0},
        {"empty name before a wrong GUID", "", "{wrong}", true, true, true, 0, "?",
         "Missing instance name.", 0},
        {"no allocateMemory", "a", nullptr, true, false, true, 0, "a",
         "Missing memory callback function.", 0},
        {"no freeMemory", "a", nullptr, true, true, false, 0, "a",
         "Missing memory callback function.", 0},
        {"record refused", "a", nullptr, true, true, true, 1, "a",
         "Out of memory while allocating model instance", 1},
        {"name refused", "a", nullptr, true, true, true, 2, "a",
         "fmiInstantiateSlave: Out of memory while allocating instance name", 2},
    };
    // Taken before the loop, so a row that gets as far as allocating the record shows up below if
    // that block is not given back.
    const std::size_t live = testmaster::liveBlocks();
    for (const FailureCase& fc : cases) {
        SCOPED_TRACE(fc.what);
        testmaster::resetRecords();
        testmaster::failAllocation(fc.failAllocation);
        fmiCallbackFunctions cb = testmaster::recordingCallbacks();
        if (!fc.logger) cb.logger = nullptr;
        if (!fc.allocate) cb.allocateMemory = nullptr;
        if (!fc.release) cb.freeMemory = nullptr;
        EXPECT_EQ(instantiate(fc.name, fc.guid ? fc.guid : testmaster::modelGuid(), "file:///C:/r",
                              cb),
                  nullptr);
        const auto logs = testmaster::logRecords();
        if (fc.loggedName == nullptr) {
            EXPECT_TRUE(logs.empty());
        } else {
            // Asserted rather than expected, because the lines below index the first record.
            ASSERT_EQ(logs.size(), 1u);
            // Instantiation failed, so there is no handle to pass to the logger; the instance name
            // is what identifies the caller, with "?" when no usable name was given.
            EXPECT_EQ(logs[0].component, nullptr);
            EXPECT_EQ(logs[0].instanceName, fc.loggedName);
            EXPECT_EQ(logs[0].status, fmiError);
            EXPECT_EQ(logs[0].category, "error");
            EXPECT_EQ(logs[0].message, fc.message);
        }
        EXPECT_EQ(testmaster::allocationCount(), fc.allocations);
        EXPECT_EQ(testmaster::liveBlocks(), live);
    }
}

// The record is given back when its name cannot be copied.
TEST_F(InstantiateTest, RefusedNameReleasesTheRecord) {
    // The requests come in the order record, name, path, so refusing the second leaves exactly one
    // block, the record, to give back.
    testmaster::failAllocation(2);
    EXPECT_EQ(instantiate("a", testmaster::modelGuid(), nullptr, testmaster::recordingCallbacks()),
              nullptr);
    const auto events = testmaster::memoryEvents();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].kind, MemoryEvent::allocation);
    EXPECT_EQ(events[1].kind, MemoryEvent::allocation);
    EXPECT_TRUE(events[1].failed);
    EXPECT_EQ(events[2].kind, MemoryEvent::release);
    // The released block must be the one from the first request, not just some block.
    EXPECT_EQ(events[2].block, events[0].block);
}

TEST_F(InstantiateTest, OnlyTheExactGuidPasses) {
    const std::string guid = testmaster::modelGuid();
    // 36 characters of GUID plus two braces. The cut at 37 below relies on this to drop just the
    // closing brace.
    ASSERT_EQ(guid.size(), 38u);
    std::string upper = guid;
    for (char& ch : upper) {
        // Only the letters a to f change; digits, dashes and braces stay, so the result is the
        // same GUID in another spelling.
        if (ch >= 'a' && ch <= 'f') ch = static_cast<char>(ch - 'a' + 'A');
    }
    // Guards the "capital hex" row: a GUID without letters would come out unchanged and pass as
    // the exact one.
    ASSERT_NE(upper, guid);
    // These strings are named locals because the table keeps only their c_str() pointers, which
    // must stay valid through the loop.
    const std::string nine = guid.substr(0, 9);
    const std::string most = guid.substr(0, 37);
    const std::string longer = guid + "0";
    // The prefix rows and the longer row catch a comparison that stops at the shorter length. A
    // null GUID is rejected like a wrong one and printed as "(null)".
    const struct {
        const char* what;
        const char* guid;
        const char* shown;  // nullptr: passes
    } rows[] = {
        {"exact", guid.c_str(), nullptr},
        {"empty", "", ""},
        {"first nine characters", nine.c_str(), nine.c_str()},
        {"all but the closing brace", most.c_str(), most.c_str()},
        {"one character more", longer.c_str(), longer.c_str()},
        {"capital hex", upper.c_str(), upper.c_str()},
        {"null", nullptr, "(null)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        testmaster::resetRecords();
        fmiComponent c = instantiate("g", row.guid, nullptr, testmaster::recordingCallbacks());
        const auto logs = testmaster::logRecords();
        if (row.shown == nullptr) {
            EXPECT_NE(c, nullptr);
            EXPECT_TRUE(logs.empty());
            f.freeSlaveInstance(c);
        } else {
            EXPECT_EQ(c, nullptr);
            ASSERT_EQ(logs.size(), 1u);
            EXPECT_EQ(logs[0].instanceName, "g");
            EXPECT_EQ(logs[0].message,
                      "Wrong GUID " + std::string(row.shown) + ". Expected " + guid + ".");
            // The GUID is checked before the first allocation, so a mismatch has nothing to
            // release.
            EXPECT_EQ(testmaster::allocationCount(), 0u);
        }
    }
}

// Unlike the logger and the two memory callbacks, stepFinished may be null: the step completes
// inside doStep, which returns fmiOK with no callback to report to.
TEST_F(InstantiateTest, NullStepFinishedIsAccepted) {
    fmiCallbackFunctions cb = testmaster::recordingCallbacks();
    cb.stepFinished = nullptr;
    fmiComponent c = instantiate("a", testmaster::modelGuid(), nullptr, cb);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(f.initializeSlave(c, 0.0, fmiFalse, 0.0), fmiOK);
    EXPECT_EQ(f.doStep(c, 0.0, 0.1, fmiTrue), fmiOK);
    f.freeSlaveInstance(c);
}

// Three blocks, given back resource path first and record last; nothing in
// between, whatever the instance does.
TEST_F(InstantiateTest, ThreeAllocationsReleasedInOrder) {
    // A writable array, so that the caller's copy can be overwritten after the call.
    char name[] = "vessel";
    fmiComponent c = instantiate(name, testmaster::modelGuid(), "file:///C:/models/res",
                                 testmaster::recordingCallbacks());
    ASSERT_NE(c, nullptr);
    SlaveInstance* r = record(c);
    // Overwrites the six letters and leaves the terminator. If the record kept the caller's
    // pointer, the name would now read "xxxxxx".
    std::memcpy(name, "xxxxxx", 6);
    EXPECT_STREQ(r->instanceName, "vessel");
    EXPECT_STREQ(r->resourceLocation, "C:\\models\\res\\");

    auto events = testmaster::memoryEvents();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].block, static_cast<void*>(r));
    EXPECT_EQ(events[0].count, 1u);
    EXPECT_EQ(events[0].size, sizeof(SlaveInstance));
    EXPECT_EQ(events[1].block, static_cast<void*>(r->instanceName));
    // "vessel" has 6 characters, plus the terminator.
    EXPECT_EQ(events[1].count, 7u);
    EXPECT_EQ(events[1].size, 1u);
    EXPECT_EQ(events[2].block, static_cast<void*>(r->resourceLocation));
    // The path without its scheme has 13 characters; one more is for the appended backslash and
    // one for the terminator, 15 in all.
    EXPECT_EQ(events[2].count, std::strlen("C:/models/res") + 2);
    EXPECT_EQ(events[2].size, 1u);

    // From here a whole life runs: set, initialize, step, read, terminate, reset, and a second
    // initialize and step. The event count must still be 3 afterwards.
    const fmiValueReference vr[2] = {model::vr::mass, model::vr::measuredPosition};
    double x[2] = {1.0, 2.0};
    fmiInteger n[2] = {1, 2};
    fmiBoolean b[2] = {fmiTrue, fmiFalse};
    EXPECT_EQ(f.setReal(c, vr, 2, x), fmiOK);
    EXPECT_EQ(f.initializeSlave(c, 0.0, fmiTrue, 5.0), fmiOK);
    EXPECT_EQ(f.doStep(c, 0.0, 0.5, fmiTrue), fmiOK);
    EXPECT_EQ(f.getReal(c, vr, 2, x), fmiOK);
    EXPECT_EQ(f.getInteger(c, vr, 2, n), fmiOK);
    EXPECT_EQ(f.getBoolean(c, vr, 2, b), fmiOK);
    EXPECT_EQ(f.setInteger(c, vr, 2, n), fmiOK);
    EXPECT_EQ(f.setBoolean(c, vr, 2, b), fmiOK);
    EXPECT_EQ(f.terminateSlave(c), fmiOK);
    EXPECT_EQ(f.resetSlave(c), fmiOK);
    EXPECT_EQ(f.initializeSlave(c, 0.0, fmiFalse, 0.0), fmiOK);
    EXPECT_EQ(f.doStep(c, 0.0, 0.1, fmiTrue), fmiOK);
    EXPECT_EQ(testmaster::memoryEvents().size(), 3u);

    // The pointers are copied before the free, since the record that holds them is itself
    // released. The record goes last because the other two blocks are reached through it.
    void* const blocks[3] = {r->resourceLocation, r->instanceName, r};
    f.freeSlaveInstance(c);
    events = testmaster::memoryEvents();
    ASSERT_EQ(events.size(), 6u);
    for (int k = 0; k < 3; ++k) {
        // Events 0 to 2 are the allocations, so the releases start at index 3.
        EXPECT_EQ(events[3 + k].kind, MemoryEvent::release);
        EXPECT_EQ(events[3 + k].block, blocks[k]);
    }
    EXPECT_TRUE(testmaster::logRecords().empty());
}

// Each of the three allocations fails in turn (and, as the fourth case, none
// does). The instance that survives must work all the same, and must not ask
// for memory again: with every later allocation refused, a whole run still
// succeeds and allocates nothing.
TEST_F(InstantiateTest, EachAllocationFailsInTurn) {
    // Refusing the record or the name is fatal and logged; refusing the path leaves a working
    // instance without a path and logs nothing.
    struct Case {
        int failing;
        bool instance;
        const char* message;  // nullptr: nothing logged
        bool path;
    };
    const Case cases[] = {
        {1, false, "Out of memory while allocating model instance", false},
        {2, false, "fmiInstantiateSlave: Out of memory while allocating instance name", false},
        {3, true, nullptr, false},
        {4, true, nullptr, true},
    };
    const std::size_t live = testmaster::liveBlocks();
    for (const Case& fc : cases) {
        SCOPED_TRACE(fc.failing);
        testmaster::resetRecords();
        testmaster::failAllocation(fc.failing);
        fmiComponent c = instantiate("ship", testmaster::modelGuid(), "file:///C:/res",
                                     testmaster::recordingCallbacks());
        const auto logs = testmaster::logRecords();
        ASSERT_EQ(logs.size(), fc.message != nullptr ? 1u : 0u);
        if (fc.message != nullptr) {
            EXPECT_EQ(logs[0].message, fc.message);
            EXPECT_EQ(logs[0].status, fmiError);
            EXPECT_EQ(logs[0].category, "error");
        }
        // Instantiation stops at a fatal refusal, so cases 1 and 2 make 1 and 2 requests. Case 4
        // arms a request that is never made, and the count stays at 3.
        EXPECT_EQ(testmaster::allocationCount(), static_cast<std::size_t>(std::min(fc.failing, 3)));
        ASSERT_EQ(c != nullptr, fc.instance);
        if (c != nullptr) {
            if (fc.path) {
                EXPECT_STREQ(record(c)->resourceLocation, "C:\\res\\");
            } else {
                EXPECT_EQ(record(c)->resourceLocation, nullptr);
            }
            // Arms a refusal again for the run below. The request count is compared as well,
            // because a refused request that the library tolerated would not show in the status
            // codes.
            testmaster::failAllocation(1);
            const std::size_t requests = testmaster::allocationCount();
            const fmiValueReference vr[2] = {model::vr::mass, model::vr::measuredPosition};
            const double x[2] = {2.5e6, 4.0};
            double y[2] = {};
            EXPECT_EQ(f.setReal(c, vr, 2, x), fmiOK);
            EXPECT_EQ(f.initializeSlave(c, 0.0, fmiTrue, 2.0), fmiOK);
            EXPECT_EQ(f.doStep(c, 0.0, 1.0, fmiTrue), fmiOK);
            EXPECT_EQ(f.getReal(c, vr, 2, y), fmiOK);
            EXPECT_EQ(f.terminateSlave(c), fmiOK);
            EXPECT_EQ(f.resetSlave(c), fmiOK);
            // Steps straight after the reset with no initializeSlave in between, and still expects
            // fmiOK.
            EXPECT_EQ(f.doStep(c, 0.0, 0.5, fmiTrue), fmiOK);
            EXPECT_EQ(testmaster::allocationCount(), requests);
            // y was read before terminate and reset, so this shows that the mass set before
            // initialization came through a step bit for bit.
            EXPECT_EQ(bitsOf(y[0]), bitsOf(2.5e6));
            f.freeSlaveInstance(c);
            // Disarms the refusal, so it cannot reach past this case.
            testmaster::failAllocation(0);
        }
        EXPECT_EQ(testmaster::liveBlocks(), live);
        EXPECT_EQ(testmaster::memoryFaults(), std::vector<std::string>{});
    }
}

TEST_F(InstantiateTest, FreeingNullDoesNothing) {
    f.freeSlaveInstance(nullptr);
    EXPECT_TRUE(testmaster::memoryEvents().empty());
}

// fmuLocation in, resourceLocation out (null: no path and no third block).
TEST_F(InstantiateTest, ResourcePathFromLocation) {
    const struct {
        const char* location;
        const char* path;
    } cases[] = {
        {"file:///C:/models/res", "C:\\models\\res\\"},
        {"file:///C:/models/res/", "C:\\models\\res\\"},
        {"file:///home/res", "\\home\\res\\"},
        {"file:/res", "\\res\\"},
        {"file://server/share/res", "\\\\server\\share\\res\\"},
        {"file:/C:/res", "C:\\res\\"},
        {"C:/res", "C:\\res\\"},
        {"C:/dir%20one/x", "C:\\dir one\\x\\"},
        {"C:/a%2Fb", "C:\\a\\b\\"},
        {"C:/a%2fb", "C:\\a\\b\\"},
        {"C:/a%5Cb", "C:\\a\\b\\"},
        {"C:/a%5c", "C:\\a\\"},
        {"C:/100%zz", "C:\\100%zz\\"},
        {"C:/100%", "C:\\100%\\"},
        {"C:/1%4", "C:\\1%4\\"},
        {"C:/%%41", "C:\\%A\\"},
        {"a+b%2B", "a+b+\\"},
        {"file:///", "\\"},
        {"file://", "\\\\"},
        {"file:/", "\\"},
        {"file:///C", "\\C\\"},
        {"file:///C:", "C:\\"},
        {"file:/C", "\\C\\"},
        {"file:", "file:\\"},
        {"FILE:///C:/x", "FILE:\\\\\\C:\\x\\"},
        {"", nullptr},
        {nullptr, nullptr},
    };
    for (const auto& lc : cases) {
        SCOPED_TRACE(lc.location ? lc.location : "(null)");
        testmaster::resetRecords();
        fmiComponent c = instantiate("r", testmaster::modelGuid(), lc.location,
                                     testmaster::recordingCallbacks());
        ASSERT_NE(c, nullptr);
        const char* path = record(c)->resourceLocation;
        if (lc.path == nullptr) {
            EXPECT_EQ(path, nullptr);
            // Just the record and the name: with no location, or an empty one, the third block is
            // not even requested.
            EXPECT_EQ(testmaster::allocationCount(), 2u);
        } else {
            ASSERT_NE(path, nullptr);
            EXPECT_STREQ(path, lc.path);
        }
        f.freeSlaveInstance(c);
        EXPECT_EQ(testmaster::memoryFaults(), std::vector<std::string>{});
    }
}

TEST_F(InstantiateTest, RefusedPathStillGivesAnInstance) {
    // The third request is the path. Its loss is not an error for the caller, so the handle is
    // valid, the path is null and the log stays empty.
    testmaster::failAllocation(3);
    fmiComponent c = instantiate("a", testmaster::modelGuid(), "file:///C:/res",
                                 testmaster::recordingCallbacks());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(record(c)->resourceLocation, nullptr);
    EXPECT_TRUE(testmaster::logRecords().empty());
    f.freeSlaveInstance(c);
    EXPECT_EQ(testmaster::memoryEvents().size(), 5u);  // three requests, two releases
}

TEST_F(InstantiateTest, NewInstanceHoldsDefaultsAndZeros) {
    fmiComponent c = create();
    const SlaveInstance* r = record(c);
    // Reals are compared by their bits here, which tells 0.0 from -0.0 and allows no rounding.
    EXPECT_EQ(bitsOf(r->time), bitsOf(0.0));
    EXPECT_EQ(bitsOf(r->stepSize), bitsOf(0.01));
    EXPECT_EQ(bitsOf(r->stopTime), bitsOf(0.0));
    EXPECT_FALSE(r->stopTimeDefined);
    EXPECT_FALSE(r->stopRequested);
    EXPECT_FALSE(r->parametersChanged);

    const auto reals = allReals(c);
    for (int k = 0; k < model::realCount; ++k) {
        // The parameters come first in the value references and start at their defaults; the reals
        // after them start at zero.
        const double expected = k < model::parameterCount ? model::parameterDefaults[k] : 0.0;
        EXPECT_EQ(reals[k], bitsOf(expected)) << "value reference " << k;
    }
    // Literal values, so a mistake in the defaults table is noticed; the loop above would only
    // compare the table with itself.
    EXPECT_EQ(reals[9], bitsOf(2365000.0));
    EXPECT_EQ(reals[10], bitsOf(1.4));
    EXPECT_EQ(reals[11], bitsOf(2351795416.6667));
    EXPECT_EQ(reals[23], bitsOf(500.0));
    EXPECT_EQ(reals[26], bitsOf(8000.0));
    for (double t : r->temporaries) EXPECT_EQ(bitsOf(t), 0u);
    for (double w : r->workspace) EXPECT_EQ(bitsOf(w), 0u);
}

// A master whose allocator hands out dirty memory still gets a clean instance.
void* dirtyAllocate(std::size_t nobj, std::size_t size) {
    void* block = std::malloc(nobj * size);
    // A non-zero pattern, so any field the library forgets to clear shows up as non-zero bits. The
    // product is the full block, as the allocator gets a count and an element size.
    if (block != nullptr) std::memset(block, 0xAB, nobj * size);
    return block;
}

TEST_F(InstantiateTest, DirtyAllocatorStillGivesAZeroedInstance) {
    fmiCallbackFunctions cb = testmaster::recordingCallbacks();
    // Both memory callbacks are replaced together, because blocks from malloc must go back through
    // free and not through the recording allocator.
    cb.allocateMemory = dirtyAllocate;
    cb.freeMemory = std::free;
    fmiComponent c = instantiate("dirty", testmaster::modelGuid(), "file:///C:/res", cb);
    ASSERT_NE(c, nullptr);
    const SlaveInstance* r = record(c);
    // On dirty memory a string ends correctly only if its terminator was written explicitly, so
    // these two lines check that as well.
    EXPECT_STREQ(r->instanceName, "dirty");
    EXPECT_STREQ(r->resourceLocation, "C:\\res\\");
    EXPECT_FALSE(r->stopTimeDefined || r->stopRequested || r->parametersChanged);
    const auto reals = allReals(c);
    // Starts after the parameters, which hold defaults rather than zeros.
    for (int k = model::parameterCount; k < model::realCount; ++k) {
        EXPECT_EQ(reals[k], 0u) << "value reference " << k;
    }
    for (double t : r->temporaries) EXPECT_EQ(bitsOf(t), 0u);
    for (double w : r->workspace) EXPECT_EQ(bitsOf(w), 0u);
    f.freeSlaveInstance(c);
}

// Value reference v is real v of one run; the blocks and views lie on it.
TEST_F(InstantiateTest, BlocksAndViewsLieOnTheValueReferences) {
    fmiComponent c = create();
    const SlaveInstance* r = record(c);
    // The bases cut the reals into consecutive blocks: parameters 0 to 26, initial values 27 to
    // 41, variables 42 to 275, states 276 to 290 and rates from 291. Initial values and states
    // both span 15 entries.
    EXPECT_EQ(r->parameterBase, &r->reals[0]);
    EXPECT_EQ(r->initialValueBase, &r->reals[27]);
    EXPECT_EQ(r->variableBase, &r->reals[42]);
    EXPECT_EQ(r->stateBase, &r->reals[276]);
    EXPECT_EQ(r->rateBase, &r->reals[291]);

    set(c, model::vr::waveState, 1.5);
    set(c, model::vr::positionRate + 2, -2.5);
    set(c, model::vr::initialPose + 2, 0.75);
    // The values went in through setReal by value reference and are read here through the record's
    // pointers, so both must name the same storage. For example, rateBase[14] is real 291 + 14 =
    // 305, the third entry of positionRate.
    EXPECT_EQ(r->stateBase[0], 1.5);
    EXPECT_EQ(r->rateBase[14], -2.5);
    EXPECT_EQ(r->views[model::view::initialPose].data[2], 0.75);
    EXPECT_EQ(r->views[model::view::positionRate].data[2], -2.5);
    EXPECT_EQ(&r->views[model::view::rotation].data[1], &r->reals[244]);
    // Matrices are stored row by row: row 3, column 0 of a view 6 wide is element 18, and 48 + 18
    // = 66. Likewise row 4, column 1 of gainK1, 3 wide, is element 13, and 174 + 13 = 187.
    EXPECT_EQ(&r->views[model::view::waveSystem].data[3 * 6 + 0], &r->reals[66]);
    EXPECT_EQ(&r->views[model::view::gainK1].data[4 * 3 + 1], &r->reals[187]);

    // Start and shape of selected views, written as literals so that a shifted offset or swapped
    // dimensions fail here. The views in the reals use value reference numbers; those in the
    // temporaries count from that array's own start.
    const struct {
        int view;
        const double* first;
        int rows, columns;
    } spot[] = {
        {model::view::waveDrive, &r->reals[42], 6, 1},
        {model::view::waveSystem, &r->reals[48], 6, 6},
        {model::view::waveOutput, &r->reals[105], 3, 6},
        {model::view::initialPose, &r->reals[6], 3, 1},
        {model::view::massMatrix, &r->reals[138], 3, 3},
        {model::view::gainK1, &r->reals[174], 6, 3},
        {model::view::positionOutput, &r->reals[273], 3, 1},
        {model::view::waveStateRate, &r->reals[291], 6, 1},
        {model::view::waveState, &r->reals[276], 6, 1},
        {model::view::waveStateInitial, &r->reals[27], 6, 1},
        {model::view::positionInitial, &r->reals[39], 3, 1},
        {model::view::identityA, &r->temporaries[0], 3, 3},
        {model::view::velocityGainDiag, &r->temporaries[63], 3, 3},
        {model::view::linearDamping, &r->temporaries[81], 3, 1},
        {model::view::forceWithBias, &r->temporaries[105], 3, 1},
    };
    for (const auto& s : spot) {
        SCOPED_TRACE(s.view);
        EXPECT_EQ(r->views[s.view].data, s.first);
        EXPECT_EQ(r->views[s.view].rows, s.rows);
        EXPECT_EQ(r->views[s.view].columns, s.columns);
    }
    // Every view lies inside the record's reals or temporaries.
    for (int v = 0; v < model::viewCount; ++v) {
        const MatrixView& view = r->views[v];
        // One past the last element, so a view that ends exactly at the end of its array still
        // passes.
        const double* end = view.data + view.rows * view.columns;
        const bool inReals = view.data >= r->reals && end <= r->reals + model::realCount;
        const bool inTemporaries =
            view.data >= r->temporaries && end <= r->temporaries + model::temporaryCount;
        // Views 0 to 46 lie on the reals and can be reached by value reference; those from 47 on
        // lie in the temporaries. Adding or moving a view across this border means changing the
        // 47.
        EXPECT_TRUE(v < 47 ? inReals : inTemporaries) << "view " << v;
    }
}

}  // namespace
}  // namespace fmi1test
