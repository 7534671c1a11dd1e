// The FMI 2.0 co-simulation state machine: every exported call in every state
// the slave can be in. A call the state does not allow answers fmi2Error,
// logs "<call> is not allowed in the state <state>." under logStatusError,
// and leaves the instance as it was, its state included; an allowed call is
// never refused for its state.
#include <functional>
#include <map>

#include "fmi2_fixture.h"

namespace fmi2test {
namespace {

// Runs a table of calls against every state, each time on a new instance that the fixture has
// brought into that state, and compares the status, the log and a snapshot taken before with one
// taken after. Bit masks in the table say where a call is allowed. The later tests follow the
// transitions, then check writes variable by variable, then send all six inputs in one list. Log
// and memory records are shared, so the looping tests that count messages release the instance and
// clear the records before the next round.
constexpr unsigned In = 1u << 0, Im = 1u << 1, Sc = 1u << 2, Te = 1u << 3, Er = 1u << 4;
// A state added to State needs a bit of its own here, or calls marked Any would be expected to
// fail in it.
constexpr unsigned Any = In | Im | Sc | Te | Er;

// One row of the table: a mask of 0, as for fmi2CancelStep, means that the call is refused in
// every state.
struct CallCase {
    // Becomes part of the expected log text, so it must begin with the function's name exactly as
    // the library logs it.
    const char* name;
    unsigned allowed;
    std::function<fmi2Status(const testmaster::Fmi2Functions&, fmi2Component)> call;
};

// The returned closures run after this function has ended, so they must own whatever they use from
// it.
std::vector<CallCase> calls() {
    // Local arrays, but the [=] lambdas copy them whole into the closure; captured by reference
    // they would dangle once the table is returned.
    const fmi2ValueReference out[1] = {model::vr::positionOutput};
    const fmi2ValueReference in[1] = {model::vr::measuredPosition};
    return {
        {"fmi2SetupExperiment", In,
         [](auto& f, fmi2Component c) { return f.setupExperiment(c, fmi2False, 0, 0, fmi2False, 0); }},
        {"fmi2EnterInitializationMode", In,
         [](auto& f, fmi2Component c) { return f.enterInitializationMode(c); }},
        {"fmi2ExitInitializationMode", Im,
         [](auto& f, fmi2Component c) { return f.exitInitializationMode(c); }},
        {"fmi2Terminate", Sc, [](auto& f, fmi2Component c) { return f.terminate(c); }},
        {"fmi2DoStep", Sc,
         [](auto& f, fmi2Component c) { return f.doStep(c, record(c)->fmu.core.time, 0.1, fmi2True); }},
        {"fmi2CancelStep", 0, [](auto& f, fmi2Component c) { return f.cancelStep(c); }},
        {"fmi2GetReal", Im | Sc | Te | Er,
         [=](auto& f, fmi2Component c) { double x; return f.getReal(c, out, 1, &x); }},
        {"fmi2GetInteger", Im | Sc | Te | Er,
         [](auto& f, fmi2Component c) { return f.getInteger(c, nullptr, 0, nullptr); }},
        {"fmi2GetBoolean", Im | Sc | Te | Er,
         [](auto& f, fmi2Component c) { return f.getBoolean(c, nullptr, 0, nullptr); }},
        {"fmi2GetString", Im | Sc | Te | Er,
         [](auto& f, fmi2Component c) { return f.getString(c, nullptr, 0, nullptr); }},
        {"fmi2SetReal", In | Im | Sc,
         [=](auto& f, fmi2Component c) { const double x = 7.0; return f.setReal(c, in, 1, &x); }},
        {"fmi2SetInteger", In | Im | Sc,
         [](auto& f, fmi2Component c) { return f.setInteger(c, nullptr, 0, nullptr); }},
        {"fmi2SetBoolean", In | Im | Sc,
         [](auto& f, fmi2Component c) { return f.setBoolean(c, nullptr, 0, nullptr); }},
        {"fmi2SetString", In | Im | Sc,
         [](auto& f, fmi2Component c) { return f.setString(c, nullptr, 0, nullptr); }},
        {"fmi2GetDirectionalDerivative", Im | Sc | Te | Er,
         [](auto& f, fmi2Component c) {
             // Empty lists with null pointers: the row asks only whether the call gets past the
             // state check, not whether it computes anything.
             return f.getDirectionalDerivative(c, nullptr, 0, nullptr, 0, nullptr, nullptr);
         }},
        {"fmi2SetRealInputDerivatives", In | Im | Sc,
         [](auto& f, fmi2Component c) {
             return f.setRealInputDerivatives(c, nullptr, 0, nullptr, nullptr);
         }},
        {"fmi2GetRealOutputDerivatives", Sc | Te | Er,
         [](auto& f, fmi2Component c) {
             return f.getRealOutputDerivatives(c, nullptr, 0, nullptr, nullptr);
         }},
        {"fmi2GetStatus", Sc | Te,
         [](auto& f, fmi2Component c) { fmi2Status s; return f.getStatus(c, fmi2DoStepStatus, &s); }},
        {"fmi2GetRealStatus", Sc | Te,
         [](auto& f, fmi2Component c) {
             double t;
             return f.getRealStatus(c, fmi2LastSuccessfulTime, &t);
         }},
        {"fmi2GetIntegerStatus", Sc | Te,
         [](auto& f, fmi2Component c) {
             fmi2Integer n;
             // The last successful time is a real, so this query need not answer fmi2OK even where
             // it is allowed. The test then only looks for a refusal because of the state.
             return f.getIntegerStatus(c, fmi2LastSuccessfulTime, &n);
         }},
        {"fmi2GetBooleanStatus", Sc | Te,
         [](auto& f, fmi2Component c) {
             fmi2Boolean b;
             return f.getBooleanStatus(c, fmi2Terminated, &b);
         }},
        {"fmi2GetStringStatus", Sc | Te,
         [](auto& f, fmi2Component c) {
             fmi2String s;
             return f.getStringStatus(c, fmi2PendingStatus, &s);
         }},
        {"fmi2SetDebugLogging", Any,
         [](auto& f, fmi2Component c) { return f.setDebugLogging(c, fmi2True, 0, nullptr); }},
        {"fmi2Reset", Any, [](auto& f, fmi2Component c) { return f.reset(c); }},
        {"fmi2GetFMUstate", Any,
         [](auto& f, fmi2Component c) {
             fmi2FMUstate s = nullptr;
             // The status of the get is kept before the saved state is freed, so the free cannot
             // hide it.
             const fmi2Status status = f.getFMUstate(c, &s);
             f.freeFMUstate(c, &s);
             return status;
         }},
        {"fmi2SetFMUstate, fmi2SerializedFMUstateSize, fmi2SerializeFMUstate, "
         "fmi2DeSerializeFMUstate, fmi2FreeFMUstate", Any,
         [](auto& f, fmi2Component c) {
             fmi2FMUstate s = nullptr;
             // Without a saved state the remaining calls have nothing to work on. fmi2Fatal is the
             // one status the test rejects where a call is allowed.
             if (f.getFMUstate(c, &s) != fmi2OK) return fmi2Fatal;
             std::size_t n = 0;
             fmi2FMUstate back = nullptr;
             std::vector<fmi2Byte> bytes;
             // The chain runs from left to right and stops at the first failure, and the order
             // matters: the size must be known before the buffer grows, the comma expression grows
             // it before data() is taken, and the bytes must be written before they are read back.
             const bool ok = f.setFMUstate(c, s) == fmi2OK &&
                             f.serializedFMUstateSize(c, s, &n) == fmi2OK &&
                             (bytes.resize(n), f.serializeFMUstate(c, s, bytes.data(), n) == fmi2OK) &&
                             f.deSerializeFMUstate(c, bytes.data(), n, &back) == fmi2OK &&
                             f.freeFMUstate(c, &back) == fmi2OK && f.freeFMUstate(c, &s) == fmi2OK;
             return ok ? fmi2OK : fmi2Error;
         }},
    };
}

class StateMachineTest : public Fmi2Test {};

TEST_F(StateMachineTest, ACallItsStateDoesNotAllowIsRefusedLoggedAndChangesNothing) {
    for (const CallCase& k : calls()) {
        for (State s : allStates) {
            SCOPED_TRACE(std::string(k.name) + " in " + stateName(s));
            // The state's value is the bit number, so In to Er must stand in the order of State's
            // values. For fmi2DoStep the mask is Sc = 4, and only the state with value 2 gives 4 &
            // (1 << 2), which is not 0.
            const bool allowed = (k.allowed & (1u << static_cast<int>(s))) != 0;
            // The refusal branch expects exactly one message, so createIn must return with an
            // empty log, for State::error too.
            fmi2Component c = createIn(s);
            const Held before = held(c);
            // Taken after createIn, because making the instance asks for memory itself.
            const std::size_t allocations = testmaster::allocationCount();
            const fmi2Status status = k.call(f, c);
            const auto logs = testmaster::logRecords();
            if (allowed) {
                // An allowed call may log for other reasons, as a discarded status query does, so
                // only the wording of a state refusal is searched for.
                for (const auto& log : logs) {
                    EXPECT_EQ(log.message.find("is not allowed"), std::string::npos) << log.message;
                }
                // Not fmi2OK: fmi2GetStatus answers fmi2Discard from this slave although the state
                // allows it.
                EXPECT_NE(status, fmi2Fatal);
            } else {
                EXPECT_EQ(status, fmi2Error);
                ASSERT_EQ(logs.size(), 1u);
                // Cuts the name at its first comma. Without one, find gives npos and substr keeps
                // the whole name, as for fmi2DoStep.
                EXPECT_EQ(logs[0].message, std::string(k.name).substr(0, std::string(k.name).find(',')) +
                                               " is not allowed in the state " + stateName(s) + ".");
                EXPECT_EQ(logs[0].category, "logStatusError");
                EXPECT_EQ(logs[0].status, static_cast<fmiStatus>(fmi2Error));
                EXPECT_EQ(logs[0].instanceName, "ship");
                EXPECT_EQ(logs[0].component, testmaster::fmi2Environment());
                EXPECT_TRUE(held(c) == before);
                // A refusal must come before any request for memory, even one that would be freed
                // again.
                EXPECT_EQ(testmaster::allocationCount(), allocations);
            }
            release(c);
            // Cleared after the release, so that what freeing the instance records is gone as well
            // before the next round.
            testmaster::resetRecords();
        }
    }
}

// The transitions a master walks through, and where each leads.
TEST_F(StateMachineTest, TransitionsLeadWhereTheStandardSays) {
    // The record keeps the state as a plain number; the cast lets it be compared with State's
    // names.
    const auto phase = [](fmi2Component c) { return static_cast<State>(record(c)->fmu.phase); };
    fmi2Component c = createIn(State::stepComplete);
    EXPECT_EQ(f.terminate(c), fmi2OK);
    EXPECT_EQ(phase(c), State::terminated);
    // Reset leads back from every state, terminated and error included.
    for (State s : allStates) {
        fmi2Component d = createIn(s);
        EXPECT_EQ(f.reset(d), fmi2OK);
        EXPECT_EQ(phase(d), State::instantiated) << stateName(s);
    }
    // A failed step, then a restore of a state saved before it.
    fmi2Component e = createIn(State::stepComplete);
    fmi2FMUstate saved = nullptr;
    ASSERT_EQ(f.getFMUstate(e, &saved), fmi2OK);
    // The failed step alone must move the instance to the error state. It may also have advanced
    // the time, which is why each call here reads the time from the record anew.
    EXPECT_EQ(f.doStep(e, record(e)->fmu.core.time, 50.0, fmi2True), fmi2Error);
    EXPECT_EQ(phase(e), State::error);
    // An ordinary step of 0.1 s now fails as well, since fmi2DoStep is allowed only in
    // stepComplete.
    EXPECT_EQ(f.doStep(e, record(e)->fmu.core.time, 0.1, fmi2True), fmi2Error);
    // Allowed in the error state, and it brings back the saved phase along with the values, so the
    // next step works again without a reset.
    EXPECT_EQ(f.setFMUstate(e, saved), fmi2OK);
    EXPECT_EQ(phase(e), State::stepComplete);
    EXPECT_EQ(f.doStep(e, record(e)->fmu.core.time, 0.1, fmi2True), fmi2OK);
    EXPECT_EQ(f.freeFMUstate(e, &saved), fmi2OK);
    // The library clears the caller's pointer through the address it was given.
    EXPECT_EQ(saved, nullptr);
}

// Which variables each state lets a master write: start values (parameters,
// settable start values, inputs) before and during initialisation, inputs
// after; a calculated parameter, an output or a local never.
TEST_F(StateMachineTest, WritesAreCheckedPerVariableAndState) {
    struct Write {
        fmi2ValueReference vr;
        State state;
        bool allowed;
        // The end of the expected message without its full stop; empty where the write is allowed,
        // as it is not read then.
        const char* rule;
    };
    const char* start = "only parameters, start values and inputs may be set";
    const char* inputs = "only inputs may be set";
    // The variable's name does not settle the matter: velocityInitial may be set during
    // initialisation, biasInitial may not. Offsets such as + 2 take later elements of a vector, so
    // the rule is not tested on first elements alone.
    const Write writes[] = {
        {model::vr::mass, State::instantiated, true, ""},
        {model::vr::mass, State::initializationMode, true, ""},
        {model::vr::mass, State::stepComplete, false, inputs},
        {model::vr::velocityInitial, State::initializationMode, true, ""},
        {model::vr::velocityInitial + 2, State::stepComplete, false, inputs},
        {model::vr::controlForce, State::instantiated, true, ""},
        {model::vr::controlForce + 1, State::stepComplete, true, ""},
        {model::vr::biasInitial, State::instantiated, false, start},
        {model::vr::massInverse + 4, State::initializationMode, false, start},
        {model::vr::positionOutput, State::initializationMode, false, start},
        {model::vr::waveState, State::instantiated, false, start},
        {model::vr::rotation, State::stepComplete, false, inputs},
        {model::vr::positionRate + 2, State::stepComplete, false, inputs},
    };
    for (const Write& w : writes) {
        SCOPED_TRACE(std::string(model::variableNames[w.vr]) + " in " + stateName(w.state));
        fmi2Component c = createIn(w.state);
        const Held before = held(c);
        // The good input in front is refused with the bad one.
        const fmi2ValueReference vr[2] = {model::vr::measuredPosition, w.vr};
        // If values were stored while the list is being checked, 42.0 would already be in the
        // instance when the second reference is refused, and the comparison with the snapshot
        // below would fail.
        const double x[2] = {42.0, 43.0};
        EXPECT_EQ(f.setReal(c, vr, 2, x), w.allowed ? fmi2OK : fmi2Error);
        if (!w.allowed) {
            EXPECT_EQ(onlyMessage(), std::string("fmi2SetReal: ") + model::variableNames[w.vr] +
                                         " (value reference " + std::to_string(w.vr) +
                                         ") in the state " + stateName(w.state) + ": " + w.rule +
                                         ".");
            // The state is part of the snapshot: a forbidden variable does not put the instance
            // into the error state, unlike the value that is not finite in the next test.
            EXPECT_TRUE(held(c) == before);
        }
        release(c);
        testmaster::resetRecords();
    }
}

// The inputs as two runs of three, as masters set them at every step, take a
// path of their own past the per-variable checks: in every state they must
// get what those checks give, a value that is not finite included, and a
// list of that shape with an output in it must be refused as ever.
TEST_F(StateMachineTest, TheInputsAsTwoRunsAreCheckedAsEveryList) {
    using namespace model::vr;
    // All three lists have the same shape, two runs of three consecutive references. The second
    // swaps the runs, and the third differs from the first only in its second run.
    const struct {
        const char* name;
        fmi2ValueReference vr[6];
    } lists[] = {
        {"the inputs", {controlForce, controlForce + 1, controlForce + 2, measuredPosition,
                        measuredPosition + 1, measuredPosition + 2}},
        {"measurement first", {measuredPosition, measuredPosition + 1, measuredPosition + 2,
                               controlForce, controlForce + 1, controlForce + 2}},
        {"an output among them", {controlForce, controlForce + 1, controlForce + 2,
                                  positionOutput, positionOutput + 1, positionOutput + 2}},
    };
    for (const auto& l : lists) {
        // Element 3 opens the second run, the only place where the third list differs in kind.
        const bool inputs = l.vr[3] != positionOutput;
        for (State state : allStates) {
            for (const bool finite : {true, false}) {
                SCOPED_TRACE(std::string(l.name) + " in " + stateName(state) +
                             (finite ? "" : ", one value NaN"));
                fmi2Component c = createIn(state);
                const Held before = held(c);
                // Kept beside the snapshot because a NaN changes the state: the snapshot can no
                // longer match then, but the reals still must.
                const std::vector<std::uint64_t> bits = coreBits(c);
                double x[6] = {1.0e5, -2.0e4, 3.0e6, 11.0, -4.0, 0.75};
                // Element 4 lies inside the second run, so four good values stand in front of it
                // and must not be stored either.
                if (!finite) x[4] = std::nan("");
                // The same three states as in the mask of fmi2SetReal in the table above.
                const bool writable = state == State::instantiated ||
                                      state == State::initializationMode ||
                                      state == State::stepComplete;
                const bool settable = inputs;  // an output never is
                const fmi2Status status = f.setReal(c, l.vr, 6, x);
                EXPECT_EQ(status, writable && settable && finite ? fmi2OK : fmi2Error);
                if (status == fmi2OK) {
                    for (int k = 0; k < 6; ++k) {
                        // Checks that each value lands at its own reference: in the second list
                        // 1.0e5 belongs to measuredPosition, not to controlForce. Comparing bits
                        // rules out any rounding on the way.
                        EXPECT_EQ(bitsOf(record(c)->fmu.core.reals[l.vr[k]]), bitsOf(x[k])) << k;
                    }
                    EXPECT_EQ(record(c)->fmu.phase, static_cast<std::uint32_t>(state));
                } else if (!writable) {
                    // The branches follow the order in which the checks win: the state first, then
                    // the variable, then the value. In the terminated state this message is
                    // expected even for a list with both an output and a NaN.
                    EXPECT_EQ(onlyMessage(), std::string("fmi2SetReal is not allowed in the state ") +
                                                 stateName(state) + ".");
                    EXPECT_TRUE(held(c) == before);
                } else if (!settable) {
                    // The first forbidden variable in the list is named. With a NaN in x[4], which
                    // belongs to reference 274, the message is still about 273 and not about the
                    // value.
                    EXPECT_EQ(onlyMessage(),
                              std::string("fmi2SetReal: positionOutput[1] (value reference 273) "
                                          "in the state ") +
                                  stateName(state) + ": " +
                                  (state == State::stepComplete
                                       ? "only inputs may be set."
                                       : "only parameters, start values and inputs may be set."));
                    EXPECT_TRUE(held(c) == before);
                } else {
                    // rfind with position 0 can match only at the start, so this compares a
                    // prefix. The text after "is given" is left open, since C libraries may print
                    // a NaN differently.
                    EXPECT_EQ(onlyMessage().rfind(std::string("fmi2SetReal: ") +
                                                      model::variableNames[l.vr[4]] +
                                                      " (value reference " +
                                                      std::to_string(l.vr[4]) + ") is given ",
                                                  0),
                              0u)
                        << onlyMessage();
                    // None of the six values may be stored, yet the instance goes to the error
                    // state: a value that is not finite costs the master a reset or a restore,
                    // where a forbidden variable costs nothing.
                    EXPECT_EQ(coreBits(c), bits);
                    EXPECT_EQ(record(c)->fmu.phase, static_cast<std::uint32_t>(State::error));
                }
                release(c);
                testmaster::resetRecords();
            }
        }
    }
}

}  // namespace
}  // namespace fmi2test
