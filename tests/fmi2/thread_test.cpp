// FMI 2.0 instances on many threads at once, each saving, serialising and
// restoring its FMU state as it goes: every instance's 306 reals after every
// step equal, bit for bit, those of the same instance run alone, and every
// block comes back. In rounds, each instance's FMU states are passed by the
// other threads to their instances, which refuse them and change nothing.
#include <algorithm>
#include <thread>

#include "tests/fmi2/fmi2_fixture.h"
#include "tests/support/thread_runs.h"

namespace fmi2test {
namespace {

constexpr int stepCount = 60;

// One instance's run: steps of 0.1 s; at every fifth a state is taken and
// serialised, two steps are made and thrown away by restoring the bytes.
std::vector<std::uint64_t> runInstance(const testmaster::Fmi2Functions& f, int id) {
    const fmi2CallbackFunctions cb = testmaster::fmi2RecordingCallbacks();
    const std::string name = "ship" + std::to_string(id);
    fmi2Component c = f.instantiate(name.c_str(), fmi2CoSimulation, testmaster::fmi2Guid(), "", &cb,
                                    fmi2False, fmi2False);
    std::vector<std::uint64_t> seen;
    if (c == nullptr) return seen;
    const fmi2ValueReference mass = model::vr::mass;
    const double m = 2.0e6 + 1.0e5 * id;
    f.setReal(c, &mass, 1, &m);
    f.setupExperiment(c, fmi2False, 0, 0.0, fmi2True, 100.0);
    f.enterInitializationMode(c);
    f.exitInitializationMode(c);
    for (int k = 0; k < stepCount; ++k) {
        double x[6];
        inputsAt(k + id, x);
        if (k % 5 == 0) {
            fmi2FMUstate s = nullptr;
            std::size_t n = 0;
            f.getFMUstate(c, &s);
            f.serializedFMUstateSize(c, s, &n);
            std::vector<fmi2Byte> bytes(n);
            f.serializeFMUstate(c, s, bytes.data(), n);
            f.freeFMUstate(c, &s);
            f.doStep(c, 0.1 * k, 0.25, fmi2True);
            f.doStep(c, 0.1 * k + 0.25, 0.25, fmi2True);
            f.deSerializeFMUstate(c, bytes.data(), n, &s);
            f.setFMUstate(c, s);
            f.freeFMUstate(c, &s);
        }
        f.setReal(c, inputRefs, 6, x);
        if (f.doStep(c, 0.1 * k, 0.1, fmi2True) != fmi2OK) seen.push_back(~0ull);
        for (std::uint64_t b : coreBits(c)) seen.push_back(b);
    }
    f.terminate(c);
    f.freeInstance(c);
    return seen;
}

class Fmi2ThreadTest : public Fmi2Test {};

TEST_F(Fmi2ThreadTest, InstancesOnManyThreadsMatchTheirRunsAlone) {
    const int cores = std::max(2, static_cast<int>(std::thread::hardware_concurrency()));
    const int most = std::min(cores, 8);
    std::vector<std::vector<std::uint64_t>> alone(most);
    for (int i = 0; i < most; ++i) alone[i] = runInstance(f, i);
    for (int n = 2; n <= most; n *= 2) {
        std::vector<std::vector<std::uint64_t>> together(n);
        std::vector<std::thread> threads;
        for (int i = 0; i < n; ++i) {
            threads.emplace_back([&, i] { together[i] = runInstance(f, i); });
        }
        for (std::thread& t : threads) t.join();
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(together[i].size(), static_cast<std::size_t>(stepCount) * 306) << n << " " << i;
            EXPECT_TRUE(together[i] == alone[i]) << "instance " << i << " of " << n;
        }
    }
}

// One instance of a round: at every step its turn with its states and the
// handles of the others (statecalls::stateTurn), then a step.
std::vector<std::uint64_t> stateRound(const testmaster::Fmi2Functions& f, int id,
                                      threadruns::StateRound& round, bool* ok) {
    const fmi2CallbackFunctions cb = testmaster::fmi2RecordingCallbacks();
    const std::string name = "ship" + std::to_string(id);
    fmi2Component c = f.instantiate(name.c_str(), fmi2CoSimulation, testmaster::fmi2Guid(), "", &cb,
                                    fmi2False, fmi2False);
    const fmi2ValueReference mass = model::vr::mass;
    const double m = 2.0e6 + 1.0e5 * id;
    bool good = c != nullptr && f.setReal(c, &mass, 1, &m) == fmi2OK &&
                f.setupExperiment(c, fmi2False, 0, 0.0, fmi2True, 100.0) == fmi2OK &&
                f.enterInitializationMode(c) == fmi2OK && f.exitInitializationMode(c) == fmi2OK;
    round.made.arriveAndWait();
    std::vector<std::uint64_t> seen;
    for (int k = 0; k < 12 && good; ++k) {
        good = statecalls::stateTurn<Fmi2StateCalls>(
            c, id, round, [&] { return f.doStep(c, 0.1 * k, 0.25, fmi2True) == fmi2OK; });
        double x[6];
        inputsAt(k + id, x);
        good = good && f.setReal(c, inputRefs, 6, x) == fmi2OK &&
               f.doStep(c, 0.1 * k, 0.1, fmi2True) == fmi2OK;
        if (good) {
            for (std::uint64_t b : coreBits(c)) seen.push_back(b);
        }
    }
    round.done.arriveAndWait();
    if (c != nullptr) f.freeInstance(c);
    *ok = good;
    return seen;
}

TEST_F(Fmi2ThreadTest, EachInstanceRefusesTheStatesOfTheOthersOnTheirThreads) {
    const int n = std::min(threadruns::coreCount(), 4);
    threadruns::expectStateRoundsAsAlone(
        [&](int id, threadruns::StateRound& round, bool* ok) { return stateRound(f, id, round, ok); },
        n, 100, "not an FMU state of this instance");
}

}  // namespace
}  // namespace fmi2test
