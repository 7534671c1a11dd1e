// Shared helpers of the FMI 3.0 tests: the test build of the library (with
// the seam that hands it the test master's allocator), instances whose blocks
// the recorder counts, the FMI 1.0 library for comparisons, bit-exact reads.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fmi/fmi3/fmi3_adapter.h"
#include "model_table.h"
#include "tests/master/fmi3_fixture_driver.h"
#include "tests/master/fmi3_master.h"
#include "tests/master/test_master.h"
#include "tests/support/bits.h"
#include "tests/support/held.h"
#include "tests/support/instance_fixture.h"
#include "tests/support/state_calls.h"

namespace fmi3test {

// The adapter's record and modes, as the tests read them.
using namespace quaystone;

namespace vr = model::vr;

inline constexpr fmi3ValueReference timeVr = model::realCount;

// One loaded library per kind and process.
inline const testmaster::Fmi3Functions& seamLibrary() {
    static testmaster::Fmi3Library lib;
    return fixtures::loadedOrAbort(lib, testmaster::fmi3SeamLibraryPath());
}

inline const testmaster::SlaveFunctions& fmi1Library() {
    static testmaster::SlaveLibrary lib;
    return fixtures::loadedOrAbort(lib, testmaster::defaultLibraryPath());
}

// The inputs of a run as the two 3-element arrays, different per step.
inline void inputsAt(int step, double force[3], double position[3]) {
    const double t = 0.1 * step;
    force[0] = 1.5e5 + 2.0e3 * step;
    force[1] = -2.0e4 + 10.0 * step;
    force[2] = 3.0e6 * ((step % 5) - 2);
    position[0] = 4.0 + 0.3 * t;
    position[1] = -1.0 + 0.1 * t;
    position[2] = 0.2 + 0.05 * t;  // the heading turns: sine and cosine at work
}

inline Fmi3Instance* adapterRecord(fmi3Instance i) {
    return fmi3Record(i);
}

// Everything of an instance a call may change, its log switch among it.
using heldstate::Held;

inline Held held(fmi3Instance i) {
    const Fmi3Instance* r = adapterRecord(i);
    return heldstate::of(r->fmu, r->errorsLogged ? 1u : 0u);
}

// The FMI 3.0 view of tests/support/state_calls.h.
struct Fmi3StateCalls {
    using Instance = fmi3Instance;
    using FmuState = fmi3FMUState;
    using Byte = fmi3Byte;
    using Status = fmi3Status;
    static constexpr Status ok = fmi3OK;
    static constexpr Status error = fmi3Error;
    static constexpr StateCallNames names{
        "fmi3GetFMUState",           "fmi3SetFMUState",       "fmi3FreeFMUState",
        "fmi3SerializedFMUStateSize", "fmi3SerializeFMUState", "fmi3DeserializeFMUState"};
    static Status get(Instance i, FmuState* s) { return seamLibrary().getFMUState(i, s); }
    static Status set(Instance i, FmuState s) { return seamLibrary().setFMUState(i, s); }
    static Status free(Instance i, FmuState* s) { return seamLibrary().freeFMUState(i, s); }
    static Status size(Instance i, FmuState s, std::size_t* n) {
        return seamLibrary().serializedFMUStateSize(i, s, n);
    }
    static Status serialize(Instance i, FmuState s, Byte* bytes, std::size_t n) {
        return seamLibrary().serializeFMUState(i, s, bytes, n);
    }
    static Status deserialize(Instance i, const Byte* bytes, std::size_t n, FmuState* s) {
        return seamLibrary().deserializeFMUState(i, bytes, n, s);
    }
    static Held held(Instance i) { return fmi3test::held(i); }
    static std::uint32_t& made(Instance i) { return adapterRecord(i)->fmu.snapshots.made; }
};

inline Fmi3Mode modeOf(fmi3Instance i) {
    return fmi3ModeOf(adapterRecord(i));
}

// The states as the messages name them.
inline const char* modeName(Fmi3Mode mode) {
    static const char* const names[] = {"the instantiated state", "initialization mode",
                                        "step mode", "the terminated state"};
    return names[static_cast<int>(mode)];
}

using Fmi3InstanceTest = fixtures::InstanceTest<testmaster::Fmi3Functions, fmi3Instance,
                                                  &testmaster::Fmi3Functions::freeInstance>;

// Every test starts from empty records and ends with every block given back
// and no misuse of the allocator.
class Fmi3Test : public Fmi3InstanceTest {
public:
    Fmi3Test() : Fmi3InstanceTest(seamLibrary()) {}

    using Fmi3InstanceTest::f;
    using Fmi3InstanceTest::release;

    // An instance from the recording allocator, logging on, freed at the end.
    fmi3Instance create(const char* name = "ship") {
        return kept(testmaster::instantiateRecorded(f, name));
    }

