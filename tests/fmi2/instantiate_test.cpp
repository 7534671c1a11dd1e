// fmi2Instantiate: what it refuses and says, the blocks it takes, the
// resource folder it keeps; and a whole run that needs no allocation after it.
#include <functional>

#include "fmi2_fixture.h"

namespace fmi2test {
namespace {

// Creates instances through the library's function table and judges them by the returned pointer,
// the recorded log and the counts of memory blocks. Refusals are stored as calls in a table and
// run later in a loop, each between two counts of live blocks. For accepted calls the tests look
// into the instance record for the resource path. The last test makes allocations fail on request
// while two instances go through full runs. The log and memory records are shared by all these
// calls, so they are cleared before a count has to be exact.
class InstantiateTest : public Fmi2Test {
protected:
    // Hands back the raw result, null included, so a test can expect a refusal. The callbacks are
    // a local copy that alter may spoil before the call; an empty alter is skipped, since calling
    // an empty std::function throws.
    fmi2Component instantiate(const char* name, fmi2Type type, const char* guid,
                              const char* location,
                              const std::function<void(fmi2CallbackFunctions&)>& alter = {}) {
        fmi2CallbackFunctions cb = testmaster::fmi2RecordingCallbacks();
        if (alter) alter(cb);
        return f.instantiate(name, type, guid, location, &cb, fmi2False, fmi2False);
    }
};

TEST_F(InstantiateTest, RefusalsGiveNullTheirMessageAndLeaveNothingAllocated) {
    // The lambdas below hold this string by reference and call c_str() only when they run, so it
    // must outlive the table.
    const std::string guid = testmaster::fmi2Guid();
    // The call is stored, not made: building the table would otherwise run every row before its
    // records are cleared and its live blocks counted.
    struct Refusal {
        const char* what;
        std::function<fmi2Component()> call;
        const char* name;  // the instance name logged
        // A std::string because some texts are joined from the GUID; a pointer into such a
        // temporary would dangle.
        std::string message;
    };
    const std::vector<Refusal> refusals = {
        {"model exchange", [&] { return instantiate("ship", fmi2ModelExchange, guid.c_str(), ""); },
         "ship", "This FMU supports co-simulation only; model exchange was requested."},
        {"an unknown type", [&] { return instantiate("ship", static_cast<fmi2Type>(7), guid.c_str(), ""); },
         "ship", "This FMU supports co-simulation only; unknown FMU type 7 was requested."},
        {"a negative type", [&] { return instantiate("ship", static_cast<fmi2Type>(-2), guid.c_str(), ""); },
         "ship", "This FMU supports co-simulation only; unknown FMU type -2 was requested."},
        {"the FMI 1.0 GUID",
         [&] { return instantiate("ship", fmi2CoSimulation, testmaster::modelGuid(), ""); }, "ship",
         std::string("Wrong GUID ") + testmaster::modelGuid() + ". Expected " + guid + "."},
        {"a prefix", [&] { return instantiate("ship", fmi2CoSimulation, guid.substr(0, 9).c_str(), ""); },
         "ship", "Wrong GUID " + guid.substr(0, 9) + ". Expected " + guid + "."},
        {"a null GUID", [&] { return instantiate("ship", fmi2CoSimulation, nullptr, ""); }, "ship",
         "Wrong GUID (null). Expected " + guid + "."},
        {"a format in the GUID", [&] { return instantiate("ship", fmi2CoSimulation, "%s%n", ""); },
         "ship", "Wrong GUID %s%n. Expected " + guid + "."},
        {"no name", [&] { return instantiate(nullptr, fmi2CoSimulation, guid.c_str(), ""); }, "?",
         "Missing instance name."},
        {"an empty name", [&] { return instantiate("", fmi2CoSimulation, guid.c_str(), ""); }, "?",
         "Missing instance name."},
        {"no allocateMemory",
         [&] {
             // Each memory callback is removed alone, with the other left in place, so a check of
             // just one of them would fail a row.
             return instantiate("ship", fmi2CoSimulation, guid.c_str(), "",
                                [](fmi2CallbackFunctions& cb) { cb.allocateMemory = nullptr; });
         },
         "ship", "Missing memory callback function."},
        {"no freeMemory",
         [&] {
             return instantiate("ship", fmi2CoSimulation, guid.c_str(), "",
                                [](fmi2CallbackFunctions& cb) { cb.freeMemory = nullptr; });
         },
         "ship", "Missing memory callback function."},
        {"the record refused",
         [&] { testmaster::failAllocation(1); return instantiate("ship", fmi2CoSimulation, guid.c_str(), ""); },
         "ship", "Out of memory while allocating model instance"},
        {"the name refused",
         [&] { testmaster::failAllocation(2); return instantiate("ship", fmi2CoSimulation, guid.c_str(), ""); },
         "ship", "fmi2Instantiate: Out of memory while allocating instance name"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.what);
        testmaster::resetRecords();
        // A baseline, compared again after the call. When the name is refused, the record has
        // already been allocated, so the counts match only if it was freed again.
        const std::size_t live = testmaster::liveBlocks();
        EXPECT_EQ(r.call(), nullptr);
        // The out-of-memory rows arm a failing allocation inside their call; 0 disarms it so that
        // it cannot reach the calls that follow.
        testmaster::failAllocation(0);
        const auto logs = testmaster::logRecords();
        // Fatal on purpose of the index: logs[0] below needs an entry to exist.
        ASSERT_EQ(logs.size(), 1u);
        EXPECT_EQ(logs[0].message, r.message);
        EXPECT_EQ(logs[0].instanceName, r.name);
        EXPECT_EQ(logs[0].category, "logStatusError");
        EXPECT_EQ(logs[0].status, static_cast<fmiStatus>(fmi2Error));
        EXPECT_EQ(logs[0].component, testmaster::fmi2Environment());
        EXPECT_EQ(testmaster::liveBlocks(), live);
    }
    // Nothing to log with: no callbacks, no logger.
    EXPECT_EQ(f.instantiate("ship", fmi2CoSimulation, guid.c_str(), "", nullptr, fmi2False, fmi2False),
              nullptr);
    // The rows above have asked for memory, so the count of 0 below holds only from this reset on.
    // It shows that a missing logger is noticed before anything is allocated.
    testmaster::resetRecords();
    EXPECT_EQ(instantiate("ship", fmi2CoSimulation, guid.c_str(), "",
                          [](fmi2CallbackFunctions& cb) { cb.logger = nullptr; }),
              nullptr);
    EXPECT_EQ(testmaster::allocationCount(), 0u);
}

// The resources folder's URI, as masters pass it, becomes its native path.
TEST_F(InstantiateTest, TheResourceLocationIsTheResourcesFolder) {
    // Each kept path ends in exactly one slash, whether the URI had it or not. Percent escapes are
    // decoded with hex digits in either case, %C3 as well as %c3, and a host other than localhost
    // stays in front as //server.
    const struct {
        const char* uri;
        const char* path;  // null: none kept
    } cases[] = {
        {"file:///tmp/fmu/resources", "/tmp/fmu/resources/"},
        {"file:///tmp/fmu/resources/", "/tmp/fmu/resources/"},
        {"file:/tmp/fmu/resources", "/tmp/fmu/resources/"},
        {"file://localhost/tmp/fmu/resources", "/tmp/fmu/resources/"},
        {"file:///tmp/a%20b/%C3%A6%c3%b8/resources", "/tmp/a b/\xC3\xA6\xC3\xB8/resources/"},
        {"file://server/share/resources", "//server/share/resources/"},
        {"http://example.org/resources", nullptr},
        {"", nullptr},
        {nullptr, nullptr},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.uri != nullptr ? k.uri : "(null)");
        fmi2Component c = instantiate("ship", fmi2CoSimulation, testmaster::fmi2Guid(), k.uri);
        // A location that yields no path is no reason to refuse: the instance must exist for every
        // row, null and http included.
        ASSERT_NE(c, nullptr);
        const char* kept = record(c)->fmu.core.resourceLocation;
        if (k.path == nullptr) {
            EXPECT_EQ(kept, nullptr);
        } else {
            EXPECT_STREQ(kept, k.path);
        }
        f.freeInstance(c);
    }
}

// Three blocks: the record, the name and the resource path (a refused path
// leaves a working instance without one); after that a whole run, resets
// included, asks for nothing.
TEST_F(InstantiateTest, AfterInstantiationARunNeedsNoAllocation) {
    testmaster::failAllocation(3);
    fmi2Component c = create();
    EXPECT_EQ(record(c)->fmu.core.resourceLocation, nullptr);
    // The refused request counts as well: three were made, though only two blocks were granted.
    EXPECT_EQ(testmaster::allocationCount(), 3u);
    fmi2Component d = create("second");
    // From here the next request for memory would be refused. The event count is taken after both
    // instances exist, so their own blocks are not in the comparison.
    testmaster::failAllocation(1);
    const auto events = testmaster::memoryEvents().size();
    // The second round starts from a reset instance, so memory asked for only on reuse would show
    // too.
    for (int run = 0; run < 2; ++run) {
        for (fmi2Component x : {c, d}) {
            EXPECT_EQ(f.setupExperiment(x, fmi2False, 0, 0.0, fmi2True, 5.0), fmi2OK);
            EXPECT_EQ(f.enterInitializationMode(x), fmi2OK);
            double y[6];
            EXPECT_EQ(f.getReal(x, outputRefs, 6, y), fmi2OK);
            EXPECT_EQ(f.exitInitializationMode(x), fmi2OK);
            // Fifty steps of 0.1 s fill the experiment up to its stop time of 5.0; the last one, k
            // = 49, starts at about 4.9.
            for (int k = 0; k < 50; ++k) {
                setInputs(x, k);
                EXPECT_EQ(f.doStep(x, 0.1 * k, 0.1, fmi2True), fmi2OK);
            }
            EXPECT_EQ(f.terminate(x), fmi2OK);
            EXPECT_EQ(f.reset(x), fmi2OK);
        }
    }
    testmaster::failAllocation(0);
    EXPECT_EQ(testmaster::memoryEvents().size(), events);
    EXPECT_STREQ(f.getVersion(), "2.0");
    EXPECT_STREQ(f.getTypesPlatform(), "default");
}

}  // namespace
}  // namespace fmi2test
