// What each bad input gets: every row of the table in docs/testing.md is
// performed on the loaded library, its result and logged message compared
// with the table's, and what the row says comes afterwards is checked. An
// instance that must stay "unchanged and usable" is compared, bit for bit,
// with a twin that never saw the bad call, before and after both take one
// more step.
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "fmi1_fixture.h"
#include "tests/support/bad_input_rows.h"

namespace fmi1test {
namespace {

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();
using badinput::none;
using badinput::Row;

// The wording matches the page's cells, backticks included, so a result can be compared as plain
// text. The status itself is the index: the names stand in the order of the FMI 1.0 enumeration,
// from fmiOK = 0 to fmiPending = 5.
std::string statusText(fmiStatus s) {
    static const char* const names[] = {"`fmiOK`",    "`fmiWarning`", "`fmiDiscard`",
                                        "`fmiError`", "`fmiFatal`",   "`fmiPending`"};
    // The range test comes before the lookup because a library can return any integer as a status;
    // a 6 would read past the array.
    return (s >= fmiOK && s <= fmiPending) ? names[s] : "unknown status";
}

// Several variants of one row must agree; the first disagreement shows.
std::string agreed(const std::vector<std::string>& seen) {
    // Each entry is held against the first one, so a single odd variant is reported with the value
    // it should have shared. An empty list gives "no variant" instead of touching front().
    for (const std::string& s : seen) {
        if (s != seen.front()) return "variants disagree: " + seen.front() + " / " + s;
    }
    return seen.empty() ? "no variant" : seen.front();
}

// Holds what the cases share: a pair of instances with one history, the checks for "still usable",
// and the reading of the recorded log. The cases are members so that their lambdas can reach the
// fixture's library and its recorded instances.
class BadInputTest : public SlaveTest {
protected:
    // Two instances with the same past: initialised with a stop time of 10 s,
    // fed inputs and stepped to 0.3 s.
    std::pair<fmiComponent, fmiComponent> twins() {
        // Name and location are the same for both, so a later difference can come only from the
        // calls a case makes on one of them.
        fmiComponent a = create("ship", "file:///C:/res");
        fmiComponent b = create("ship", "file:///C:/res");
        for (fmiComponent c : {a, b}) {
            EXPECT_EQ(f.initializeSlave(c, 0.0, fmiTrue, 10.0), fmiOK);
            double x[6];
            inputsFor(1, 3, x);
            EXPECT_EQ(f.setReal(c, inputRefs, 6, x), fmiOK);
            EXPECT_EQ(f.doStep(c, 0.0, 0.3, fmiTrue), fmiOK);
        }
        return {a, b};
    }

    // The same bits, clock, stop time and flags as the twin, and the same bits
    // again after a step.
    void expectUnchangedAndUsable(fmiComponent c, fmiComponent twin) {
        // Reals and times are compared as bits because a NaN never equals itself as a double,
        // while 0.0 and -0.0 would pass as equal. infinite-end needs this: it initialises both
        // instances with a NaN stop time.
        EXPECT_EQ(allReals(c), allReals(twin));
        EXPECT_EQ(bitsOf(record(c)->time), bitsOf(record(twin)->time));
        EXPECT_EQ(bitsOf(record(c)->stopTime), bitsOf(record(twin)->stopTime));
        EXPECT_EQ(record(c)->stopTimeDefined, record(twin)->stopTimeDefined);
        EXPECT_EQ(record(c)->parametersChanged, record(twin)->parametersChanged);
        // The point is read once, before either instance moves, so both take the identical step.
        // For fresh twins that is 0.3 to 0.5, well short of their stop time of 10. Both end up
        // advanced alike, so a case may call this again with the same pair.
        const double t = record(twin)->time;
        EXPECT_EQ(f.doStep(c, t, 0.2, fmiTrue), fmiOK);
        EXPECT_EQ(f.doStep(twin, t, 0.2, fmiTrue), fmiOK);
        EXPECT_EQ(allReals(c), allReals(twin));
    }

