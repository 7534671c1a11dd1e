// What each bad input gets from the vessel FMU's library: every row of the
// vessel's table in docs/testing.md is performed on the loaded library
// (vessel2/QuaystoneVessel.so, through the test master's loader), its status
// and logged message compared with the row's (its placeholders filled with
// what each variant passed), and the instance checked to be as the row says.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "fmi/vessel2/vessel2_adapter.h"
#include "tests/master/fmi2_master.h"
#include "tests/support/bad_input_rows.h"
#include "tests/support/instance_fixture.h"
#include "vessel_table.h"

namespace {

using badinput::Cases;
using badinput::Subs;
using quaystone::Fmi2Phase;
using quaystone::vessel2::VesselInstance;

// The loaded library is a function-local static, so it is set up on the first call and outlives
// each fixture that holds a reference to its function table.
const testmaster::Fmi2Functions& vesselLibrary() {
    static testmaster::Fmi2Library lib;
    return fixtures::loadedOrAbort(lib, QUAYSTONE_VESSEL_LIBRARY_PATH);
}

// The array is indexed by the status value, so its order must stay that of the FMI 2 enumeration,
// from fmi2OK at 0 to fmi2Pending at 5. The backquotes are part of the text that is compared with
// the row; a value outside the range gets a plain phrase instead of an out-of-bounds read.
std::string statusText(fmi2Status s) {
    static const char* const names[] = {"`fmi2OK`",    "`fmi2Warning`", "`fmi2Discard`",
                                        "`fmi2Error`", "`fmi2Fatal`",   "`fmi2Pending`"};
    return (s >= fmi2OK && s <= fmi2Pending) ? names[s] : "unknown status";
}

// Seventeen significant digits tell any two doubles apart, which the messages about step sizes and
// clock points need: 0.15 becomes 0.14999999999999999. The longest result, such as
// -1.7976931348623157e+308, has 24 characters and fits the buffer.
std::string real(double x) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", x);
    return text;
}

// The cases here use this form for NaN and the infinities, which print as nan, inf and -inf.
std::string shortReal(double x) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", x);
    return text;
}

// Adapts the shared recorder to FMI 2. A case adds one outcome per variant, together with the
// placeholder texts of that variant, and returns row() at its end for the comparison with the
// table.
struct Seen : badinput::Seen {
    explicit Seen(const std::string& logged)
        : badinput::Seen(logged, "logStatusError", fmi2Error) {}
    // This overload hides the base's add, which takes text, so the call to the base has to be
    // qualified.
    void add(fmi2Status status, const Subs& subs) { badinput::Seen::add(statusText(status), subs); }
    // For fmi2Instantiate, which returns a handle and no status: the outcome is recorded as the
    // word for a null or a non-null handle.
    void addInstance(fmi2Component c, const Subs& subs) {
        badinput::Seen::add(c == nullptr ? "null" : "an instance", subs);
    }
};

// Everything of an instance a call may change.
struct Held {
    // The raw bytes of the whole vessel record, so that a change to any part of it shows without
    // its fields being listed here.
    std::vector<unsigned char> vessel;
    std::uint32_t phase;
    std::uint32_t logCategories;
    double startTime;
    bool stopTimeDefined;
    double stopTime;
    bool operator==(const Held& o) const {
        // The two times are compared by their bytes, not with ==, so a NaN equals the same NaN and
        // -0.0 differs from 0.0. A call that altered only such a detail is still noticed.
        return vessel == o.vessel && phase == o.phase && logCategories == o.logCategories &&
               std::memcmp(&startTime, &o.startTime, sizeof startTime) == 0 &&
               stopTimeDefined == o.stopTimeDefined &&
               std::memcmp(&stopTime, &o.stopTime, sizeof stopTime) == 0;
    }
};

// Reads the record behind the handle directly, without an FMI call, so taking a snapshot works in
// every phase and adds nothing to the log. It relies on the handle being a non-null pointer to the
// VesselInstance declared in the adapter's header. The bytes are copied, so the snapshot stays as
// it was while the instance goes on changing.
Held held(fmi2Component c) {
    const auto* r = static_cast<const VesselInstance*>(c);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&r->vessel);
    // The initialisers follow the order of the fields in Held; two neighbours of the same type, if
    // swapped, would still compile.
    return Held{std::vector<unsigned char>(bytes, bytes + sizeof r->vessel), r->phase,
                r->logCategories, r->startTime, r->stopTimeDefined, r->stopTime};
}

