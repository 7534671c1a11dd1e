// Shared helpers of the FMI 2.0 tests: the loaded fmi2/Quaystone library,
// instances with the recording callbacks brought into each state, and what a
// refused call must leave as it was.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fmi/fmi2/fmi2_adapter.h"
#include "model_table.h"
#include "tests/master/fmi2_master.h"
#include "tests/support/bits.h"
#include "tests/support/held.h"
#include "tests/support/instance_fixture.h"
#include "tests/support/model_refs.h"
#include "tests/support/state_calls.h"

namespace fmi2test {

// The adapter's record, phases and categories, as the tests read them.
using namespace quaystone;

inline constexpr const auto& inputRefs = modelrefs::inputs;
inline constexpr const auto& outputRefs = modelrefs::outputs;

// Inputs that change from step to step; the heading turns.
inline void inputsAt(int step, double x[6]) {
    const double t = 0.1 * step;
    x[0] = 1.0e5 + 2.0e3 * step;
    x[1] = -2.0e4 + 300.0 * (step % 5);
    x[2] = 3.0e6 * ((step % 7) - 3);
    x[3] = 5.0 + 0.4 * t;
    x[4] = -3.0 + 0.2 * t;
    x[5] = 0.3 + 0.01 * step;
}

inline const testmaster::Fmi2Functions& fmi2Library() {
    static testmaster::Fmi2Library lib;
    return fixtures::loadedOrAbort(lib, testmaster::defaultFmi2LibraryPath());
}

inline Fmi2Instance* record(fmi2Component c) {
    return quaystone::fmi2Record(c);
}

// Everything of an instance that a call may change, its log categories
// among it.
using heldstate::Held;

inline Held held(fmi2Component c) {
    const Fmi2Instance* r = record(c);
    return heldstate::of(r->fmu, r->logCategories);
}

// The FMI 2.0 view of tests/support/state_calls.h.
struct Fmi2StateCalls {
    using Instance = fmi2Component;
    using FmuState = fmi2FMUstate;
    using Byte = fmi2Byte;
    using Status = fmi2Status;
    static constexpr Status ok = fmi2OK;
    static constexpr Status error = fmi2Error;
    static constexpr StateCallNames names{
        "fmi2GetFMUstate",           "fmi2SetFMUstate",       "fmi2FreeFMUstate",
        "fmi2SerializedFMUstateSize", "fmi2SerializeFMUstate", "fmi2DeSerializeFMUstate"};
    static Status get(Instance c, FmuState* s) { return fmi2Library().getFMUstate(c, s); }
    static Status set(Instance c, FmuState s) { return fmi2Library().setFMUstate(c, s); }
    static Status free(Instance c, FmuState* s) { return fmi2Library().freeFMUstate(c, s); }
    static Status size(Instance c, FmuState s, std::size_t* n) {
        return fmi2Library().serializedFMUstateSize(c, s, n);
    }
    static Status serialize(Instance c, FmuState s, Byte* bytes, std::size_t n) {
        return fmi2Library().serializeFMUstate(c, s, bytes, n);
    }
    static Status deserialize(Instance c, const Byte* bytes, std::size_t n, FmuState* s) {
        return fmi2Library().deSerializeFMUstate(c, bytes, n, s);
    }
    static Held held(Instance c) { return fmi2test::held(c); }
    static std::uint32_t& made(Instance c) { return record(c)->fmu.snapshots.made; }
};

inline std::vector<std::uint64_t> coreBits(fmi2Component c) {
    std::vector<std::uint64_t> b;
    for (double x : record(c)->fmu.core.reals) b.push_back(bitsOf(x));
    return b;
}

enum class State { instantiated, initializationMode, stepComplete, terminated, error };
inline const char* stateName(State s) {
    static const char* const names[] = {"instantiated", "initializationMode", "stepComplete",
                                        "terminated", "error"};
    return names[static_cast<int>(s)];
}
inline constexpr State allStates[] = {State::instantiated, State::initializationMode,
                                      State::stepComplete, State::terminated, State::error};

using Fmi2InstanceTest = fixtures::InstanceTest<testmaster::Fmi2Functions, fmi2Component,
                                                  &testmaster::Fmi2Functions::freeInstance>;

// Every test starts from empty records and ends with every block given back
// and no step-finished callback.
class Fmi2Test : public Fmi2InstanceTest {
protected:
    Fmi2Test() : Fmi2InstanceTest(fmi2Library()) {}

    void TearDown() override {
        Fmi2InstanceTest::TearDown();
        EXPECT_EQ(testmaster::stepFinishedCalls(), 0);
    }

    fmi2Component create(const char* name = "ship", fmi2Boolean loggingOn = fmi2False) {
        const fmi2CallbackFunctions cb = testmaster::fmi2RecordingCallbacks();
        return kept(f.instantiate(name, fmi2CoSimulation, testmaster::fmi2Guid(),
                                  "file:///tmp/quaystone/resources", &cb, fmi2False, loggingOn));
    }

    void setInputs(fmi2Component c, int step) {
        double x[6];
        inputsAt(step, x);
        EXPECT_EQ(f.setReal(c, inputRefs, 6, x), fmi2OK);
    }

    // An instance brought into the state the way a master would: stop time
    // 10 s; stepped to 0.3 s; terminated; or failed past the stop time.
    fmi2Component createIn(State s) {
        fmi2Component c = create();
        if (s == State::instantiated) return c;
        EXPECT_EQ(f.setupExperiment(c, fmi2False, 0.0, 0.0, fmi2True, 10.0), fmi2OK);
        EXPECT_EQ(f.enterInitializationMode(c), fmi2OK);
        setInputs(c, 0);
        if (s == State::initializationMode) return c;
        EXPECT_EQ(f.exitInitializationMode(c), fmi2OK);
        for (int k = 0; k < 3; ++k) {
            setInputs(c, k);
            EXPECT_EQ(f.doStep(c, 0.1 * k, 0.1, fmi2True), fmi2OK);
        }
        if (s == State::terminated) {
            EXPECT_EQ(f.terminate(c), fmi2OK);
        }
        if (s == State::error) {
            testmaster::resetRecords();
            EXPECT_EQ(f.doStep(c, record(c)->fmu.core.time, 20.0, fmi2True), fmi2Error);
        }
        EXPECT_EQ(record(c)->fmu.phase, static_cast<std::uint32_t>(s));
        testmaster::resetRecords();
        return c;
    }

    // The one message logged since the last resetRecords, or what went wrong.
    static std::string onlyMessage() {
        const auto logs = testmaster::logRecords();
        if (logs.size() != 1) return std::to_string(logs.size()) + " messages";
        return logs[0].message;
    }
};

}  // namespace fmi2test