    // A fresh instance works through a short run.
    void expectWorking(fmiComponent c) {
        // Initialising first makes the check independent of the instance's past; clock-too-far
        // relies on this when it passes an instance whose clock stood at -1e300.
        EXPECT_EQ(f.initializeSlave(c, 0.0, fmiTrue, 1.0), fmiOK);
        EXPECT_EQ(f.doStep(c, 0.0, 1.0, fmiTrue), fmiOK);
        EXPECT_EQ(bitsOf(record(c)->time), bitsOf(1.0));
    }

    // Logged text as the table writes it: in backticks, our GUID and the
    // given one by name.
    static std::string loggedText(const std::string& given) {
        // Reads what has been recorded since the last reset, so a case must call this after its
        // last library call. Any departure from exactly one fmiError message of category "error"
        // becomes a text of its own, which then shows up in the comparison.
        const auto logs = testmaster::logRecords();
        if (logs.empty()) return none;
        if (logs.size() > 1) return "more than one message";
        if (logs[0].status != fmiError || logs[0].category != "error") return "not an error";
        std::string text = logs[0].message;
        const std::string guid = testmaster::modelGuid();
        // The search runs from the end because the message names the expected GUID last. In the
        // variant guid + "x" the given string contains the model's GUID as well, and a search from
        // the front would cut into the given one.
        const auto at = text.rfind(guid);
        if (at != std::string::npos) text.replace(at, guid.size(), "<model GUID>");
        // Searching for an empty string succeeds at position 0, and the replacement would then put
        // "<given>" in front of the message.
        if (!given.empty()) {
            const auto g = text.find(given);
            if (g != std::string::npos) text.replace(g, given.size(), "<given>");
        }
        return "`" + text + "`";
    }

    // Instantiates with the recording callbacks, altered as asked.
    Row instantiateRow(const char* name, const char* guid, const char* location,
                       const std::function<void(fmiCallbackFunctions&)>& alter,
                       const std::string& given = "") {
        // Clearing the records here ties the log to this one instantiation. The count of live
        // blocks is taken before the call, so a refused instantiation can be shown to have
        // returned whatever it had allocated.
        testmaster::resetRecords();
        const std::size_t live = testmaster::liveBlocks();
        fmiCallbackFunctions cb = testmaster::recordingCallbacks();
        // Runs last before the call: it may replace a callback in cb or, as the refused-* cases
        // do, leave cb alone and arm a failing allocation.
        alter(cb);
        // The final fmiFalse turns logging off, yet wrong-guid expects a message from this same
        // call: errors of instantiation are reported regardless of that flag.
        fmiComponent c = f.instantiateSlave(name, guid, location, "", 0.0, fmiFalse, fmiFalse, cb,
                                            fmiFalse);
        // The row is fixed before the instance is put to work, so anything logged by the short run
        // below does not enter the table's cell.
        Row row{c == nullptr ? "null" : "an instance", loggedText(given)};
        if (c == nullptr) {
            EXPECT_EQ(testmaster::liveBlocks(), live) << "nothing left allocated";
        } else {
            testmaster::failAllocation(0);
            expectWorking(c);
            // An instance made without a freeMemory callback is not handed to freeSlaveInstance.
            if (cb.freeMemory != nullptr) f.freeSlaveInstance(c);
        }
        return row;
    }

