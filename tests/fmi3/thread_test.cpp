// Whole FMI 3.0 life cycles of N instances on N threads at once, N from 2 to
// the number of cores: every instance ends with the bits it has alone, and the
// shared recording allocator (through the test build's seam) sees every block
// come back. In rounds, each instance's FMU states are passed by the other
// threads to their instances, which refuse them and change nothing. Under
// ThreadSanitizer (preset tsan) the same runs prove there is no race.
#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "fmi3_fixture.h"
#include "tests/support/thread_runs.h"

namespace fmi3test {
namespace {

using Fmi3ThreadTest = Fmi3Test;

// Instantiate, initialise, steps, an FMU state taken and restored, terminate,
// reset, again; returns every real after every step. Every third instance
// takes the stage sequence for every sub-step, so both paths run side by side.
std::vector<std::uint64_t> lifeCycle(const testmaster::Fmi3Functions& f, int id, bool* ok) {
    std::vector<std::uint64_t> trace;
    *ok = false;
    const std::string name = "ship" + std::to_string(id);
    fmi3Instance i = testmaster::instantiateRecorded(f, name.c_str());
    if (i == nullptr) return trace;
    testmaster::fmi3SlaveRecord(i)->fast.referenceStepsOnly = (id % 3 == 2);
    fmi3ValueReference all[model::realCount];
    const std::size_t n = testmaster::allVariables(all);
    double reals[model::realCount];
    const fmi3ValueReference both[2] = {vr::controlForce, vr::measuredPosition};
    const fmi3ValueReference pose = vr::initialPose;
    const double initialPose[3] = {0.0, 0.0, 0.1 * id};
    bool good = true;
    for (int run = 0; run < 2 && good; ++run) {
        good = f.setFloat64(i, &pose, 1, initialPose, 3) == fmi3OK &&
               f.enterInitializationMode(i, false, 0.0, 0.0, true, 100.0) == fmi3OK &&
               f.exitInitializationMode(i) == fmi3OK;
        fmi3FMUState saved = nullptr;
        for (int k = 0; k < 40 && good; ++k) {
            double force[3];
            double position[3];
            inputsAt(k + id, force, position);
            const double values[6] = {force[0],    force[1],    force[2],
                                      position[0], position[1], position[2]};
            bool event = false, stop = false, early = false;
            double last = 0.0;
            good = f.setFloat64(i, both, 2, values, 6) == fmi3OK &&
                   f.doStep(i, 0.1 * k, 0.1, true, &event, &stop, &early, &last) == fmi3OK &&
                   f.getFloat64(i, all, n, reals, model::realCount) == fmi3OK;
            for (double v : reals) trace.push_back(bitsOf(v));
            if (k == 20) good = good && f.getFMUState(i, &saved) == fmi3OK;
        }
        // Back to step 20 and on to its end again: the trace repeats.
        good = good && f.setFMUState(i, saved) == fmi3OK &&
               f.freeFMUState(i, &saved) == fmi3OK && f.terminate(i) == fmi3OK &&
               f.reset(i) == fmi3OK;
    }
    f.freeInstance(i);
    *ok = good;
    return trace;
}

TEST_F(Fmi3ThreadTest, InstancesOnEveryThreadCountMatchSeparateRuns) {
    // Three blocks per instance, one per run's FMU state and the table of
    // the instance's states.
    threadruns::expectTogetherAsAlone([&](int id, bool* ok) { return lifeCycle(f, id, ok); }, 6);
}

// One instance of a round: at every step its turn with its states and the
// handles of the others (statecalls::stateTurn), then a step.
std::vector<std::uint64_t> stateRound(const testmaster::Fmi3Functions& f, int id,
                                      threadruns::StateRound& round, bool* ok) {
    const std::string name = "ship" + std::to_string(id);
    fmi3Instance i = testmaster::instantiateRecorded(f, name.c_str());
    const fmi3ValueReference mass = vr::mass;
    const double m = 2.0e6 + 1.0e5 * id;
    bool good = i != nullptr && f.setFloat64(i, &mass, 1, &m, 1) == fmi3OK &&
                f.enterInitializationMode(i, false, 0.0, 0.0, true, 100.0) == fmi3OK &&
                f.exitInitializationMode(i) == fmi3OK;
    round.made.arriveAndWait();
    fmi3ValueReference all[model::realCount];
    const std::size_t count = testmaster::allVariables(all);
    double reals[model::realCount];
    const fmi3ValueReference both[2] = {vr::controlForce, vr::measuredPosition};
    bool event = false, stop = false, early = false;
    double last = 0.0;
    const auto step = [&](double t, double h) {
        return f.doStep(i, t, h, true, &event, &stop, &early, &last) == fmi3OK;
    };
    std::vector<std::uint64_t> trace;
    for (int k = 0; k < 12 && good; ++k) {
        good = statecalls::stateTurn<Fmi3StateCalls>(i, id, round,
                                                    [&] { return step(0.1 * k, 0.25); });
        double force[3], position[3];
        inputsAt(k + id, force, position);
        const double values[6] = {force[0], force[1], force[2], position[0], position[1], position[2]};
        good = good && f.setFloat64(i, both, 2, values, 6) == fmi3OK && step(0.1 * k, 0.1) &&
               f.getFloat64(i, all, count, reals, model::realCount) == fmi3OK;
        for (double v : reals) trace.push_back(bitsOf(v));
    }
    round.done.arriveAndWait();
    if (i != nullptr) f.freeInstance(i);
    *ok = good;
    return trace;
}

TEST_F(Fmi3ThreadTest, EachInstanceRefusesTheStatesOfTheOthersOnTheirThreads) {
    const int n = std::min(threadruns::coreCount(), 4);
    threadruns::expectStateRoundsAsAlone(
        [&](int id, threadruns::StateRound& round, bool* ok) { return stateRound(f, id, round, ok); },
        n, 100, "not an FMU state of this instance");
}

}  // namespace
}  // namespace fmi3test
