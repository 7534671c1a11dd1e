// What each bad input gets from the FMI 2.0 slave: every row of the FMI 2.0
// table in docs/testing.md is performed on the loaded library, its status and
// logged message compared with the row's (its placeholders filled with what
// each variant of the row passed), and the instance checked to be as the row
// says.
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>

#include "fmi2_fixture.h"
#include "tests/support/bad_input_rows.h"

namespace fmi2test {
namespace {

using badinput::Cases;
using badinput::Row;
using badinput::Subs;

// Performs the bad-input rows of a documentation page against the loaded FMI 2.0 slave. cases()
// maps each row's id to a function that takes the row's message template, makes the faulty calls
// in one or more variants and returns the status and message seen as a Row. Most functions collect
// these in a Seen and compare the instance with a snapshot from before the calls. Log records and
// allocation counts are shared through testmaster, so set-up that could leave records behind
// clears them before the measured call. The parametrised test at the end runs one row per test,
// and a last test compares the ids on both sides.
std::string statusText(fmi2Status s) {
    static const char* const names[] = {"`fmi2OK`",    "`fmi2Warning`", "`fmi2Discard`",
                                        "`fmi2Error`", "`fmi2Fatal`",   "`fmi2Pending`"};
    // The range check comes first because the value indexes the array, whose names stand in the
    // order of the enumeration from 0 to 5.
    return (s >= fmi2OK && s <= fmi2Pending) ? names[s] : "unknown status";
}

// Seventeen significant digits identify a double uniquely, so 0.3 becomes 0.29999999999999999.
// Rows whose message shows times in full use this; others format with %g.
std::string real(double x) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", x);
    return text;
}

// One variant of a row: its status, and its one message under
// logStatusError against the row's template.
struct Seen : badinput::Seen {
    explicit Seen(const std::string& logged)
        : badinput::Seen(logged, "logStatusError", fmi2Error) {}
    // Hides the base class's add, which takes the status as text.
    void add(fmi2Status status, const Subs& subs) { badinput::Seen::add(statusText(status), subs); }
};

class Fmi2BadInputTest : public Fmi2Test {
protected:
    Cases cases();

