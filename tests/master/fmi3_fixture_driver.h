// The recorded observer scenarios (tests/observer/fixture_runner.h) played on
// an FMI 3.0 instance, as an FMI 3.0 importer would run them. Plain C++17, for
// the native tests and the platform masters under qemu and wine.
//
// FMI 3.0 sets quantities whole, so the driver keeps an image of every real
// written, seeded with the instance's start values, and sets the whole
// quantity of each recorded write. FMI 1.0's initialisation becomes
// fmi3EnterInitializationMode and fmi3ExitInitializationMode, after
// fmi3Reset and the writes once more when the instance was initialised
// before (FMI 3.0 initialises once per reset); FMI 1.0's reset is the same
// with start time 0 and no stop time. A parameter written after
// initialisation waits for the next one, where FMI 1.0 uses it too (its reals
// show it at once, so the comparison takes it as written meanwhile); a write
// of a value the initial equations compute is left out (FMI 3.0 refuses it,
// and in FMI 1.0 initialisation overwrites it).
#pragma once

#include <cstdint>
#include <string>

#include "model_table.h"
#include "tests/master/fmi3_master.h"
#include "tests/master/fixture_runner.h"

namespace testmaster {

// How the driver makes each scenario's instance.
typedef fmi3Instance Fmi3Maker(const Fmi3Functions& f, const char* name);

// fmi3InstantiateCoSimulation with the instantiation token and logging off.
fmi3Instance instantiatePlain(const Fmi3Functions& f, const char* name);

class Fmi3FixtureDriver : public FixtureDriver {
public:
    explicit Fmi3FixtureDriver(const Fmi3Functions& f, Fmi3Maker* make = instantiatePlain)
        : f_(f), make_(make) {}
    ~Fmi3FixtureDriver() override { end(); }
    Fmi3FixtureDriver(const Fmi3FixtureDriver&) = delete;
    Fmi3FixtureDriver& operator=(const Fmi3FixtureDriver&) = delete;

    bool start(const std::string& scenario) override;
    bool set(std::uint32_t vr, double value) override;
    int initialize(double tStart, bool stopTimeDefined, double tStop) override;
    int reset() override;
    int step(double t, double h) override;
    bool reals(double values[model::realCount]) override;
    void end() override;

private:
    bool setWhole(std::uint32_t first);

    const Fmi3Functions& f_;
    Fmi3Maker* make_;
    fmi3Instance instance_ = nullptr;
    bool initialized_ = false;
    double image_[model::realCount] = {};
    // At the first real of each quantity: written since the scenario began;
    // written since the last initialisation and not set yet.
    bool written_[model::realCount] = {};
    bool pending_[model::realCount] = {};
};

}  // namespace testmaster