    std::map<std::string, std::function<Row()>> cases();
};

// Maps each row's id to the function that performs it. Building the map calls nothing in the
// library; a row runs when its function is called. The lambdas copy guid and keep, which are gone
// once this method returns, and hold the fixture by pointer, so they must be called while the test
// object lives.
std::map<std::string, std::function<Row()>> BadInputTest::cases() {
    const auto keep = [](fmiCallbackFunctions&) {};
    const std::string guid = testmaster::modelGuid();
    std::map<std::string, std::function<Row()>> c;

    c["null-instance"] = [=] {
        const fmiValueReference vr[1] = {model::vr::measuredPosition};
        double x[1] = {1.0};
        fmiInteger n[1] = {1};
        fmiBoolean b[1] = {fmiTrue};
        // The arrays are valid, which leaves the null instance as the one thing wrong. The step of
        // length 0.0 is listed because on a real instance it does nothing and answers fmiOK; here
        // it has to agree with the others, so the instance is checked first. Braced lists are
        // evaluated from left to right, so the log is read after the calls.
        return Row{agreed({statusText(f.initializeSlave(nullptr, 0.0, fmiTrue, 1.0)),
                           statusText(f.resetSlave(nullptr)),
                           statusText(f.doStep(nullptr, 0.0, 0.1, fmiTrue)),
                           statusText(f.doStep(nullptr, 0.0, 0.0, fmiTrue)),
                           statusText(f.terminateSlave(nullptr)),
                           statusText(f.getReal(nullptr, vr, 1, x)),
                           statusText(f.getInteger(nullptr, vr, 1, n)),
                           statusText(f.getBoolean(nullptr, vr, 1, b)),
                           statusText(f.setReal(nullptr, vr, 1, x)),
                           statusText(f.setInteger(nullptr, vr, 1, n)),
                           statusText(f.setBoolean(nullptr, vr, 1, b)),
                           statusText(f.getString(nullptr, vr, 0, nullptr)),
                           statusText(f.setString(nullptr, vr, 0, nullptr))}),
                   loggedText("")};
    };
    c["null-instance-free"] = [=] {
        f.freeSlaveInstance(nullptr);
        // Freeing null must neither allocate nor release through the callbacks.
        EXPECT_TRUE(testmaster::memoryEvents().empty());
        return Row{none, loggedText("")};
    };
    c["reference-too-high"] = [=] {
        auto [s, twin] = twins();
        std::vector<std::string> seen;
        // 306 is the lowest reference expected to be refused, and 0xFFFFFFFF the largest that 32
        // bits hold, where an index computed with an addition would wrap round.
        for (fmiValueReference bad : {306u, 307u, 1000u, 0xFFFFFFFFu}) {
            // the good ones are refused too
            const fmiValueReference vr[3] = {model::vr::measuredPosition, bad, model::vr::mass};
            // The bad reference sits in the middle, so a getter that copied as it went would
            // already have overwritten element 0. The negative values, and 7 for a boolean, which
            // is neither fmiTrue nor fmiFalse, make such a write visible.
            double x[3] = {-1.0, -2.0, -3.0};
            fmiInteger n[3] = {-1, -2, -3};
            fmiBoolean b[3] = {7, 7, 7};
            const double written[3] = {5.0, 5.0, 5.0};
            seen.push_back(statusText(f.getReal(s, vr, 3, x)));
            seen.push_back(statusText(f.getInteger(s, vr, 3, n)));
            seen.push_back(statusText(f.getBoolean(s, vr, 3, b)));
            seen.push_back(statusText(f.setReal(s, vr, 3, written)));
            seen.push_back(statusText(f.setInteger(s, vr, 3, n)));
            seen.push_back(statusText(f.setBoolean(s, vr, 3, b)));
            EXPECT_EQ(x[0], -1.0);
            EXPECT_EQ(n[0], -1);
            EXPECT_EQ(b[0], 7);
        }
        // Writing mass would mark the parameters as changed, so a clear mark shows that the
        // setters did not reach the good reference behind the bad one either.
        EXPECT_FALSE(record(s)->parametersChanged);
        expectUnchangedAndUsable(s, twin);
        return Row{agreed(seen), loggedText("")};
    };
    c["null-array"] = [=] {
        auto [s, twin] = twins();
        const fmiValueReference vr[1] = {model::vr::mass};
        double x[1] = {-1.0};
        fmiInteger n[1] = {-1};
        fmiBoolean b[1] = {7};
        // One array is null at a time, with a count of 1 and the other array valid, so both
        // pointers are shown to be checked separately.
        const std::vector<std::string> seen = {
            statusText(f.getReal(s, nullptr, 1, x)),     statusText(f.getReal(s, vr, 1, nullptr)),
            statusText(f.getInteger(s, nullptr, 1, n)),  statusText(f.getInteger(s, vr, 1, nullptr)),
            statusText(f.getBoolean(s, nullptr, 1, b)),  statusText(f.getBoolean(s, vr, 1, nullptr)),
            statusText(f.setReal(s, nullptr, 1, x)),     statusText(f.setReal(s, vr, 1, nullptr)),
            statusText(f.setInteger(s, nullptr, 1, n)),  statusText(f.setInteger(s, vr, 1, nullptr)),
            statusText(f.setBoolean(s, nullptr, 1, b)),  statusText(f.setBoolean(s, vr, 1, nullptr)),
        };
        EXPECT_FALSE(record(s)->parametersChanged);
        expectUnchangedAndUsable(s, twin);
        return Row{agreed(seen), loggedText("")};
    };
    c["wrong-guid"] = [=] {
        std::string upper = guid;
        // Shifts the letters a to f and leaves digits, dashes and braces alone, so the result is
        // the same GUID in value and differs in case only.
        for (char& ch : upper) {
            if (ch >= 'a' && ch <= 'f') ch = static_cast<char>(ch - 'a' + 'A');
        }
        std::vector<std::string> seen;
        // The nine-character prefix and the extra "x" catch a comparison that stops at the shorter
        // string, and the upper-case form one that ignores case. "%s%n%s" has to come back in the
        // message character for character, which it can only do if it is passed as an argument and
        // not as the format.
        for (const std::string& wrong :
             {std::string("{00000000-0000-0000-0000-000000000000}"), guid.substr(0, 9),
              std::string(), upper, guid + "x", std::string("%s%n%s")}) {
            // The empty GUID is given the name "\x01", which does not occur in the message, so the
            // text keeps its gap.
            const Row row = instantiateRow("ship", wrong.c_str(), "file:///C:/res", keep,
                                           wrong.empty() ? "\x01" : wrong);
            seen.push_back(row.result + " " + row.logged);
        }
        // An empty given string leaves nothing to name in the message.
        const std::string empty = "null `Wrong GUID . Expected <model GUID>.`";
        EXPECT_EQ(seen[2], empty);
        // The empty variant has been checked on its own just above; overwriting it with the first
        // result lets the remaining ones be compared by agreed().
        seen[2] = seen[0];
        const std::string all = agreed(seen);
        // Undoes the joining done in the loop. "null" contains no space, so the first space is the
        // one between result and message.
        const auto space = all.find(' ');
        return Row{all.substr(0, space), all.substr(space + 1)};
    };
    c["null-guid"] = [=] { return instantiateRow("ship", nullptr, "file:///C:/res", keep); };
    c["no-name"] = [=] {
        const Row a = instantiateRow(nullptr, guid.c_str(), "file:///C:/res", keep);
        EXPECT_EQ(testmaster::logRecords().at(0).instanceName, "?");
        // Here the GUID is wrong too. As both messages must agree, the missing name has to be
        // reported before the GUID is looked at. The records were reset by this second call, so
        // at(0) is its own message.
        const Row b = instantiateRow("", "{wrong}", "file:///C:/res", keep);
        EXPECT_EQ(testmaster::logRecords().at(0).instanceName, "?");
        return Row{agreed({a.result, b.result}), agreed({a.logged, b.logged})};
    };
    c["null-logger"] = [=] {
        // With no logger nothing can be recorded, so the logged cell is empty whatever the library
        // does; the case shows whether an instance comes back and works.
        return instantiateRow("ship", guid.c_str(), "file:///C:/res",
                              [](fmiCallbackFunctions& cb) { cb.logger = nullptr; });
    };
    c["null-memory-callback"] = [=] {
        const Row a = instantiateRow("ship", guid.c_str(), "file:///C:/res",
                                     [](fmiCallbackFunctions& cb) { cb.allocateMemory = nullptr; });
        const Row b = instantiateRow("ship", guid.c_str(), "file:///C:/res",
                                     [](fmiCallbackFunctions& cb) { cb.freeMemory = nullptr; });
        // Either callback missing on its own must lead to the same result and the same message.
        return Row{agreed({a.result, b.result}), agreed({a.logged, b.logged})};
    };
    c["null-step-finished"] = [=] {
        return instantiateRow("ship", guid.c_str(), "file:///C:/res",
                              [](fmiCallbackFunctions& cb) { cb.stepFinished = nullptr; });
    };
    // The order matters: index k arms failAllocation(k + 1), so refused-record uses 1,
    // refused-name 2 and refused-resource-path 3. If the library allocated in another order, the
    // rows would be paired with the wrong refusal. For the later ones, instantiateRow also shows
    // that the blocks obtained earlier were given back.
    const char* const refusals[3] = {"refused-record", "refused-name", "refused-resource-path"};
    for (int k = 0; k < 3; ++k) {
        c[refusals[k]] = [=] {
            return instantiateRow("ship", guid.c_str(), "file:///C:/res",
                                  [k](fmiCallbackFunctions&) { testmaster::failAllocation(k + 1); });
        };
    }
    c["start-not-finite"] = [=] {
        auto [s, twin] = twins();
        // The stop arguments differ from the twins' 10 s (20, undefined, 1), so a refusal that had
        // already stored part of its input would be seen in the comparison with the twin.
        const std::string seen = agreed({statusText(f.initializeSlave(s, nan, fmiTrue, 20.0)),
                                         statusText(f.initializeSlave(s, inf, fmiFalse, 0.0)),
                                         statusText(f.initializeSlave(s, -inf, fmiTrue, 1.0))});
        expectUnchangedAndUsable(s, twin);
        return Row{seen, loggedText("")};
    };
    c["stop-nan"] = [=] {
        fmiComponent s = create();
        const std::string seen = statusText(f.initializeSlave(s, 0.0, fmiTrue, nan));
        // Sub-steps of 0.01 bring the clock to 0.01, 0.02 and 0.03; the second falls short of
        // 0.025 and the third is not shortened to meet it. The next call therefore starts from
        // 0.03.
        EXPECT_EQ(f.doStep(s, 0.0, 0.025, fmiTrue), fmiOK);
        EXPECT_EQ(bitsOf(record(s)->time), bitsOf(0.03));  // full sub-steps: no stop time limits them
        EXPECT_EQ(f.doStep(s, 0.03, 1000.0, fmiTrue), fmiOK);
        return Row{seen, loggedText("")};
    };
    c["empty-step"] = [=] {
        auto [s, twin] = twins();
        const double t = record(s)->time;
        // With the clock at 0.3, t - 0.2 + 0.1 ends behind it and t - 0.1 + 0.1 exactly on it,
        // while -inf + inf is NaN. None of the calls may move the clock, which is why one t serves
        // for the whole list.
        const std::string seen = agreed({statusText(f.doStep(s, t, 0.0, fmiTrue)),
                                         statusText(f.doStep(s, t, -0.0, fmiTrue)),
                                         statusText(f.doStep(s, t, nan, fmiTrue)),
                                         statusText(f.doStep(s, t, -0.1, fmiTrue)),
                                         statusText(f.doStep(s, t, -inf, fmiTrue)),
                                         statusText(f.doStep(s, nan, 0.1, fmiTrue)),
                                         statusText(f.doStep(s, t - 0.2, 0.1, fmiTrue)),
                                         statusText(f.doStep(s, t - 0.1, 0.1, fmiTrue)),
                                         statusText(f.doStep(s, -inf, inf, fmiTrue))});
        expectUnchangedAndUsable(s, twin);
        return Row{seen, loggedText("")};
    };
    c["infinite-end"] = [=] {
        auto [s, twin] = twins();
        std::vector<std::string> seen;
        for (double stop : {nan, inf}) {  // stop times that limit nothing
            // Both instances start again in each round because the check at the end of the round
            // steps both by 0.2; without this the second round would not begin at 0.
            EXPECT_EQ(f.initializeSlave(s, 0.0, fmiTrue, stop), fmiOK);
            EXPECT_EQ(f.initializeSlave(twin, 0.0, fmiTrue, stop), fmiOK);
            seen.push_back(statusText(f.doStep(s, 0.0, inf, fmiTrue)));
            // A finite step from an infinite point has an infinite end as well, so it belongs to
            // the same row.
            seen.push_back(statusText(f.doStep(s, inf, 1.0, fmiTrue)));
            expectUnchangedAndUsable(s, twin);
        }
        EXPECT_EQ(f.initializeSlave(s, 0.0, fmiFalse, 0.0), fmiOK);
        EXPECT_EQ(f.initializeSlave(twin, 0.0, fmiFalse, 0.0), fmiOK);
        seen.push_back(statusText(f.doStep(s, 0.0, inf, fmiTrue)));
        expectUnchangedAndUsable(s, twin);
        return Row{agreed(seen), loggedText("")};
    };
    c["end-within-tolerance"] = [=] {
        std::vector<std::string> seen;
        // The second run goes from -22 to -2, so the tolerance is also tried with a negative stop
        // time, where its size comes from the absolute value: 2e-9 for -2, against 2e-8 for 20.
        for (const auto& [stop, h] : {std::pair<double, double>{20.0, 0.1}, {-2.0, 0.1}}) {
            fmiComponent s = create();
            EXPECT_EQ(f.initializeSlave(s, stop - 200 * h, fmiTrue, stop), fmiOK);
            double t = stop - 200 * h;
            for (int k = 0; k < 199; ++k) {
                EXPECT_EQ(f.doStep(s, t, h, fmiTrue), fmiOK);
                t += h;
            }
            seen.push_back(statusText(f.doStep(s, t, h, fmiTrue)));
            // These two lines guard the premise: the added-up end must really lie above the stop
            // time yet within the tolerance, otherwise the last step would have shown nothing. t
            // still holds the start of that step.
            EXPECT_GT(t + h, stop);
            EXPECT_LE(t + h - stop, 1e-9 * std::fmax(1.0, std::fabs(stop)));
            EXPECT_EQ(bitsOf(record(s)->time), bitsOf(stop));
            EXPECT_EQ(f.doStep(s, stop, h, fmiTrue), fmiError);  // the run is over
        }
        return Row{agreed(seen), loggedText("")};
    };
    c["end-past-stop"] = [=] {
        fmiComponent s = create();
        EXPECT_EQ(f.initializeSlave(s, 0.0, fmiTrue, 0.3), fmiOK);
        const std::string first = statusText(f.doStep(s, 0.0, 0.5, fmiTrue));
        EXPECT_EQ(bitsOf(record(s)->time), bitsOf(0.3));
        const std::string again = statusText(f.doStep(s, 0.3, 0.1, fmiTrue));
        // The tolerance for a stop time of 0.3 is 1e-9 * max(1, 0.3) = 1e-9, so an end 2e-9 beyond
        // it already counts as past the stop.
        const std::string barely = statusText(f.doStep(s, 0.0, 0.3 + 2e-9, fmiTrue));
        EXPECT_EQ(f.doStep(s, 0.0, 0.3, fmiTrue), fmiOK);  // ends at the stop time
        // The reset drops the stop time, so a step to 0.5, which failed above, now succeeds; a new
        // initialisation then sets a stop time that holds in its turn.
        EXPECT_EQ(f.resetSlave(s), fmiOK);
        EXPECT_EQ(f.doStep(s, 0.0, 0.5, fmiTrue), fmiOK);
        EXPECT_EQ(f.initializeSlave(s, 0.0, fmiTrue, 1.0), fmiOK);
        EXPECT_EQ(f.doStep(s, 0.0, 1.0, fmiTrue), fmiOK);
        return Row{agreed({first, again, barely}), loggedText("")};
    };
    c["clock-too-far"] = [=] {
        fmiComponent s = create();
        std::vector<std::string> seen;
        // From 2^47 upwards doubles lie 2^-5 = 0.03125 apart, so adding 0.01, less than half of
        // that, rounds back to the same value. The negative limit is 2^48 because the clock moves
        // towards zero there: just above -2^47 the spacing is 2^-6, and 0.01 would still move it.
        for (double far : {std::ldexp(1.0, 47), 1.0e300, -std::ldexp(1.0, 48), -1.0e300}) {
            EXPECT_EQ(f.initializeSlave(s, far, fmiFalse, 0.0), fmiOK);
            const auto before = allReals(s);
            // A step long enough to move the end; the clock then cannot follow.
            seen.push_back(statusText(f.doStep(s, far, std::fabs(far) * 1.0e-15, fmiTrue)));
            EXPECT_EQ(allReals(s), before);
            EXPECT_EQ(bitsOf(record(s)->time), bitsOf(far));
        }
        expectWorking(s);
        return Row{agreed(seen), loggedText("")};
    };
    c["non-finite-values"] = [=] {
        auto [s, twin] = twins();
        const fmiValueReference vr[3] = {
            model::vr::controlForce, model::vr::measuredPosition + 1, model::vr::mass};
        const double bad[3] = {nan, inf, -inf};
        // Non-finite values are accepted when written; what the row describes is how the
        // initialisation and the step after it answer.
        EXPECT_EQ(f.setReal(s, vr, 3, bad), fmiOK);
        std::vector<std::string> seen = {statusText(f.initializeSlave(s, 0.0, fmiTrue, 10.0)),
                                         statusText(f.doStep(s, 0.0, 0.5, fmiTrue))};
        EXPECT_TRUE(std::isnan(get(s, model::vr::positionOutput)));
        // Finite values again and a reset: the twin's run, from the start.
        const fmiValueReference all[3] = {
            model::vr::controlForce, model::vr::measuredPosition + 1, model::vr::mass};
        double good[3];
        // The finite values come from the twin, whose inputs and mass were never touched.
        // Initialising both then restarts the states, and equality in all reals shows that no NaN
        // survived in one of them.
        EXPECT_EQ(f.getReal(twin, all, 3, good), fmiOK);
        EXPECT_EQ(f.setReal(s, all, 3, good), fmiOK);
        for (fmiComponent x : {s, twin}) {
            EXPECT_EQ(f.initializeSlave(x, 0.0, fmiTrue, 10.0), fmiOK);
            EXPECT_EQ(f.doStep(x, 0.0, 0.5, fmiTrue), fmiOK);
        }
        EXPECT_EQ(allReals(s), allReals(twin));
        return Row{agreed(seen), loggedText("")};
    };
    c["string-values"] = [=] {
        auto [s, twin] = twins();
        const fmiValueReference vr[2] = {model::vr::mass, 400};
        fmiString text[2] = {"mine", "mine"};
        // Reference 400, null arrays and a null instance must all give the same answer as a proper
        // reference: with a count above zero the other arguments make no difference.
        const std::string seen = agreed({statusText(f.getString(s, vr, 2, text)),
                                         statusText(f.setString(s, vr, 2, text)),
                                         statusText(f.getString(s, vr, 1, text)),
                                         statusText(f.getString(s, nullptr, 1, nullptr)),
                                         statusText(f.setString(nullptr, nullptr, 5, nullptr))});
        EXPECT_STREQ(text[0], "mine");
        EXPECT_STREQ(text[1], "mine");
        expectUnchangedAndUsable(s, twin);
        return Row{seen, loggedText("")};
    };
    c["string-none"] = [=] {
        auto [s, twin] = twins();
        const fmiValueReference vr[1] = {model::vr::mass};
        fmiString text[1] = {"mine"};
        // A count of zero asks for nothing, so null arrays have to be treated like valid ones.
        // null-instance makes the same empty request without an instance and expects the answer of
        // its other calls.
        const std::string seen = agreed({statusText(f.getString(s, vr, 0, text)),
                                         statusText(f.setString(s, vr, 0, text)),
                                         statusText(f.getString(s, nullptr, 0, nullptr)),
                                         statusText(f.setString(s, nullptr, 0, nullptr))});
        EXPECT_STREQ(text[0], "mine");
        EXPECT_FALSE(record(s)->parametersChanged);
        expectUnchangedAndUsable(s, twin);
        return Row{seen, loggedText("")};
    };
    c["unsupported-calls"] = [=] {
        auto [s, twin] = twins();
        const fmiValueReference vr[1] = {model::vr::positionOutput};
        const fmiInteger order[1] = {1};
        double value[1] = {-8.0};
        const std::string seen =
            agreed({statusText(f.cancelStep(s)),
                    statusText(f.getRealOutputDerivatives(s, vr, 1, order, value)),
                    statusText(f.setRealInputDerivatives(s, vr, 1, order, value))});
        // The -8.0 put there beforehand shows that the refused query for derivatives wrote
        // nothing.
        EXPECT_EQ(value[0], -8.0);
        expectUnchangedAndUsable(s, twin);
        return Row{seen, loggedText("")};
    };
    c["status-queries"] = [=] {
        fmiComponent s = createInitialized();
        // Each out-argument starts with a recognisable value that must survive the call, so a
        // caller cannot take an answer from it.
        fmiStatus status = fmiPending;
        fmiReal real = -3.5;
        fmiInteger integer = 42;
        fmiBoolean boolean = 9;
        const std::string seen =
            agreed({statusText(f.getStatus(s, fmiDoStepStatus, &status)),
                    statusText(f.getRealStatus(s, fmiLastSuccessfulTime, &real)),
                    statusText(f.getIntegerStatus(s, fmiPendingStatus, &integer)),
                    statusText(f.getBooleanStatus(s, fmiDoStepStatus, &boolean))});
        EXPECT_EQ(status, fmiPending);
        EXPECT_EQ(real, -3.5);
        EXPECT_EQ(integer, 42);
        EXPECT_EQ(boolean, 9);
        return Row{seen, loggedText("")};
    };
    c["string-status"] = [=] {
        // Kept apart from status-queries because the string query answers with a different status,
        // fmiDiscard instead of fmiOK.
        fmiComponent s = createInitialized();
        fmiString text = "mine";
        const std::string seen = statusText(f.getStringStatus(s, fmiPendingStatus, &text));
        EXPECT_STREQ(text, "mine");
        return Row{seen, loggedText("")};
    };
    c["out-of-order"] = [=] {
        fmiComponent s = create();
        // The calls depend on one another and run in the order written, which a braced list
        // guarantees. The two steps bring the clock to 0.2, the initialisations put it back to 0,
        // and the last step ends at 0.1; a clock that had not restarted would still show 0.2.
        std::vector<std::string> seen = {statusText(f.doStep(s, 0.0, 0.1, fmiTrue)),
                                         statusText(f.terminateSlave(s)),
                                         statusText(f.doStep(s, 0.1, 0.1, fmiTrue)),
                                         statusText(f.initializeSlave(s, 0.0, fmiFalse, 0.0)),
                                         statusText(f.initializeSlave(s, 0.0, fmiFalse, 0.0)),
                                         statusText(f.doStep(s, 0.0, 0.1, fmiTrue))};
        EXPECT_EQ(bitsOf(record(s)->time), bitsOf(0.1));
        return Row{agreed(seen), loggedText("")};
    };
    return c;
}

// The rows are taken from the page between these two markers. The parameterised tests and the
// coverage test use this one table, so they cannot work from different lists.
const badinput::Table table{QUAYSTONE_BAD_INPUT_PAGE, "<!-- bad-input table",
                            "<!-- end of bad-input table"};

// This table's cases need not read the row's logged cell.
badinput::Cases performed(std::map<std::string, std::function<Row()>> cases) {
    badinput::Cases c;
    for (const auto& [id, perform] : cases) {
        // The init-capture copies the function: a structured binding cannot be captured by name
        // before C++20, and the map it refers to is destroyed when this function returns.
        c[id] = [perform = perform](const std::string&) { return perform(); };
    }
    return c;
}

// One test per row of the table.
class BadInputRow : public BadInputTest, public ::testing::WithParamInterface<std::string> {};

// cases() is called inside the test body, so the lambdas are bound to this test's own fixture and
// its instances.
TEST_P(BadInputRow, Holds) {
    badinput::checkRow(table, GetParam(), performed(cases()));
}

// The parameters are the ids read from the page, so a row added there becomes a test without a
// change here.
INSTANTIATE_TEST_SUITE_P(Table, BadInputRow, ::testing::ValuesIn(badinput::rowIds(table)),
                         badinput::RowName());

// Needs no parameter, hence the plain fixture. It covers what the tests per row cannot see: a case
// whose row has gone from the page would otherwise never be run.
TEST_F(BadInputTest, EveryRowHasACaseAndEveryCaseARow) {
    badinput::checkCoverage(table, performed(cases()));
}

}  // namespace
}  // namespace fmi1test