    // A good serialised FMU state of the instance; the records cleared.
    std::vector<fmi2Byte> goodBlob(fmi2Component i) {
        fmi2FMUstate s = nullptr;
        std::size_t n = 0;
        // EXPECT and not ASSERT, since a fatal assertion returns without a value and cannot stand
        // in a function that returns one.
        EXPECT_EQ(f.getFMUstate(i, &s), fmi2OK);
        EXPECT_EQ(f.serializedFMUstateSize(i, s, &n), fmi2OK);
        std::vector<fmi2Byte> bytes(n);
        EXPECT_EQ(f.serializeFMUstate(i, s, bytes.data(), n), fmi2OK);
        EXPECT_EQ(f.freeFMUstate(i, &s), fmi2OK);
        // Callers count messages and allocations from here on, so those of the four calls above
        // must not remain.
        testmaster::resetRecords();
        return bytes;
    }
};

// Building the map makes no call on the slave; the work happens when an entry is invoked. The
// entries capture this and the local helpers by copy, so they may be used after cases() returns
// but not after the fixture is gone.
Cases Fmi2BadInputTest::cases() {
    Cases c;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();

    c["null-instance"] =
        [=](const std::string& logged) {
            Seen seen(logged);
            const fmi2ValueReference vr[1] = {0};
            double x = 0;
            fmi2FMUstate s = nullptr;
            std::size_t n = 0;
            // All the calls in the braced list are made, in order, before the first status is
            // added.
            for (fmi2Status st :
                 {f.setDebugLogging(nullptr, fmi2True, 0, nullptr),
                  f.setupExperiment(nullptr, fmi2False, 0, 0, fmi2False, 0),
                  f.enterInitializationMode(nullptr), f.exitInitializationMode(nullptr),
                  f.terminate(nullptr), f.reset(nullptr), f.doStep(nullptr, 0, 0.1, fmi2True),
                  f.getReal(nullptr, vr, 1, &x), f.setReal(nullptr, vr, 1, &x),
                  f.getInteger(nullptr, vr, 0, nullptr), f.setString(nullptr, vr, 0, nullptr),
                  f.getFMUstate(nullptr, &s), f.setFMUstate(nullptr, s), f.freeFMUstate(nullptr, &s),
                  f.serializedFMUstateSize(nullptr, s, &n), f.serializeFMUstate(nullptr, s, nullptr, 0),
                  f.deSerializeFMUstate(nullptr, nullptr, 0, &s), f.cancelStep(nullptr),
                  f.getRealStatus(nullptr, fmi2LastSuccessfulTime, &x)}) {
                seen.add(st, {});
            }
            f.freeInstance(nullptr);
            // Without an instance there are no callbacks to allocate or free with, so no memory
            // event may appear, not even from freeInstance.
            EXPECT_TRUE(testmaster::memoryEvents().empty());
            return seen.row();
        };
    c["not-allowed"] = [=](const std::string& logged) {
        Seen seen(logged);
        struct Variant {
            State state;
            const char* call;
            // The variants' functions may capture x and b by reference because those locals
            // outlive the loop that runs them.
            std::function<fmi2Status(fmi2Component)> run;
        };
        const fmi2ValueReference out[1] = {model::vr::positionOutput};
        double x = 0;
        fmi2Boolean b = 0;
        const Variant variants[] = {
            {State::instantiated, "fmi2DoStep", [&](fmi2Component i) { return f.doStep(i, 0, 0.1, fmi2True); }},
            {State::terminated, "fmi2DoStep", [&](fmi2Component i) { return f.doStep(i, 0.3, 0.1, fmi2True); }},
            {State::stepComplete, "fmi2EnterInitializationMode", [&](fmi2Component i) { return f.enterInitializationMode(i); }},
            {State::stepComplete, "fmi2SetupExperiment",
             [&](fmi2Component i) { return f.setupExperiment(i, fmi2False, 0, 0, fmi2False, 0); }},
            {State::instantiated, "fmi2GetReal", [&](fmi2Component i) { return f.getReal(i, out, 1, &x); }},
            {State::initializationMode, "fmi2GetBooleanStatus",
             [&](fmi2Component i) { return f.getBooleanStatus(i, fmi2Terminated, &b); }},
            {State::error, "fmi2Terminate", [&](fmi2Component i) { return f.terminate(i); }},
            {State::stepComplete, "fmi2CancelStep", [&](fmi2Component i) { return f.cancelStep(i); }},
        };
        for (const Variant& v : variants) {
            fmi2Component i = createIn(v.state);
            // A refused call must leave the instance as it was, so the snapshot is taken right
            // before the call and compared right after it.
            const Held before = held(i);
            seen.add(v.run(i), {{"<call>", v.call}, {"<state>", stateName(v.state)}});
            EXPECT_TRUE(held(i) == before) << v.call;
            release(i);
        }
        return seen.row();
    };
    c["not-settable"] = [=](const std::string& logged) {
        Seen seen(logged);
        const struct {
            State state;
            fmi2ValueReference vr;
            const char* rule;
        } variants[] = {
            {State::stepComplete, model::vr::mass, "only inputs may be set"},
            {State::instantiated, model::vr::gainK3, "only parameters, start values and inputs may be set"},
            {State::initializationMode, model::vr::velocityOutput, "only parameters, start values and inputs may be set"},
            {State::stepComplete, model::vr::waveState + 5, "only inputs may be set"},
        };
        for (const auto& v : variants) {
            fmi2Component i = createIn(v.state);
            const Held before = held(i);
            // The control force is settable in these states and stands first. The unchanged
            // snapshot shows that all references are checked before a value is written.
            const fmi2ValueReference vr[2] = {model::vr::controlForce, v.vr};
            const double x[2] = {1.0, 2.0};
            seen.add(f.setReal(i, vr, 2, x),
                     {{"<name>", model::variableNames[v.vr]}, {"<vr>", std::to_string(v.vr)},
                      {"<state>", stateName(v.state)}, {"<rule>", v.rule}});
            EXPECT_TRUE(held(i) == before);
            release(i);
        }
        return seen.row();
    };
    c["reference-too-high"] = [=](const std::string& logged) {
        Seen seen(logged);
        fmi2Component i = createIn(State::stepComplete);
        const Held before = held(i);
        // 0xFFFFFFFF is the largest 32-bit reference, where a bound check that adds one would wrap
        // round to 0.
        for (fmi2ValueReference bad : {306u, 0xFFFFFFFFu}) {
            const fmi2ValueReference vr[2] = {model::vr::controlForce, bad};
            // The -1.0 is a mark: the first reference is good, yet getReal must not fill its
            // element when the second is refused.
            double x[2] = {-1.0, -1.0};
            seen.add(f.getReal(i, vr, 2, x), {{"<call>", "fmi2GetReal"}});
            seen.add(f.setReal(i, vr, 2, x), {{"<call>", "fmi2SetReal"}});
            EXPECT_EQ(x[0], -1.0);
        }
        EXPECT_TRUE(held(i) == before);
        return seen.row();
    };
    c["null-array"] = [=](const std::string& logged) {
        Seen seen(logged);
        fmi2Component i = createIn(State::stepComplete);
        const Held before = held(i);
        const fmi2ValueReference vr[1] = {model::vr::controlForce};
        double x = 0;
        // The count is 1 in each call and one array at a time is null, so the null pointer is the
        // sole reason for the refusal.
        seen.add(f.getReal(i, nullptr, 1, &x), {{"<call>", "fmi2GetReal"}});
        seen.add(f.getReal(i, vr, 1, nullptr), {{"<call>", "fmi2GetReal"}});
        seen.add(f.setReal(i, nullptr, 1, &x), {{"<call>", "fmi2SetReal"}});
        seen.add(f.setReal(i, vr, 1, nullptr), {{"<call>", "fmi2SetReal"}});
        EXPECT_TRUE(held(i) == before);
        return seen.row();
    };
    c["other-types"] = [=](const std::string& logged) {
        Seen seen(logged);
        fmi2Component i = createIn(State::stepComplete);
        const Held before = held(i);
        const fmi2ValueReference vr[1] = {model::vr::mass};
        fmi2Integer n = 5;
        // 5 is neither fmi2True nor fmi2False, so a getter that wrote either one would be noticed.
        fmi2Boolean b = 5;
        fmi2String s = "mine";
        seen.add(f.getInteger(i, vr, 1, &n), {{"<call>", "fmi2GetInteger"}});
        seen.add(f.setInteger(i, vr, 1, &n), {{"<call>", "fmi2SetInteger"}});
        seen.add(f.getBoolean(i, vr, 1, &b), {{"<call>", "fmi2GetBoolean"}});
        seen.add(f.setBoolean(i, vr, 1, &b), {{"<call>", "fmi2SetBoolean"}});
        seen.add(f.getString(i, vr, 1, &s), {{"<call>", "fmi2GetString"}});
        seen.add(f.setString(i, vr, 1, &s), {{"<call>", "fmi2SetString"}});
        EXPECT_EQ(n, 5);
        EXPECT_EQ(b, 5);
        EXPECT_STREQ(s, "mine");
        EXPECT_TRUE(held(i) == before);
        return seen.row();
    };
    c["bad-step-arguments"] =
        [=](const std::string& logged) {
            Seen seen(logged);
            fmi2Component i = createIn(State::stepComplete);
            const Held before = held(i);
            const double t = record(i)->fmu.core.time;
            // Each pair has one bad part: the first five start at the clock with a bad step size,
            // the last two have a good size and a bad point. Negative zero is listed because it
            // equals zero but prints as -0.
            const std::pair<double, double> steps[] = {{t, 0.0}, {t, -0.0}, {t, -0.1}, {t, nan},
                                                       {t, inf}, {nan, 0.1}, {-inf, 0.1}};
            for (const auto& [point, h] : steps) {
                char pt[32], hs[32];
                std::snprintf(pt, sizeof pt, "%g", point);
                std::snprintf(hs, sizeof hs, "%g", h);
                seen.add(f.doStep(i, point, h, fmi2True), {{"<t>", pt}, {"<h>", hs}});
            }
            EXPECT_TRUE(held(i) == before);
            return seen.row();
        };
    c["point-off-clock"] = [=](const std::string& logged) {
        Seen seen(logged);
        const auto off = [&](fmi2Component i, double point) {
            const Held before = held(i);
            // The clock may be read before or after the step here, as C++ leaves the order of
            // arguments open. Both give the same text because a refused step does not move the
            // clock.
            seen.add(f.doStep(i, point, 0.1, fmi2True),
                     {{"<t>", real(point)}, {"<clock>", real(record(i)->fmu.core.time)}});
            EXPECT_TRUE(held(i) == before);
        };
        fmi2Component i = createIn(State::stepComplete);  // the clock at 0.3
        const double t = record(i)->fmu.core.time;
        // At a clock of 0.3 a distance of 1.5e-9 is refused, while 0.5e-9 is accepted further
        // down. At 1e6 the same pair is 1.5e-3 and 0.5e-3, so the tolerance grows with the clock.
        for (double point : {t + 1.5e-9, t - 1.5e-9, 0.0, 0.2, 1.0e9}) off(i, point);
        fmi2Component far = create();  // the clock at 1e6: the tolerance is 1e-3
        EXPECT_EQ(f.setupExperiment(far, fmi2False, 0, 1.0e6, fmi2False, 0), fmi2OK);
        EXPECT_EQ(f.enterInitializationMode(far), fmi2OK);
        EXPECT_EQ(f.exitInitializationMode(far), fmi2OK);
        for (double point : {1.0e6 + 1.5e-3, 1.0e6 - 1.5e-3}) off(far, point);
        // Within it the step runs from the clock, as before.
        EXPECT_EQ(f.doStep(far, 1.0e6 + 0.5e-3, 0.1, fmi2True), fmi2OK);
        // The accepted steps come last because they move the clock, and they are not added to seen
        // because their status is not the row's.
        EXPECT_EQ(f.doStep(i, t + 0.5e-9, 0.1, fmi2True), fmi2OK);
        return seen.row();
    };
    c["no-progress"] = [=](const std::string& logged) {
        Seen seen(logged);
        const auto none = [&](fmi2Component i, double point, double h) {
            const Held before = held(i);
            // The end is formed as point + h in double arithmetic, so the expected text contains
            // the rounded sum, which can equal the point itself.
            seen.add(f.doStep(i, point, h, fmi2True),
                     {{"<t>", real(point)}, {"<h>", real(h)}, {"<end>", real(point + h)},
                      {"<clock>", real(record(i)->fmu.core.time)}});
            EXPECT_TRUE(held(i) == before);
        };
        // Doubles near 2^50 are 0.25 apart, so adding 0.1, less than half that distance, rounds
        // back to the start and the step would end where it began.
        const double start = std::ldexp(1.0, 50);
        fmi2Component big = create();
        EXPECT_EQ(f.setupExperiment(big, fmi2False, 0, start, fmi2False, 0), fmi2OK);
        EXPECT_EQ(f.enterInitializationMode(big), fmi2OK);
        EXPECT_EQ(f.exitInitializationMode(big), fmi2OK);
        none(big, start, 0.1);
        fmi2Component i = createIn(State::stepComplete);
        const double t = record(i)->fmu.core.time;
        none(i, t, 1e-20);                   // t + h == t
        // The point is within the tolerance, so the step is not refused for that; its end is
        // 0.4e-9 behind the clock.
        none(i, t - 0.9e-9, 0.5e-9);         // ends behind the clock
        none(i, t - 0.5e-9, 0.5e-9);         // ends on it
        return seen.row();
    };
    c["non-finite-value"] =
        [=](const std::string& logged) {
            Seen seen(logged);
            const struct {
                State state;
                fmi2ValueReference vr;
                double x;
            } variants[] = {
                {State::instantiated, model::vr::mass, nan},
                {State::instantiated, model::vr::velocityInitial + 2, -inf},
                {State::initializationMode, model::vr::waveFrequency + 1, inf},
                {State::initializationMode, model::vr::measuredPosition + 2, nan},
                {State::stepComplete, model::vr::controlForce, -inf},
                {State::stepComplete, model::vr::measuredPosition, -nan},
            };
            for (const auto& v : variants) {
                fmi2Component i = createIn(v.state);
                // Not const, unlike the snapshots in the other rows, because this refusal is meant
                // to change the phase.
                Held before = held(i);
                // The finite value listed first is not written either.
                const fmi2ValueReference vr[2] = {model::vr::controlForce + 1, v.vr};
                const double x[2] = {12345.0, v.x};
                char value[32];
                std::snprintf(value, sizeof value, "%g", v.x);
                seen.add(f.setReal(i, vr, 2, x),
                         {{"<name>", model::variableNames[v.vr]}, {"<vr>", std::to_string(v.vr)},
                          {"<x>", value}});
                EXPECT_EQ(record(i)->fmu.phase, static_cast<std::uint32_t>(State::error));
                // Taking over the new phase lets the comparison show that nothing else in the
                // snapshot changed, the 12345.0 included.
                before.phase = record(i)->fmu.phase;
                EXPECT_TRUE(held(i) == before);
                // The error state: no step; a reset leads out.
                EXPECT_EQ(f.doStep(i, record(i)->fmu.core.time, 0.1, fmi2True), fmi2Error);
                EXPECT_EQ(f.reset(i), fmi2OK);
                // The refused step above may log a message of its own. The records are cleared so
                // that the next variant finds just the one from its setReal.
                testmaster::resetRecords();
                release(i);
            }
            return seen.row();
        };
    c["end-within-tolerance"] =
        [=](const std::string& logged) {
            Seen seen(logged);
            fmi2Component i = create();
            // The stop time is 0.3, but 0.2 + 0.1 is 0.30000000000000004 in doubles. The third
            // step therefore ends past it by rounding alone, and the row says what such a step
            // gets.
            EXPECT_EQ(f.setupExperiment(i, fmi2False, 0, 0.0, fmi2True, 0.3), fmi2OK);
            EXPECT_EQ(f.enterInitializationMode(i), fmi2OK);
            EXPECT_EQ(f.exitInitializationMode(i), fmi2OK);
            EXPECT_EQ(f.doStep(i, 0.0, 0.1, fmi2True), fmi2OK);
            EXPECT_EQ(f.doStep(i, 0.1, 0.1, fmi2True), fmi2OK);
            seen.add(f.doStep(i, 0.2, 0.1, fmi2True), {});  // ends at 0.30000000000000004
            // The overshoot is not carried into the clock, which must not pass the stop time.
            EXPECT_LE(record(i)->fmu.core.time, 0.3);
            return seen.row();
        };
    c["end-past-stop"] = [=](const std::string& logged) {
        Seen seen(logged);
        fmi2Component i = createIn(State::stepComplete);  // stop time 10 s
        char stop[32];
        std::snprintf(stop, sizeof stop, "%.17g", 10.0);
        // From a clock of 0.3 this ends at about 10.000001, a microsecond past the stop time and
        // so more than rounding can explain.
        seen.add(f.doStep(i, record(i)->fmu.core.time, 9.7 + 1e-6, fmi2True), {{"<stop>", stop}});
        EXPECT_EQ(record(i)->fmu.phase, static_cast<std::uint32_t>(State::error));
        // The instance goes into the error state, yet its clock has been brought to the stop time:
        // the part of the step up to there was run.
        EXPECT_LE(std::fabs(record(i)->fmu.core.time - 10.0), 1e-12);
        return seen.row();
    };
    c["start-not-finite"] = [=](const std::string& logged) {
        Seen seen(logged);
        fmi2Component i = create();
        const Held before = held(i);
        // One instance serves all three values, because a refused set-up leaves it instantiated
        // and ready for the next attempt.
        for (double t : {nan, inf, -inf}) {
            char text[32];
            std::snprintf(text, sizeof text, "%g", t);
            seen.add(f.setupExperiment(i, fmi2False, 0, t, fmi2False, 0), {{"<t>", text}});
        }
        EXPECT_TRUE(held(i) == before);
        return seen.row();
    };
    c["stop-not-finite"] =
        [=](const std::string& logged) {
            Seen seen(logged);
            fmi2Component i = create();
            const Held before = held(i);
            for (double t : {nan, inf, -inf}) {
                char text[32];
                std::snprintf(text, sizeof text, "%g", t);
                // The start time is a good 0.0, so the refusal can come from the stop time alone.
                seen.add(f.setupExperiment(i, fmi2False, 0, 0.0, fmi2True, t), {{"<t>", text}});
            }
            EXPECT_TRUE(held(i) == before);
            // Without stopTimeDefined the stop time is not read.
            EXPECT_EQ(f.setupExperiment(i, fmi2False, 0, 0.0, fmi2False, -inf), fmi2OK);
            return seen.row();
        };
    c["unknown-category"] = [=](const std::string& logged) {
        Seen seen(logged);
        fmi2Component i = create();
        const Held before = held(i);
        // The known category stands first. The unchanged snapshot shows that it is not switched
        // off when a later name in the same call is refused.
        const fmi2String names[2] = {"logStatusError", "logEvents"};
        seen.add(f.setDebugLogging(i, fmi2False, 2, names), {{"<name>", "logEvents"}});
        // A null entry in the list is treated as an unknown name, and the message shows it as
        // (null).
        const fmi2String nullName[1] = {nullptr};
        seen.add(f.setDebugLogging(i, fmi2True, 1, nullName), {{"<name>", "(null)"}});
        EXPECT_TRUE(held(i) == before);
        return seen.row();
    };
    const auto refusedInstance = [=](const std::string& logged, fmi2Type type,
                                     std::vector<const char*> guids) {
        // Tries to instantiate once per GUID and reduces the attempts to one Row: the common
        // answer if all agree, otherwise the first that differs from the first attempt, so that
        // the deviation reaches the comparison with the table.
        std::vector<std::string> results, logs;
        for (const char* guid : guids) {
            const std::size_t live = testmaster::liveBlocks();
            const fmi2CallbackFunctions cb = testmaster::fmi2RecordingCallbacks();
            fmi2Component i = f.instantiate("ship", type, guid, "", &cb, fmi2False, fmi2False);
            results.push_back(i == nullptr ? "null" : "an instance");
            const auto records = testmaster::logRecords();
            // The GUIDs differ between attempts, so the template is filled in for each one before
            // it is compared.
            const std::string wanted =
                badinput::expand(logged, {{"<given>", guid != nullptr ? guid : "(null)"},
                                {"<model GUID>", testmaster::fmi2Guid()}});
            // Exactly one message is expected; none or several become a question mark, which
            // matches no template.
            const std::string got = records.size() == 1 ? "`" + records[0].message + "`" : "?";
            // A matching message is replaced by the unfilled template, so that attempts with
            // different GUIDs compare equal. A wrong one is kept as logged and shows up in the
            // failure.
            logs.push_back(got == wanted ? logged : got);
            // Checked before the instance is freed, so an instance that was created by mistake
            // also shows as extra live blocks.
            EXPECT_EQ(testmaster::liveBlocks(), live);
            if (i != nullptr) f.freeInstance(i);
            testmaster::resetRecords();
        }
        for (std::size_t k = 1; k < logs.size(); ++k) {
            if (logs[k] != logs[0] || results[k] != results[0]) return Row{results[k], logs[k]};
        }
        return Row{results[0], logs[0]};
    };
    c["model-exchange"] = [=](const std::string& logged) {
        return refusedInstance(logged, fmi2ModelExchange, {testmaster::fmi2Guid()});
    };
    c["unknown-fmu-type"] =
        [=](const std::string& logged) {
            std::vector<Row> rows;
            // FMI 2.0 defines the types 0 and 1; 2 is the first value past them, and -1 tests the
            // other side.
            for (int type : {2, 7, -1}) {
                const std::string n = std::to_string(type);
                // <N> is filled in beforehand because refusedInstance knows just the GUID
                // placeholders.
                const Row r = refusedInstance(badinput::expand(logged, {{"<N>", n}}),
                                              static_cast<fmi2Type>(type), {testmaster::fmi2Guid()});
                // refusedInstance hands back the template with its number on success. It is turned
                // back into the row's own text here, otherwise the rows for 2, 7 and -1 would
                // never be equal.
                rows.push_back(r.logged == badinput::expand(logged, {{"<N>", n}})
                                   ? Row{r.result, logged}
                                   : r);
            }
            for (const Row& r : rows) {
                if (r.result != rows[0].result || r.logged != rows[0].logged) return r;
            }
            return rows[0];
        };
    c["wrong-guid"] = [=](const std::string& logged) {
        return refusedInstance(logged, fmi2CoSimulation,
                               {testmaster::modelGuid(), nullptr, "{00000000-0000-0000-0000-000000000000}"});
    };
    // The FMU-state handle rows, shared with FMI 3.0 (tests/support/state_calls.h).
    using Rows = void (*)(const statecalls::Add<Fmi2StateCalls>&,
                          const statecalls::Suite<Fmi2StateCalls>&);
    // Turns a row function shared with FMI 3.0 into an entry of the map. The suite tells it how to
    // create and release an instance, and the callback passes each status to seen under the name
    // of the call that gave it.
    const auto stateRow = [=](Rows rows) {
        return [=](const std::string& logged) {
            Seen seen(logged);
            const statecalls::Suite<Fmi2StateCalls> suite{
                [=] { return createIn(State::stepComplete); }, [=](fmi2Component i) { release(i); }};
            rows([&](fmi2Status st, const char* call) { seen.add(st, {{"<call>", call}}); }, suite);
            return seen.row();
        };
    };
    c["state-freed"] =
        stateRow(statecalls::freedRow<Fmi2StateCalls>);
    c["state-foreign"] = stateRow(statecalls::foreignRow<Fmi2StateCalls>);
    c["state-null"] = stateRow(statecalls::nullRow<Fmi2StateCalls>);
    c["state-handles-exhausted"] = stateRow(statecalls::exhaustedRow<Fmi2StateCalls>);
    c["state-memory"] = [=](const std::string& logged) {
        Seen seen(logged);
        fmi2Component i = createIn(State::stepComplete);
        // The blob is made before the snapshot, the block count and the first failing allocation,
        // because making it allocates memory itself.
        const std::vector<fmi2Byte> bytes = goodBlob(i);
        const std::size_t n = bytes.size();
        const Held before = held(i);
        const std::size_t live = testmaster::liveBlocks();
        fmi2FMUstate s = nullptr;
        testmaster::failAllocation(1);
        seen.add(f.getFMUstate(i, &s), {{"<call>", "fmi2GetFMUstate"}});
        // The failure is set up anew for the second call, so that each of the two meets its own,
        // and it is cleared with 0 afterwards.
        testmaster::failAllocation(1);
        seen.add(f.deSerializeFMUstate(i, bytes.data(), n, &s), {{"<call>", "fmi2DeSerializeFMUstate"}});
        testmaster::failAllocation(0);
        EXPECT_EQ(s, nullptr);
        // A call that runs out of memory has to give back whatever it had obtained before, so the
        // number of live blocks is the same as at the start.
        EXPECT_EQ(testmaster::liveBlocks(), live);
        EXPECT_TRUE(held(i) == before);
        return seen.row();
    };
    c["buffer-too-small"] = [=](const std::string& logged) {
        Seen seen(logged);
        fmi2Component i = createIn(State::stepComplete);
        fmi2FMUstate s = nullptr;
        EXPECT_EQ(f.getFMUstate(i, &s), fmi2OK);
        std::size_t n = 0;
        EXPECT_EQ(f.serializedFMUstateSize(i, s, &n), fmi2OK);
        testmaster::resetRecords();
        // The fill shows writes: after both refusals each byte must still be x, so the size is
        // checked before the first byte is copied.
        std::vector<fmi2Byte> bytes(n, 'x');
        // One byte short is the closest size that must be refused.
        seen.add(f.serializeFMUstate(i, s, bytes.data(), n - 1), {});
        seen.add(f.serializeFMUstate(i, s, bytes.data(), 0), {});
        EXPECT_EQ(bytes, std::vector<fmi2Byte>(n, 'x'));
        EXPECT_EQ(f.freeFMUstate(i, &s), fmi2OK);
        return seen.row();
    };
    c["buffer-null"] = [=](const std::string& logged) {
        Seen seen(logged);
        fmi2Component i = createIn(State::stepComplete);
        fmi2FMUstate s = nullptr;
        std::size_t n = 0;
        EXPECT_EQ(f.getFMUstate(i, &s), fmi2OK);
        EXPECT_EQ(f.serializedFMUstateSize(i, s, &n), fmi2OK);
        testmaster::resetRecords();
        const Held before = held(i);
        seen.add(f.serializeFMUstate(i, s, nullptr, n), {});
        // This call has a null buffer and also a size that is too small; it is expected to get the
        // same answer as the null buffer with the full size.
        seen.add(f.serializeFMUstate(i, s, nullptr, 0), {});
        EXPECT_TRUE(held(i) == before);
        EXPECT_EQ(f.freeFMUstate(i, &s), fmi2OK);
        return seen.row();
    };
    // The blobs: each row one way of spoiling a good one.
    const auto blobRow = [=](const std::string& logged,
                             std::function<std::vector<std::vector<fmi2Byte>>(std::vector<fmi2Byte>)> spoil) {
        // Common part of the blob rows: spoil makes a list of damaged copies from one good blob,
        // and each must be refused with the row's message, leave the handle null and leave the
        // instance unchanged.
        Seen seen(logged);
        fmi2Component i = createIn(State::stepComplete);
        const std::vector<fmi2Byte> good = goodBlob(i);
        const Held before = held(i);
        for (const auto& bad : spoil(good)) {
            fmi2FMUstate out = nullptr;
            // An empty blob is passed as a null pointer with size 0, as data() of an empty vector
            // need not be null.
            seen.add(f.deSerializeFMUstate(i, bad.empty() ? nullptr : bad.data(), bad.size(), &out), {});
            EXPECT_EQ(out, nullptr);
            // Counted since goodBlob cleared the records: a bad blob is refused before memory for
            // a state is requested.
            EXPECT_EQ(testmaster::allocationCount(), 0u);
        }
        EXPECT_TRUE(held(i) == before);
        return seen.row();
    };
    using Blobs = std::vector<std::vector<fmi2Byte>>;
    // A changed field with the checksum made to fit again, so the field's
    // own check is the one that refuses it.
    const auto resealed = [](std::vector<fmi2Byte> b, std::size_t at, fmi2Byte v) {
        b[at] = v;
        // Bitwise CRC-32 with the reflected polynomial, starting from all ones and inverted at the
        // end. It covers everything but the last four bytes, which hold the checksum itself.
        std::uint32_t crc = 0xFFFFFFFFu;
        for (std::size_t k = 0; k + 4 < b.size(); ++k) {
            // fmi2Byte is a plain char and may be signed; without the cast a byte of 0x80 or more
            // would be sign-extended and disturb the upper 24 bits.
            crc ^= static_cast<unsigned char>(b[k]);
            for (int j = 0; j < 8; ++j) crc = (crc & 1u) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        }
        crc = ~crc;
        // Stored lowest byte first: a checksum of 0x11223344 is written as 44 33 22 11.
        for (int k = 0; k < 4; ++k) b[b.size() - 4 + k] = static_cast<fmi2Byte>(crc >> (8 * k));
        return b;
    };
    c["blob-short"] = [=](const std::string& logged) {
        return blobRow(logged, [](std::vector<fmi2Byte> g) {
            // 23 bytes is one less than the fixed 24-byte part that blob-content counts from.
            return Blobs{{}, std::vector<fmi2Byte>(g.begin(), g.begin() + 23)};
        });
    };
    c["blob-foreign"] = [=](const std::string& logged) {
        return blobRow(logged, [](std::vector<fmi2Byte> g) {
            Blobs b{g, g, std::vector<fmi2Byte>(100, 0)};
            // The checksum is not made to fit here, nor does it need to be: these blobs are
            // spoiled in the opening bytes, and the third is nothing but zeros.
            b[0][0] = 'Q';
            b[1][4] = '\n';  // a CR LF turned into LF LF
            return b;
        });
    };
    c["blob-format"] = [=](const std::string& logged) {
        // Bytes 8 and 11 are changed one at a time, each resealed so that the checksum is not what
        // refuses the blob.
        return blobRow(logged, [=](std::vector<fmi2Byte> g) { return Blobs{resealed(g, 8, 2), resealed(g, 11, 1)}; });
    };
    c["blob-length"] = [=](const std::string& logged) {
        return blobRow(logged, [](std::vector<fmi2Byte> g) {
            // One byte too few, one too many, and a blob cut off after 100 bytes, which is long
            // enough not to be a case for blob-short.
            Blobs b{std::vector<fmi2Byte>(g.begin(), g.end() - 1), g, std::vector<fmi2Byte>(g.begin(), g.begin() + 100)};
            b[1].push_back(0);
            return b;
        });
    };
    c["blob-checksum"] = [=](const std::string& logged) {
        return blobRow(logged, [](std::vector<fmi2Byte> g) {
            Blobs b;
            // The places run from near the front to the last byte, which belongs to the stored
            // checksum itself, so damage there must be noticed too.
            for (std::size_t at : {std::size_t{12}, std::size_t{30}, std::size_t{100}, g.size() / 2, g.size() - 1}) {
                b.push_back(g);
                // A single flipped bit is the smallest possible damage, and a CRC detects it
                // wherever it falls. Nothing is resealed, so the mismatch remains.
                b.back()[at] ^= 0x01;
            }
            return b;
        });
    };
    c["blob-fmi3"] = [=](const std::string& logged) {
        // Byte 12 is also altered in blob-checksum, but here the blob is resealed, so the field's
        // own check has to answer.
        return blobRow(logged, [=](std::vector<fmi2Byte> g) { return Blobs{resealed(g, 12, 3)}; });
    };
    c["blob-guid"] = [=](const std::string& logged) {
        return blobRow(logged, [=](std::vector<fmi2Byte> g) {
            // The first digit is swapped for one that surely differs from it, since writing a
            // fixed 0 could leave the GUID as it was.
            return Blobs{resealed(g, 25, g[25] == '0' ? '1' : '0'), resealed(g, 60, '}')};
        });
    };
    c["blob-content"] = [=](const std::string& logged) {
        return blobRow(logged, [=](std::vector<fmi2Byte> g) {
            // The body follows the 24 fixed bytes and a part whose length is in byte 20, so a
            // length of 38 puts it at 62. The cast keeps a length above 127 from turning negative.
            const std::size_t body = 24 + static_cast<unsigned char>(g[20]);
            // A field of 8 bytes set to the bits of x, the checksum made to fit.
            const auto withReal = [=](std::size_t at, double x) {
                std::vector<fmi2Byte> b = g;
                const std::uint64_t bits = bitsOf(x);
                // Written lowest byte first whatever the host's byte order, by shifting the bits
                // instead of copying memory.
                for (int k = 0; k < 8; ++k) b[at + k] = static_cast<fmi2Byte>(bits >> (8 * k));
                // Byte 0 is set to the value it already has; the call is made just for the new
                // checksum.
                return resealed(b, 0, b[0]);
            };
            // The checksum fits in all of these, so the refusal must come from checking the
            // values. The offsets count from the body: two four-byte fields, then doubles eight
            // bytes apart.
            return Blobs{resealed(g, body, 9),                     // phase
                         resealed(g, body + 4, 0x19),               // an unknown flag
                         withReal(body + 8, nan),                    // the clock
                         withReal(body + 8, -inf),
                         withReal(body + 16, -inf),                  // the run's stop time, defined
                         withReal(body + 16, nan),
                         withReal(body + 24, inf),                   // the experiment's start
                         withReal(body + 32, -inf)};                 // its stop time, defined
        });
    };
    c["derivatives"] = [=](const std::string& logged) {
        Seen seen(logged);
        fmi2Component i = createIn(State::stepComplete);
        const Held before = held(i);
        const fmi2ValueReference vr[1] = {model::vr::positionOutput};
        const fmi2Integer order[1] = {1};
        // A mark that none of the three calls may overwrite. The first call gets the same array as
        // its seed and as its result.
        double value[1] = {-8.0};
        seen.add(f.getDirectionalDerivative(i, vr, 1, vr, 1, value, value),
                 {{"<call>", "fmi2GetDirectionalDerivative"},
                  {"<what is not provided>", "directional derivatives are not provided"}});
        seen.add(f.getRealOutputDerivatives(i, vr, 1, order, value),
                 {{"<call>", "fmi2GetRealOutputDerivatives"},
                  {"<what is not provided>", "output derivatives are not provided"}});
        seen.add(f.setRealInputDerivatives(i, vr, 1, order, value),
                 {{"<call>", "fmi2SetRealInputDerivatives"},
                  {"<what is not provided>", "inputs are held over a step, not interpolated"}});
        EXPECT_EQ(value[0], -8.0);
        EXPECT_TRUE(held(i) == before);
        return seen.row();
    };
    return c;
}

// The two marker texts bound the table within the page, so they have to agree with the comments
// written there.
const badinput::Table table{QUAYSTONE_BAD_INPUT_PAGE, "<!-- FMI 2.0 bad-input table",
                            "<!-- end of FMI 2.0 bad-input table"};

// One test per row of the table.
class Fmi2BadInputRow : public Fmi2BadInputTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(Fmi2BadInputRow, Holds) {
    // Runs the one entry that belongs to this test's row id, on a fixture of its own, so rows do
    // not share instances.
    badinput::checkRow(table, GetParam(), cases());
}

// The ids are read from the page, so a row added there becomes a test without a change here, but
// it needs an entry in cases().
INSTANTIATE_TEST_SUITE_P(Table, Fmi2BadInputRow, ::testing::ValuesIn(badinput::rowIds(table)),
                         badinput::RowName());

// Tests are generated from the page's rows alone, so an entry whose row was renamed or removed
// would silently stop running without this check.
TEST_F(Fmi2BadInputTest, EveryRowHasACaseAndEveryCaseARow) {
    badinput::checkCoverage(table, cases());
}

}  // namespace
}  // namespace fmi2test
