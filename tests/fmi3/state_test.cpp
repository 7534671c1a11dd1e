// FMI 3.0 FMU states: a restored state continues bit for bit as the original
// run did, in the same instance or another, from memory or from bytes; the
// state machine's state travels with it; blocks come and go as they should.
#include "fmi3_fixture.h"

namespace fmi3test {
namespace {

using Fmi3StateTest = Fmi3Test;

// Steps k .. to-1 of a run with changing inputs and a turning heading.
void run(Fmi3StateTest& t, fmi3Instance i, int from, int to) {
    for (int k = from; k < to; ++k) {
        t.setInputs(i, k);
        ASSERT_EQ(t.step(i, 0.1 * k, 0.1), fmi3OK) << k;
    }
}

std::vector<fmi3Byte> serialize(const testmaster::Fmi3Functions& f, fmi3Instance i,
                                fmi3FMUState s) {
    std::size_t n = 0;
    EXPECT_EQ(f.serializedFMUStateSize(i, s, &n), fmi3OK);
    std::vector<fmi3Byte> bytes(n);
    EXPECT_EQ(f.serializeFMUState(i, s, bytes.data(), n), fmi3OK);
    return bytes;
}

TEST_F(Fmi3StateTest, RestoredStatesContinueBitForBit) {
    fmi3Instance original = createRunning();
    run(*this, original, 0, 12);
    fmi3FMUState saved = nullptr;
    ASSERT_EQ(f.getFMUState(original, &saved), fmi3OK);
    const std::vector<fmi3Byte> bytes = serialize(f, original, saved);
    run(*this, original, 12, 30);
    const std::vector<std::uint64_t> end = allReals(original);
    const std::uint64_t clock = bitsOf(record(original)->time);

    // Back into the same instance, twice from the same state.
    for (int again = 0; again < 2; ++again) {
        ASSERT_EQ(f.setFMUState(original, saved), fmi3OK);
        run(*this, original, 12, 30);
        EXPECT_EQ(allReals(original), end) << again;
        EXPECT_EQ(bitsOf(record(original)->time), clock);
    }
    // Into another instance, from the bytes, even one that was terminated.
    fmi3Instance other = createIn(Fmi3Mode::terminated);
    fmi3FMUState read = nullptr;
    ASSERT_EQ(f.deserializeFMUState(other, bytes.data(), bytes.size(), &read), fmi3OK);
    ASSERT_EQ(f.setFMUState(other, read), fmi3OK);
    EXPECT_EQ(modeOf(other), Fmi3Mode::stepMode);
    run(*this, other, 12, 30);
    EXPECT_EQ(allReals(other), end);
    // The state read back serialises to the same bytes.
    EXPECT_EQ(serialize(f, other, read), bytes);
    EXPECT_EQ(f.freeFMUState(other, &read), fmi3OK);
    EXPECT_EQ(read, nullptr);
    EXPECT_EQ(f.freeFMUState(original, &saved), fmi3OK);
}

// A failed step terminates the instance; the state saved before it leads
// back into step mode, where a shorter step succeeds.
TEST_F(Fmi3StateTest, SavedStateRecoversFromAFailedStep) {
    fmi3Instance i = createRunning(1.0);
    run(*this, i, 0, 5);
    fmi3FMUState saved = nullptr;
    ASSERT_EQ(f.getFMUState(i, &saved), fmi3OK);
    EXPECT_EQ(step(i, 0.5, 1.0), fmi3Error);
    EXPECT_EQ(modeOf(i), Fmi3Mode::terminated);
    ASSERT_EQ(f.setFMUState(i, saved), fmi3OK);
    EXPECT_EQ(modeOf(i), Fmi3Mode::stepMode);
    EXPECT_EQ(step(i, 0.5, 0.5), fmi3OK);
    EXPECT_EQ(f.freeFMUState(i, &saved), fmi3OK);
}

// The state of initialization mode keeps the experiment: restored, exiting
// initialises with the start time set then.
TEST_F(Fmi3StateTest, InitializationModeStateKeepsTheExperiment) {
    fmi3Instance i = create();
    ASSERT_EQ(f.enterInitializationMode(i, false, 0.0, 7.5, true, 20.0), fmi3OK);
    fmi3FMUState saved = nullptr;
    ASSERT_EQ(f.getFMUState(i, &saved), fmi3OK);
    ASSERT_EQ(f.reset(i), fmi3OK);
    ASSERT_EQ(f.setFMUState(i, saved), fmi3OK);  // reset kept it valid
    EXPECT_EQ(modeOf(i), Fmi3Mode::initializationMode);
    ASSERT_EQ(f.exitInitializationMode(i), fmi3OK);
    EXPECT_EQ(record(i)->time, 7.5);
    EXPECT_EQ(record(i)->stopTime, 20.0);
    EXPECT_EQ(f.freeFMUState(i, &saved), fmi3OK);
}

// Freed handles stay refused while new states come and go, whichever blocks
// the allocator hands out again (tests/support/state_calls.h). Under ASan and
// memcheck, nothing a freed handle points to is read.
TEST_F(Fmi3StateTest, FreedHandlesStayRefusedWhileNewStatesComeAndGo) {
    statecalls::expectFreedHandlesStayRefused<Fmi3StateCalls>(
        createRunning(), ": an FMU state this instance has already freed");
}

// One block per new FMU state and none for overwriting one, and the table
// of the instance's states, taken with the first and grown by doubling;
// what the importer never frees goes back with the instance.
TEST_F(Fmi3StateTest, BlocksOfFmuStates) {
    fmi3Instance i = createRunning();
    const std::size_t before = testmaster::allocationCount();
    fmi3FMUState s = nullptr;
    ASSERT_EQ(f.getFMUState(i, &s), fmi3OK);
    EXPECT_EQ(testmaster::allocationCount(), before + 2);  // the state and the table
    fmi3FMUState same = s;
    run(*this, i, 0, 3);
    ASSERT_EQ(f.getFMUState(i, &same), fmi3OK);  // overwritten in place
    EXPECT_EQ(same, s);
    EXPECT_EQ(testmaster::allocationCount(), before + 2);
    fmi3FMUState kept = nullptr;
    ASSERT_EQ(f.getFMUState(i, &kept), fmi3OK);
    EXPECT_EQ(testmaster::allocationCount(), before + 3);
    EXPECT_EQ(f.freeFMUState(i, &s), fmi3OK);
    fmi3FMUState none = nullptr;
    EXPECT_EQ(f.freeFMUState(i, &none), fmi3OK);  // a null state is no state
    // The ninth state held grows the table of eight: one block more, the
    // old one given back.
    std::vector<fmi3FMUState> more(8, nullptr);
    for (fmi3FMUState& m : more) ASSERT_EQ(f.getFMUState(i, &m), fmi3OK);
    EXPECT_EQ(testmaster::allocationCount(), before + 3 + 8 + 1);
    for (fmi3FMUState& m : more) ASSERT_EQ(f.freeFMUState(i, &m), fmi3OK);
    const std::size_t live = testmaster::liveBlocks();
    release(i);  // kept and the table go back with it
    EXPECT_EQ(testmaster::liveBlocks(), live - 5);
}

}  // namespace
}  // namespace fmi3test
