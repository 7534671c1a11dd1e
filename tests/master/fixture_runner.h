// Plays a recorded observer scenario on a loaded Quaystone library and
// compares every real, bit for bit, with the recording.
//
// Plain C++17 with the standard library only (no test framework, no
// operating-system calls): the native GoogleTest suite and the Windows test
// master both use it. The caller loads the library and hands in the entry
// points; the runner instantiates, plays and frees the slave itself.
//
// Fixture format: ASCII text, one record per line, tokens separated by single
// spaces, lines ending in LF (a CR before it is ignored). Every real is
// written as the 16 upper-case hexadecimal digits of its IEEE 754 bits.
//
//   # ...                       comment, ignored
//   scenario <name>             instantiate a fresh slave
//   set <vr> <bits>             fmiSetReal of one value reference
//   initialize <tStart> <stopTimeDefined 0|1> <tStop> <status>
//                               fmiInitializeSlave; <status> is the expected
//                               fmiStatus as a decimal number
//   reset <status>              fmiResetSlave
//   step <t> <h> <status>       fmiDoStep(t, h, newStep = true)
//   reals <bits> x 306          fmiGetReal of value references 0 to 305,
//                               compared with the recording; follows every
//                               initialize, reset and step
//   end                         free the slave
//
// A file may hold several scenarios one after the other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "fmi/fmi1/fmi1_types.h"

extern "C" {
typedef fmiComponent (*FixtureInstantiateSlave)(fmiString instanceName, fmiString fmuGUID,
                                                fmiString fmuLocation, fmiString mimeType,
                                                fmiReal timeout, fmiBoolean visible,
                                                fmiBoolean interactive,
                                                fmiCallbackFunctions functions,
                                                fmiBoolean loggingOn);
typedef void (*FixtureFreeSlaveInstance)(fmiComponent c);
typedef fmiStatus (*FixtureInitializeSlave)(fmiComponent c, fmiReal tStart,
                                            fmiBoolean stopTimeDefined, fmiReal tStop);
typedef fmiStatus (*FixtureResetSlave)(fmiComponent c);
typedef fmiStatus (*FixtureDoStep)(fmiComponent c, fmiReal currentCommunicationPoint,
                                   fmiReal communicationStepSize, fmiBoolean newStep);
typedef fmiStatus (*FixtureSetReal)(fmiComponent c, const fmiValueReference vr[], std::size_t nvr,
                                    const fmiReal value[]);
typedef fmiStatus (*FixtureGetReal)(fmiComponent c, const fmiValueReference vr[], std::size_t nvr,
                                    fmiReal value[]);
}

// The entry points the runner calls (Quaystone_fmiInstantiateSlave and so on).
struct FixtureSlaveApi {
    FixtureInstantiateSlave instantiateSlave;
    FixtureFreeSlaveInstance freeSlaveInstance;
    FixtureInitializeSlave initializeSlave;
    FixtureResetSlave resetSlave;
    FixtureDoStep doStep;
    FixtureSetReal setReal;
    FixtureGetReal getReal;
};

struct FixtureResult {
    bool passed = false;
    // Where the first difference lies; line 0 when the file could not be read.
    std::string scenario;
    int line = 0;
    // Communication steps of the scenario completed before the differing
    // record (the initialize before the first step reports 0).
    int step = 0;
    // First differing value reference, -1 for a status or format problem.
    int valueReference = -1;
    std::uint64_t expected = 0;
    std::uint64_t actual = 0;
    std::string message;
    int snapshots = 0;  // reals records compared in all
};

// guid and fmuLocation are passed to fmiInstantiateSlave as they are.
FixtureResult runFixture(const FixtureSlaveApi& api, const std::string& path, const char* guid,
                         const char* fmuLocation);

// What the records ask of a slave, whatever FMI version plays them. The
// statuses are FMI status numbers (OK 0 ... Fatal 4, the same in every
// version); false means the call was refused.
class FixtureDriver {
public:
    virtual ~FixtureDriver() = default;
    virtual bool start(const std::string& scenario) = 0;  // a fresh instance
    virtual bool set(std::uint32_t vr, double value) = 0;
    virtual int initialize(double tStart, bool stopTimeDefined, double tStop) = 0;
    virtual int reset() = 0;  // FMI 1.0's: clock 0, what was written kept
    virtual int step(double t, double h) = 0;
    virtual bool reals(double values[306]) = 0;  // value references 0 to 305
    virtual void end() = 0;                       // the instance freed
};

FixtureResult runFixtureWith(FixtureDriver& driver, const std::string& path);