// The states that createIn can bring an instance into. The order matters, because stateName uses
// the value as an index.
enum class State { instantiated, initializationMode, stepComplete, terminated, error };

// These texts fill the <state> placeholder of the messages, so they must be spelled as the library
// spells them. A new state needs its name at the same position as in the enum.
const char* stateName(State s) {
    static const char* const names[] = {"instantiated", "initializationMode", "stepComplete",
                                        "terminated", "error"};
    return names[static_cast<int>(s)];
}

class VesselBadInputTest
    : public fixtures::InstanceTest<testmaster::Fmi2Functions, fmi2Component,
                                    &testmaster::Fmi2Functions::freeInstance> {
protected:
    VesselBadInputTest() : InstanceTest(vesselLibrary()) {}

    Cases cases();

    // Every argument here is valid. The cases that expect a refusal from fmi2Instantiate repeat
    // this call with one argument spoiled, so that only that one can be the reason.
    fmi2Component create(const char* name = "vessel") {
        const fmi2CallbackFunctions cb = testmaster::fmi2RecordingCallbacks();
        return f.instantiate(name, fmi2CoSimulation, vessel::guid, "", &cb, fmi2False, fmi2False);
    }

    // An instance brought into the state, after three steps where it steps;
    // the records cleared.
    fmi2Component createIn(State state) {
        // The conditions below build on one another: setup is done for every state, initialisation
        // mode is entered for all but the first, and the last three states also leave it and step.
        // The expectations make a failing preparation visible as such, apart from the outcome of
        // the row.
        fmi2Component c = kept(create());
        EXPECT_EQ(f.setupExperiment(c, fmi2False, 0, 0, fmi2False, 0), fmi2OK);
        if (state != State::instantiated) {
            EXPECT_EQ(f.enterInitializationMode(c), fmi2OK);
        }
        if (state == State::stepComplete || state == State::terminated || state == State::error) {
            EXPECT_EQ(f.exitInitializationMode(c), fmi2OK);
            // The steps start at 0, 0.1 and 0.2, so the clock stands at 3 * vessel::step
            // afterwards. The cases that call fmi2DoStep on such an instance count on that point.
            for (int k = 0; k < 3; ++k) {
                EXPECT_EQ(f.doStep(c, k * vessel::step, vessel::step, fmi2True), fmi2OK);
            }
        }
        if (state == State::terminated) {
            EXPECT_EQ(f.terminate(c), fmi2OK);
        }
        // The error state is reached by a NaN written to an input that may be set at this time;
        // the call itself must return fmi2Error.
        if (state == State::error) {
            const fmi2ValueReference vr = vessel::vr::estimatedPosition;
            const double nan = std::numeric_limits<double>::quiet_NaN();
            EXPECT_EQ(f.setReal(c, &vr, 1, &nan), fmi2Error);
        }
        // The preparation may have logged messages, as the NaN above does, and has allocated
        // memory. Without this reset they would be mixed with what the row's own call produces.
        testmaster::resetRecords();
        return c;
    }
};

