// Shared helpers of the slave tests: the loaded library, instances with the
// recording callbacks, and bit-exact access to reals.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "model_table.h"
#include "tests/master/test_master.h"
#include "tests/support/bits.h"
#include "tests/support/instance_fixture.h"
#include "tests/support/model_refs.h"

namespace fmi1test {

// The core's record and types, as the tests read them.
using namespace quaystone;

inline constexpr const auto& inputRefs = modelrefs::inputs;

// Inputs that differ per instance and per step.
inline void inputsFor(int instance, int step, double x[6]) {
    const double t = 0.1 * step;
    x[0] = 1.0e5 * (instance + 1) + 10.0 * step;
    x[1] = -2.0e4 + 500.0 * instance;
    x[2] = 3.0e6 * (step % 7);
    x[3] = 5.0 + t * (instance + 1);
    x[4] = -3.0 + 0.5 * t;
    x[5] = 0.01 * step - 0.2 * instance;
}

// One library per path and process, loaded on first use.
inline const testmaster::SlaveFunctions& library(const char* path) {
    static testmaster::SlaveLibrary real;
    static testmaster::SlaveLibrary probe;
    testmaster::SlaveLibrary& lib = std::strcmp(path, QUAYSTONE_PROBE_PATH) == 0 ? probe : real;
    return fixtures::loadedOrAbort(lib, path);
}

using SlaveInstanceTest = fixtures::InstanceTest<testmaster::SlaveFunctions, fmiComponent,
                                                  &testmaster::SlaveFunctions::freeSlaveInstance>;

// Drives one library; every test starts from empty records and ends with
// every block given back and no misuse of the allocator.
class SlaveTest : public SlaveInstanceTest {
protected:
    explicit SlaveTest(const char* path = testmaster::defaultLibraryPath())
        : SlaveInstanceTest(library(path)) {}

    void TearDown() override {
        SlaveInstanceTest::TearDown();
        EXPECT_EQ(testmaster::stepFinishedCalls(), 0);
    }

    // An instance freed at the end of the test.
    fmiComponent create(const char* name = "ship", const char* location = "file:///C:/res") {
        return kept(f.instantiateSlave(name, testmaster::modelGuid(), location, "", 0.0,
                                       fmiFalse, fmiFalse, testmaster::recordingCallbacks(),
                                       fmiFalse));
    }

    fmiComponent createInitialized(double tStart = 0.0) {
        fmiComponent c = create();
        EXPECT_EQ(f.initializeSlave(c, tStart, fmiFalse, 0.0), fmiOK);
        return c;
    }

    double get(fmiComponent c, fmiValueReference vr) {
        double x = -1.0;
        EXPECT_EQ(f.getReal(c, &vr, 1, &x), fmiOK);
        return x;
    }

    void set(fmiComponent c, fmiValueReference vr, double x) {
        EXPECT_EQ(f.setReal(c, &vr, 1, &x), fmiOK);
    }

    std::vector<std::uint64_t> allReals(fmiComponent c) {
        std::vector<fmiValueReference> vr(model::realCount);
        std::vector<double> x(model::realCount);
        for (int k = 0; k < model::realCount; ++k) {
            vr[k] = static_cast<fmiValueReference>(k);
        }
        EXPECT_EQ(f.getReal(c, vr.data(), vr.size(), x.data()), fmiOK);
        std::vector<std::uint64_t> b(x.size());
        for (std::size_t k = 0; k < x.size(); ++k) {
            b[k] = bitsOf(x[k]);
        }
        return b;
    }

    static SlaveInstance* record(fmiComponent c) { return testmaster::instanceRecord(c); }
};

}  // namespace fmi1test