    // Instantiated, initialised from 0 with a stop time of 10 s, in step mode.
    fmi3Instance createRunning(double stopTime = 10.0) {
        fmi3Instance i = create();
        EXPECT_EQ(f.enterInitializationMode(i, false, 0.0, 0.0, true, stopTime), fmi3OK);
        EXPECT_EQ(f.exitInitializationMode(i), fmi3OK);
        return i;
    }

    // An instance brought into the mode: initialised from 0 with a stop time
    // of 10 s and one 0.3 s step for step mode and terminated.
    fmi3Instance createIn(Fmi3Mode mode) {
        fmi3Instance i = create();
        if (mode == Fmi3Mode::instantiated) return i;
        EXPECT_EQ(f.enterInitializationMode(i, false, 0.0, 0.0, true, 10.0), fmi3OK);
        if (mode == Fmi3Mode::initializationMode) return i;
        setInputs(i, 1);
        EXPECT_EQ(f.exitInitializationMode(i), fmi3OK);
        EXPECT_EQ(step(i, 0.0, 0.3), fmi3OK);
        if (mode == Fmi3Mode::terminated) {
            EXPECT_EQ(f.terminate(i), fmi3OK);
        }
        testmaster::resetRecords();
        return i;
    }

    fmi3Status step(fmi3Instance i, double t, double h) {
        bool event = true;
        bool stop = true;
        bool early = true;
        double last = -1.0;
        const fmi3Status s = f.doStep(i, t, h, true, &event, &stop, &early, &last);
        EXPECT_FALSE(event);
        EXPECT_FALSE(stop);
        EXPECT_FALSE(early);
        EXPECT_EQ(bitsOf(last), bitsOf(record(i)->time));
        return s;
    }

    void setInputs(fmi3Instance i, int k) {
        double force[3];
        double position[3];
        inputsAt(k, force, position);
        const fmi3ValueReference both[2] = {vr::controlForce, vr::measuredPosition};
        const double values[6] = {force[0], force[1],    force[2],
                                  position[0], position[1], position[2]};
        EXPECT_EQ(f.setFloat64(i, both, 2, values, 6), fmi3OK);
    }

    // The 306 reals through FMI 3.0: every variable but time, whole.
    std::vector<std::uint64_t> allReals(fmi3Instance i) {
        fmi3ValueReference refs[model::realCount];
        double values[model::realCount];
        const std::size_t n = testmaster::allVariables(refs);
        EXPECT_EQ(f.getFloat64(i, refs, n, values, model::realCount), fmi3OK);
        std::vector<std::uint64_t> bits;
        for (double v : values) {
            bits.push_back(bitsOf(v));
        }
        return bits;
    }

    static SlaveInstance* record(fmi3Instance i) { return testmaster::fmi3SlaveRecord(i); }
};

// An FMI 1.0 instance of the same core beside an FMI 3.0 one: the same
// parameters, inputs, start times and communication points.
class Fmi1Twin {
public:
    Fmi1Twin() : f1(fmi1Library()) {
        c = f1.instantiateSlave("twin", testmaster::modelGuid(), "file:///C:/res", "", 0.0,
                                fmiFalse, fmiFalse, testmaster::recordingCallbacks(), fmiFalse);
        EXPECT_NE(c, nullptr);
    }
    ~Fmi1Twin() { f1.freeSlaveInstance(c); }
    Fmi1Twin(const Fmi1Twin&) = delete;
    Fmi1Twin& operator=(const Fmi1Twin&) = delete;

    void set(fmiValueReference ref, double x) { EXPECT_EQ(f1.setReal(c, &ref, 1, &x), fmiOK); }
    void setInputs(int k) {
        double force[3];
        double position[3];
        inputsAt(k, force, position);
        for (fmiValueReference e = 0; e < 3; ++e) {
            set(vr::controlForce + e, force[e]);
            set(vr::measuredPosition + e, position[e]);
        }
    }

    const testmaster::SlaveFunctions& f1;
    fmiComponent c = nullptr;
};

// The same 306 reals through FMI 1.0, value reference by value reference.
inline std::vector<std::uint64_t> fmi1Reals(const testmaster::SlaveFunctions& f1,
                                            fmiComponent c) {
    std::vector<fmiValueReference> refs(model::realCount);
    std::vector<double> values(model::realCount);
    for (int k = 0; k < model::realCount; ++k) {
        refs[k] = static_cast<fmiValueReference>(k);
    }
    EXPECT_EQ(f1.getReal(c, refs.data(), refs.size(), values.data()), fmiOK);
    std::vector<std::uint64_t> bits;
    for (double v : values) {
        bits.push_back(bitsOf(v));
    }
    return bits;
}

}  // namespace fmi3test