// Builds the map from row id to the function that performs the row. The functions capture by
// value, so the constants below live on in them after this method returns, but they also capture
// this fixture and may only run while it exists. Each takes the row's expected log text and
// returns what its variants were seen to do.
Cases VesselBadInputTest::cases() {
    Cases c;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const fmi2ValueReference mass = vessel::vr::mass;
    const fmi2ValueReference estimate = vessel::vr::estimatedPosition;
    const fmi2ValueReference force = vessel::vr::controlForce;
    const fmi2ValueReference seed = vessel::vr::seed;
    const fmi2ValueReference feedback = vessel::vr::controlOnEstimate;

    c["null-instance"] = [=](const std::string& logged) {
        Seen seen(logged);
        double x = 0;
        fmi2Integer n = 0;
        fmi2Boolean b = 0;
        fmi2FMUstate s = nullptr;
        std::size_t size = 0;
        // The braced list is complete before the loop starts, so the calls are made from first to
        // last and only then are their statuses recorded. Apart from the null instance the
        // arguments are ordinary ones, and no placeholder is needed.
        for (fmi2Status st :
             {f.setDebugLogging(nullptr, fmi2True, 0, nullptr),
              f.setupExperiment(nullptr, fmi2False, 0, 0, fmi2False, 0),
              f.enterInitializationMode(nullptr), f.exitInitializationMode(nullptr),
              f.terminate(nullptr), f.reset(nullptr), f.doStep(nullptr, 0, 0.1, fmi2True),
              f.getReal(nullptr, &mass, 1, &x), f.setReal(nullptr, &mass, 1, &x),
              f.getInteger(nullptr, &seed, 1, &n), f.setBoolean(nullptr, &feedback, 1, &b),
              f.getString(nullptr, &mass, 0, nullptr), f.getFMUstate(nullptr, &s),
              f.serializedFMUstateSize(nullptr, s, &size), f.cancelStep(nullptr),
              f.getRealStatus(nullptr, fmi2LastSuccessfulTime, &x)}) {
            seen.add(st, {});
        }
        // This function returns no status, so its check is that nothing was allocated or freed. No
        // instance is created in this case, so any event would come from the calls above.
        f.freeInstance(nullptr);
        EXPECT_TRUE(testmaster::memoryEvents().empty());
        return seen.row();
    };
    c["not-allowed"] = [=](const std::string& logged) {
        Seen seen(logged);
        struct Variant {
            State state;
            const char* call;
            std::function<fmi2Status(fmi2Component)> run;
        };
        double x = 0;
        fmi2Boolean b = 0;
        // Each variant pairs a state with a call that the state forbids, while the arguments would
        // otherwise do. The second one steps from 0.3 by 0.1, which matches the clock after three
        // steps, so only the terminated state can be the reason for the refusal.
        const Variant variants[] = {
            {State::instantiated, "fmi2DoStep", [&](fmi2Component i) { return f.doStep(i, 0, 0.1, fmi2True); }},
            {State::terminated, "fmi2DoStep", [&](fmi2Component i) { return f.doStep(i, 0.3, 0.1, fmi2True); }},
            {State::stepComplete, "fmi2EnterInitializationMode", [&](fmi2Component i) { return f.enterInitializationMode(i); }},
            {State::instantiated, "fmi2GetReal", [&](fmi2Component i) { return f.getReal(i, &force, 1, &x); }},
            {State::initializationMode, "fmi2GetBooleanStatus",
             [&](fmi2Component i) { return f.getBooleanStatus(i, fmi2Terminated, &b); }},
            {State::error, "fmi2Terminate", [&](fmi2Component i) { return f.terminate(i); }},
            {State::stepComplete, "fmi2CancelStep", [&](fmi2Component i) { return f.cancelStep(i); }},
        };
        for (const Variant& v : variants) {
            fmi2Component i = createIn(v.state);
            const Held before = held(i);
            seen.add(v.run(i), {{"<call>", v.call}, {"<state>", stateName(v.state)}});
            // The snapshot includes the phase, so a call refused for its state must leave the
            // instance in that same state, not move it to error.
            EXPECT_TRUE(held(i) == before) << v.call;
            release(i);
        }
        return seen.row();
    };
    c["not-settable"] = [=](const std::string& logged) {
        Seen seen(logged);
        // The text for the <rule> placeholder depends on why the variable cannot be set: a
        // parameter comes too late, whereas an output cannot be set in any of the three states
        // tried below.
        const char* const parameterRule =
            "parameters are read at initialisation; only inputs may be set now";
        const char* const outputRule = "outputs are computed by the vessel";
        {
            fmi2Component i = createIn(State::stepComplete);
            const Held before = held(i);
            // The first reference is an input that may be set now, the second a parameter that may
            // not. The call must be refused as a whole: the message names mass, and the snapshot
            // shows that the 5.0 was not stored for the input either.
            const fmi2ValueReference vrs[2] = {estimate, mass};
            const double values[2] = {5.0, 1.0e6};
            seen.add(f.setReal(i, vrs, 2, values),
                     {{"<call>", "fmi2SetReal"}, {"<name>", "mass"}, {"<vr>", "0"},
                      {"<state>", "stepComplete"}, {"<rule>", parameterRule}});
            const fmi2Integer s = 9;
            seen.add(f.setInteger(i, &seed, 1, &s),
                     {{"<call>", "fmi2SetInteger"}, {"<name>", "seed"}, {"<vr>", "64"},
                      {"<state>", "stepComplete"}, {"<rule>", parameterRule}});
            EXPECT_TRUE(held(i) == before);
        }
        // Outputs are refused with the same rule before, during and after initialisation. The name
        // has an index counted from 1, so the first reference of the force, 46, is
        // controlForce[1].
        for (State state : {State::instantiated, State::initializationMode, State::stepComplete}) {
            fmi2Component i = createIn(state);
            const Held before = held(i);
            const double value = 1.0;
            seen.add(f.setReal(i, &force, 1, &value),
                     {{"<call>", "fmi2SetReal"}, {"<name>", "controlForce[1]"}, {"<vr>", "46"},
                      {"<state>", stateName(state)}, {"<rule>", outputRule}});
            EXPECT_TRUE(held(i) == before);
        }
        return seen.row();
    };
    c["wrong-type"] = [=](const std::string& logged) {
        Seen seen(logged);
        fmi2Component i = createIn(State::stepComplete);
        const Held before = held(i);
        // The -7 marks the three results as untouched. For the Boolean it is neither fmi2False nor
        // fmi2True, so any value written by a refused call would show.
        double x = -7.0;
        fmi2Integer n = -7;
        fmi2Boolean b = -7;
        // Reference 0 is the mass, a Real, and 64 is the seed, an Integer. Since x must keep its
        // -7, the references have to be checked before the first value is written.
        const fmi2ValueReference reals[2] = {0, 64};
        seen.add(f.getReal(i, reals, 2, &x), {{"<call>", "fmi2GetReal"}, {"<vr>", "64"}, {"<type>", "Real"}});
        // Above the range of a signed 32-bit integer: printed as signed it would read -294967296,
        // and the message would not match.
        const fmi2ValueReference big = 4000000000u;
        seen.add(f.setReal(i, &big, 1, &x),
                 {{"<call>", "fmi2SetReal"}, {"<vr>", "4000000000"}, {"<type>", "Real"}});
        seen.add(f.getInteger(i, &feedback, 1, &n),
                 {{"<call>", "fmi2GetInteger"}, {"<vr>", "65"}, {"<type>", "Integer"}});
        seen.add(f.setBoolean(i, &seed, 1, &b),
                 {{"<call>", "fmi2SetBoolean"}, {"<vr>", "64"}, {"<type>", "Boolean"}});
        seen.add(f.getBoolean(i, &mass, 1, &b),
                 {{"<call>", "fmi2GetBoolean"}, {"<vr>", "0"}, {"<type>", "Boolean"}});
        EXPECT_EQ(x, -7.0);
        EXPECT_EQ(n, -7);
        EXPECT_EQ(b, -7);
        EXPECT_TRUE(held(i) == before);
        return seen.row();
    };
    c["null-array"] = [=](const std::string& logged) {
        Seen seen(logged);
        fmi2Component i = createIn(State::stepComplete);
        const Held before = held(i);
        double x = 0;
        // The variables and the state would allow these calls, so the null pointers are the only
        // reason to refuse. Either array may be the missing one, and in the fmi2SetInteger call
        // both are.
        seen.add(f.getReal(i, nullptr, 1, &x), {{"<call>", "fmi2GetReal"}});
        seen.add(f.getReal(i, &mass, 1, nullptr), {{"<call>", "fmi2GetReal"}});
        seen.add(f.setReal(i, &estimate, 1, nullptr), {{"<call>", "fmi2SetReal"}});
        seen.add(f.setInteger(i, nullptr, 1, nullptr), {{"<call>", "fmi2SetInteger"}});
        seen.add(f.getBoolean(i, &feedback, 1, nullptr), {{"<call>", "fmi2GetBoolean"}});
        EXPECT_TRUE(held(i) == before);
        return seen.row();
    };
    c["strings"] = [=](const std::string& logged) {
        Seen seen(logged);
        fmi2Component i = createIn(State::stepComplete);
        const Held before = held(i);
        // A marker: the refused fmi2GetString must leave the caller's pointer alone.
        fmi2String text = "x";
        seen.add(f.getString(i, &mass, 1, &text), {{"<call>", "fmi2GetString"}});
        seen.add(f.setString(i, &mass, 1, &text), {{"<call>", "fmi2SetString"}});
        EXPECT_STREQ(text, "x");
        EXPECT_EQ(f.getString(i, &mass, 0, nullptr), fmi2OK);  // no values: nothing to refuse
        EXPECT_TRUE(held(i) == before);
        return seen.row();
    };
    c["step-size"] = [=](const std::string& logged) {
        Seen seen(logged);
        fmi2Component i = createIn(State::stepComplete);
        const Held before = held(i);
        // Half a step, one and a half, and a step just outside the tolerance. 86400.1 is 864001
        // steps of 0.1, a whole number, and is still refused, so the length of one call is bounded
        // as well. Zero, negative and non-finite sizes follow. The point 0.3 agrees with the clock
        // within the tolerance, which leaves the size as the only fault.
        for (double h : {0.05, 0.15, 0.1 + 1e-8, 86400.1, 0.0, -0.1, nan, inf}) {
            seen.add(f.doStep(i, 0.3, h, fmi2True), {{"<h>", real(h)}});
        }
        // Checked before the two accepted steps below, because those do move the clock.
        EXPECT_TRUE(held(i) == before);
        // Within the tolerance, as a master that adds up its points has it,
        // and a whole number of steps.
        EXPECT_EQ(f.doStep(i, 0.30000000000000004, 0.09999999999999998, fmi2True), fmi2OK);
        // The accepted step before this one has moved the clock from 0.3 to 0.4.
        EXPECT_EQ(f.doStep(i, 0.4, 0.2, fmi2True), fmi2OK);
        return seen.row();
    };
    c["point-off-clock"] = [=](const std::string& logged) {
        Seen seen(logged);
        fmi2Component i = createIn(State::stepComplete);
        const Held before = held(i);
        // Computed as a product, not written as 0.3: in doubles 3 * 0.1 is 0.30000000000000004,
        // and with 17 digits the message shows the difference.
        const double clock = 3 * vessel::step;
        // One step behind the clock, one ahead, and 2e-9 off, which is already outside the
        // tolerance. The step size is right each time.
        for (double t : {0.2, 0.4, clock + 2e-9, nan, -inf}) {
            seen.add(f.doStep(i, t, vessel::step, fmi2True), {{"<t>", real(t)}, {"<clock>", real(clock)}});
        }
        EXPECT_TRUE(held(i) == before);
        return seen.row();
    };
    c["past-stop"] = [=](const std::string& logged) {
        Seen seen(logged);
        // Built by hand, since createIn starts at 0 and defines no stop time. Here the start is 10
        // and the stop 10.15: the first step ends at 10.1 and is accepted, the second would end at
        // 10.2 and is refused.
        fmi2Component i = kept(create());
        EXPECT_EQ(f.setupExperiment(i, fmi2False, 0, 10.0, fmi2True, 10.15), fmi2OK);
        EXPECT_EQ(f.enterInitializationMode(i), fmi2OK);
        EXPECT_EQ(f.exitInitializationMode(i), fmi2OK);
        EXPECT_EQ(f.doStep(i, 10.0, 0.1, fmi2True), fmi2OK);
        testmaster::resetRecords();
        const Held before = held(i);
        // The end in the message is counted from the start, 10.0 plus two steps, and the expected
        // text is computed in the same way so that the last digits agree.
        seen.add(f.doStep(i, 10.1, 0.1, fmi2True),
                 {{"<t>", real(10.1)}, {"<end>", real(10.0 + 2 * vessel::step)},
                  {"<stop>", real(10.15)}});
        EXPECT_TRUE(held(i) == before);
        return seen.row();
    };
    c["start-not-finite"] = [=](const std::string& logged) {
        Seen seen(logged);
        fmi2Component i = createIn(State::instantiated);
        const Held before = held(i);
        for (double t : {nan, inf, -inf}) {
            // createIn has already set up the experiment once. The repeated call is refused for
            // its start time, and the snapshot shows that the earlier start time and the phase
            // remain.
            seen.add(f.setupExperiment(i, fmi2False, 0, t, fmi2False, 0), {{"<t>", shortReal(t)}});
        }
        EXPECT_TRUE(held(i) == before);
        return seen.row();
    };
    c["stop-not-finite"] = [=](const std::string& logged) {
        Seen seen(logged);
        fmi2Component i = createIn(State::instantiated);
        const Held before = held(i);
        for (double t : {nan, inf, -inf}) {
            // The start time is valid and the stop time is declared as defined, so the refusal
            // concerns the stop time alone. The instance must still have no stop time afterwards.
            seen.add(f.setupExperiment(i, fmi2False, 0, 0, fmi2True, t), {{"<t>", shortReal(t)}});
        }
        EXPECT_TRUE(held(i) == before);
        return seen.row();
    };
    c["non-finite-value"] = [=](const std::string& logged) {
        Seen seen(logged);
        for (State state : {State::instantiated, State::initializationMode, State::stepComplete}) {
            for (double x : {nan, inf, -inf}) {
                fmi2Component i = createIn(state);
                const Held before = held(i);
                // The first value is valid and the second is not. The mass may be set only up to
                // the end of initialisation, so after the steps an input takes its place;
                // otherwise the call would be refused for the state and not for the value.
                const fmi2ValueReference vrs[2] = {estimate + 1, state == State::stepComplete ? estimate : mass};
                const double values[2] = {4.0, x};
                const char* name = state == State::stepComplete ? "estimatedPosition[1]" : "mass";
                seen.add(f.setReal(i, vrs, 2, values),
                         {{"<name>", name}, {"<vr>", std::to_string(vrs[1])}, {"<x>", shortReal(x)}});
                // Unlike the refusals above, this one changes the instance, but only its phase:
                // the valid 4.0 that came first in the call must not have been stored.
                Held expected = before;
                expected.phase = static_cast<std::uint32_t>(Fmi2Phase::error);
                EXPECT_TRUE(held(i) == expected);
                EXPECT_EQ(f.reset(i), fmi2OK);  // the way out
                release(i);
            }
        }
        return seen.row();
    };
    c["invalid-parameter"] = [=](const std::string& logged) {
        Seen seen(logged);
        struct Variant {
            fmi2ValueReference vr;
            double value;
            const char* name;
            const char* valid;
        };
        // Values at or just past the edge of what is valid: the mass must be above 0, so 0.0
        // itself is wrong, while the other two may be 0 and are tried slightly below it. The
        // reference waveRms + 2 is the third element, named waveRms[3].
        const Variant variants[] = {
            {vessel::vr::mass, 0.0, "mass", "finite, above 0"},
            {vessel::vr::waveRms + 2, -1e-3, "waveRms[3]", "finite, not below 0"},
            {vessel::vr::controllerDamping, -0.5, "controllerDamping", "finite, not below 0"},
        };
        for (const Variant& v : variants) {
            fmi2Component i = createIn(State::instantiated);
            // A finite value is accepted here even if it is out of range; the range is checked
            // when initialisation mode is left.
            EXPECT_EQ(f.setReal(i, &v.vr, 1, &v.value), fmi2OK);
            EXPECT_EQ(f.enterInitializationMode(i), fmi2OK);
            const Held before = held(i);
            seen.add(f.exitInitializationMode(i), {{"<name>", v.name}, {"<vr>", std::to_string(v.vr)},
                                                   {"<x>", real(v.value)}, {"<valid>", v.valid}});
            EXPECT_TRUE(held(i) == before);
            // Still in initialisation mode: a valid value, and it initialises.
            const double good = 1.0;
            // 1.0 satisfies all three rules, so one replacement serves every variant.
            EXPECT_EQ(f.setReal(i, &v.vr, 1, &good), fmi2OK);
            EXPECT_EQ(f.exitInitializationMode(i), fmi2OK);
            release(i);
        }
        return seen.row();
    };
    c["parameter-overflow"] = [=](const std::string& logged) {
        Seen seen(logged);
        fmi2Component i = createIn(State::instantiated);
        const fmi2ValueReference factor = vessel::vr::massFactor;
        // Finite, so fmi2SetReal takes it, and the refusal comes at the end of initialisation. The
        // largest double is about 1.8e308, so a product of this factor with anything above about
        // 1800 is infinite.
        const double huge = 1e305;
        EXPECT_EQ(f.setReal(i, &factor, 1, &huge), fmi2OK);
        EXPECT_EQ(f.enterInitializationMode(i), fmi2OK);
        const Held before = held(i);
        seen.add(f.exitInitializationMode(i), {{"<name>", "massFactor"}, {"<vr>", "1"}});
        EXPECT_TRUE(held(i) == before);
        return seen.row();
    };
    c["outputs-refused"] = [=](const std::string& logged) {
        Seen seen(logged);
        fmi2Component i = createIn(State::instantiated);
        const double bad = -1.0;
        EXPECT_EQ(f.setReal(i, &mass, 1, &bad), fmi2OK);
        EXPECT_EQ(f.enterInitializationMode(i), fmi2OK);
        // The records are cleared here because the calls since createIn are also preparation.
        testmaster::resetRecords();
        double x = -7.0;
        // Outputs may be read in initialisation mode, but they depend on the parameters, and the
        // mass is invalid. The message therefore names the mass, not the force that was asked for,
        // and x keeps its marker.
        seen.add(f.getReal(i, &force, 1, &x), {{"<name>", "mass"}, {"<vr>", "0"}});
        EXPECT_EQ(x, -7.0);
        // The parameters themselves read back as written.
        EXPECT_EQ(f.getReal(i, &mass, 1, &x), fmi2OK);
        EXPECT_EQ(x, -1.0);
        return seen.row();
    };
    c["unknown-category"] = [=](const std::string& logged) {
        Seen seen(logged);
        fmi2Component i = createIn(State::stepComplete);
        const Held before = held(i);
        // The first category is known and the second is not. The unchanged snapshot shows that the
        // call does not switch on the known one before it refuses.
        const fmi2String names[2] = {"logCalls", "logEverything"};
        seen.add(f.setDebugLogging(i, fmi2True, 2, names), {{"<name>", "logEverything"}});
        EXPECT_TRUE(held(i) == before);
        return seen.row();
    };
    c["model-exchange"] = [=](const std::string& logged) {
        Seen seen(logged);
        const fmi2CallbackFunctions cb = testmaster::fmi2RecordingCallbacks();
        seen.addInstance(f.instantiate("v", fmi2ModelExchange, vessel::guid, "", &cb, fmi2False, fmi2False), {});
        // The refusal has to come before any allocation. The instantiation cases below check the
        // same, except the two that make an allocation fail.
        EXPECT_TRUE(testmaster::memoryEvents().empty());
        return seen.row();
    };
    c["unknown-fmu-type"] = [=](const std::string& logged) {
        Seen seen(logged);
        const fmi2CallbackFunctions cb = testmaster::fmi2RecordingCallbacks();
        // The standard defines only 0 and 1 for this type, so 7 stands for no kind of FMU.
        seen.addInstance(f.instantiate("v", static_cast<fmi2Type>(7), vessel::guid, "", &cb, fmi2False,
                                       fmi2False),
                         {{"<N>", "7"}});
        EXPECT_TRUE(testmaster::memoryEvents().empty());
        return seen.row();
    };
    c["wrong-guid"] = [=](const std::string& logged) {
        Seen seen(logged);
        const fmi2CallbackFunctions cb = testmaster::fmi2RecordingCallbacks();
        // The right GUID with one character appended, which a comparison of only the leading
        // characters would accept.
        const std::string longer = std::string(vessel::guid) + "x";
        for (const char* guid : {testmaster::fmi2Guid(), longer.c_str(), "{0}"}) {
            seen.addInstance(f.instantiate("v", fmi2CoSimulation, guid, "", &cb, fmi2False, fmi2False),
                             {{"<given>", guid}, {"<model GUID>", vessel::guid}});
        }
        // Kept out of the loop because the placeholder text is a std::string, which must not be
        // built from a null pointer.
        seen.addInstance(f.instantiate("v", fmi2CoSimulation, nullptr, "", &cb, fmi2False, fmi2False),
                         {{"<given>", "(null)"}, {"<model GUID>", vessel::guid}});
        EXPECT_TRUE(testmaster::memoryEvents().empty());
        return seen.row();
    };
    c["no-name"] = [=](const std::string& logged) {
        Seen seen(logged);
        const fmi2CallbackFunctions cb = testmaster::fmi2RecordingCallbacks();
        // The cast gives both elements of the list the same type; with a plain nullptr the type of
        // the list could not be deduced.
        for (const char* name : {static_cast<const char*>(nullptr), ""}) {
            seen.addInstance(f.instantiate(name, fmi2CoSimulation, vessel::guid, "", &cb, fmi2False,
                                           fmi2False),
                             {});
        }
        EXPECT_TRUE(testmaster::memoryEvents().empty());
        return seen.row();
    };
    c["null-logger"] = [=](const std::string& logged) {
        Seen seen(logged);
        fmi2CallbackFunctions cb = testmaster::fmi2RecordingCallbacks();
        // First the whole callback structure is missing, then only the logger in it.
        seen.addInstance(f.instantiate("v", fmi2CoSimulation, vessel::guid, "", nullptr, fmi2False, fmi2False), {});
        cb.logger = nullptr;
        seen.addInstance(f.instantiate("v", fmi2CoSimulation, vessel::guid, "", &cb, fmi2False, fmi2False), {});
        EXPECT_TRUE(testmaster::memoryEvents().empty());
        return seen.row();
    };
    c["null-memory-callback"] = [=](const std::string& logged) {
        Seen seen(logged);
        fmi2CallbackFunctions noAllocate = testmaster::fmi2RecordingCallbacks();
        noAllocate.allocateMemory = nullptr;
        fmi2CallbackFunctions noFree = testmaster::fmi2RecordingCallbacks();
        noFree.freeMemory = nullptr;
        // One callback is missing at a time. In the second variant allocation would work, so the
        // empty record of events shows that the missing freeMemory is noticed before anything is
        // allocated.
        for (const fmi2CallbackFunctions* cb : {&noAllocate, &noFree}) {
            seen.addInstance(f.instantiate("v", fmi2CoSimulation, vessel::guid, "", cb, fmi2False, fmi2False), {});
        }
        EXPECT_TRUE(testmaster::memoryEvents().empty());
        return seen.row();
    };
    c["refused-record"] = [=](const std::string& logged) {
        Seen seen(logged);
        // The first allocation fails, so there is nothing to give back. The attempt itself is
        // allowed, which is why live blocks are counted here and not events.
        testmaster::failAllocation(1);
        seen.addInstance(create(), {});
        EXPECT_EQ(testmaster::liveBlocks(), 0u);
        return seen.row();
    };
    c["refused-name"] = [=](const std::string& logged) {
        Seen seen(logged);
        // The second allocation fails when the first has already succeeded. No live block may
        // remain, so the library has to free the first one before it returns null.
        testmaster::failAllocation(2);
        seen.addInstance(create(), {});
        EXPECT_EQ(testmaster::liveBlocks(), 0u);
        return seen.row();
    };
    c["fmu-states"] = [=](const std::string& logged) {
        Seen seen(logged);
        fmi2Component i = createIn(State::stepComplete);
        const Held before = held(i);
        fmi2FMUstate s = nullptr;
        // The 7 and the null state are markers: the calls must be refused without writing a size
        // or handing out a state.
        std::size_t size = 7;
        fmi2Byte bytes[8] = {};
        seen.add(f.getFMUstate(i, &s), {{"<call>", "fmi2GetFMUstate"}});
        seen.add(f.setFMUstate(i, s), {{"<call>", "fmi2SetFMUstate"}});
        seen.add(f.freeFMUstate(i, &s), {{"<call>", "fmi2FreeFMUstate"}});
        seen.add(f.serializedFMUstateSize(i, s, &size), {{"<call>", "fmi2SerializedFMUstateSize"}});
        seen.add(f.serializeFMUstate(i, s, bytes, 8), {{"<call>", "fmi2SerializeFMUstate"}});
        seen.add(f.deSerializeFMUstate(i, bytes, 8, &s), {{"<call>", "fmi2DeSerializeFMUstate"}});
        EXPECT_EQ(s, nullptr);
        EXPECT_EQ(size, 7u);
        EXPECT_TRUE(held(i) == before);
        return seen.row();
    };
    c["derivatives"] = [=](const std::string& logged) {
        Seen seen(logged);
        fmi2Component i = createIn(State::stepComplete);
        const Held before = held(i);
        const fmi2Integer order[1] = {1};
        // The same array serves as input and as result in these calls; its -8.0 has to survive
        // them.
        double value[1] = {-8.0};
        seen.add(f.getDirectionalDerivative(i, &force, 1, &estimate, 1, value, value),
                 {{"<call>", "fmi2GetDirectionalDerivative"},
                  {"<what is not provided>", "directional derivatives are not provided"}});
        seen.add(f.getRealOutputDerivatives(i, &force, 1, order, value),
                 {{"<call>", "fmi2GetRealOutputDerivatives"},
                  {"<what is not provided>", "output derivatives are not provided"}});
        seen.add(f.setRealInputDerivatives(i, &estimate, 1, order, value),
                 {{"<call>", "fmi2SetRealInputDerivatives"},
                  {"<what is not provided>", "inputs are held over a step, not interpolated"}});
        EXPECT_EQ(value[0], -8.0);
        EXPECT_TRUE(held(i) == before);
        return seen.row();
    };
    return c;
}

// The page with the table, and the texts that mark where the vessel's table begins and ends on it.
const badinput::Table table{QUAYSTONE_BAD_INPUT_PAGE, "<!-- vessel bad-input table",
                            "<!-- end of vessel bad-input table"};

// Joins the fixture, with its cases, to a test parameter: the id of one row.
class VesselBadInputRow : public VesselBadInputTest,
                          public ::testing::WithParamInterface<std::string> {};

// Each row runs as a test of its own with a new fixture. The cases are built again each time,
// because their functions are bound to the fixture they were made in.
TEST_P(VesselBadInputRow, Holds) {
    badinput::checkRow(table, GetParam(), cases());
}

// The ids are read from the page, so a row added to the table becomes a test without a change
// here, and needs an entry of the same id in cases().
INSTANTIATE_TEST_SUITE_P(Table, VesselBadInputRow, ::testing::ValuesIn(badinput::rowIds(table)),
                         badinput::RowName());

// The parameterised test runs only what the table lists, so a case whose row was removed or
// renamed would silently stop running; this comparison of the two sets catches it.
TEST_F(VesselBadInputTest, EveryRowHasACaseAndEveryCaseARow) {
    badinput::checkCoverage(table, cases());
}

}  // namespace
