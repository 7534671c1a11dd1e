// FMU states: a restored state continues bit for bit as the original did;
// the serialised form is the documented one (slave/snapshot.h,
// docs/fmu-state.md) and reads back in another instance; a blob that is
// short, foreign, of another format, length, version or GUID, or corrupted
// is refused with its reason and nothing allocated.
#include <functional>

#include "fmi2_fixture.h"

namespace fmi2test {
namespace {

// Reads four bytes, lowest first, whatever the host's byte order: 78 56 34 12 gives 0x12345678.
// The cast through unsigned char matters because a plain char may be signed, and 0x89 would
// otherwise widen to 0xFFFFFF89 and set the upper bits. The caller must keep at + 4 within the
// vector, as indexing is unchecked.
std::uint32_t le32(const std::vector<fmi2Byte>& b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + i])) << (8 * i);
    return v;
}

// The inverse of le32: each shift brings the next byte down and the cast keeps the low eight bits,
// so 3 is written as 03 00 00 00. It overwrites in place and never changes the length, but it
// leaves the checksum stale until reseal is called.
void put32(std::vector<fmi2Byte>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<fmi2Byte>(v >> (8 * i));
}

// The low word comes first, so the sign and exponent of a stored double lie in the word at at + 4.
// The NaN clock case below relies on this.
std::uint64_t le64(const std::vector<fmi2Byte>& b, std::size_t at) {
    return static_cast<std::uint64_t>(le32(b, at)) | (static_cast<std::uint64_t>(le32(b, at + 4)) << 32);
}

// The checksum as the format documents it: zlib's CRC-32.
std::uint32_t crc32(const std::vector<fmi2Byte>& b, std::size_t n) {
    // Starting from all ones makes leading zero bytes count; with n of 0 the final complement
    // gives 0.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= static_cast<unsigned char>(b[i]);
        // Bits are taken lowest first, so the register shifts right and uses the reflected
        // polynomial. Working bit by bit without a table keeps this check independent of the
        // library's own code.
        for (int k = 0; k < 8; ++k) crc = (crc & 1u) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

// Recomputes the trailing checksum over everything before it. An altered blob needs this to get
// past the checksum test and be refused for the field that was changed. The blob must hold at
// least four bytes.
void reseal(std::vector<fmi2Byte>& b) {
    put32(b, b.size() - 4, crc32(b, b.size() - 4));
}

class FmuStateTest : public Fmi2Test {
protected:
    std::vector<fmi2Byte> serialized(fmi2Component c, fmi2FMUstate s) {
        // The size is asked for first and the buffer is made exactly that long. The checks are
        // EXPECT because ASSERT cannot return from a function with a value; if the size call fails
        // and leaves n at 0, the result is simply empty.
        std::size_t n = 0;
        EXPECT_EQ(f.serializedFMUstateSize(c, s, &n), fmi2OK);
        std::vector<fmi2Byte> bytes(n);
        EXPECT_EQ(f.serializeFMUstate(c, s, bytes.data(), n), fmi2OK);
        return bytes;
    }

    // Steps on from the instance's clock with the scenario's inputs.
    std::vector<std::uint64_t> continueRun(fmi2Component c, int from, int steps) {
        std::vector<std::uint64_t> seen;
        // The index k sets both the inputs and the communication point 0.1 * k, so from must match
        // the instance's clock: 3 for an instance at 0.3 s.
        for (int k = from; k < from + steps; ++k) {
            setInputs(c, k);
            EXPECT_EQ(f.doStep(c, 0.1 * k, 0.1, fmi2True), fmi2OK);
            for (std::uint64_t b : coreBits(c)) seen.push_back(b);
            // The clock is added after the reals of each step, so a run that matches in its values
            // but drifts in time still compares unequal.
            seen.push_back(bitsOf(record(c)->fmu.core.time));
        }
        return seen;
    }
};

TEST_F(FmuStateTest, ARestoredStateContinuesBitForBit) {
    fmi2Component c = createIn(State::stepComplete);  // at 0.3 s
    fmi2FMUstate s = nullptr;
    ASSERT_EQ(f.getFMUstate(c, &s), fmi2OK);
    // Steps 3 to 27 take the clock from 0.3 s to 2.8 s, well inside the stop time of 10 s. This
    // first run is the reference that the later ones must equal, bit patterns and not rounded
    // values.
    const auto first = continueRun(c, 3, 25);
    ASSERT_EQ(f.setFMUstate(c, s), fmi2OK);
    EXPECT_EQ(continueRun(c, 3, 25), first);
    // Again from the same state, and in another instance through the bytes.
    ASSERT_EQ(f.setFMUstate(c, s), fmi2OK);
    EXPECT_EQ(continueRun(c, 3, 25), first);
    // This instance is only instantiated, with no experiment set up and no initialization, so its
    // phase, clock and values must all come from the bytes.
    fmi2Component other = create("other");
    fmi2FMUstate copy = nullptr;
    const auto bytes = serialized(c, s);
    ASSERT_EQ(f.deSerializeFMUstate(other, bytes.data(), bytes.size(), &copy), fmi2OK);
    ASSERT_EQ(f.setFMUstate(other, copy), fmi2OK);
    EXPECT_EQ(record(other)->fmu.phase, static_cast<std::uint32_t>(State::stepComplete));
    EXPECT_EQ(continueRun(other, 3, 25), first);
    // A state given back to fmi2GetFMUstate is overwritten in place.
    fmi2FMUstate again = s;
    // By now c has run on to 2.8 s, so this call replaces the 0.3 s state in s. It has to follow
    // the last restore from s, and since both names hold one handle, only one is freed.
    ASSERT_EQ(f.getFMUstate(c, &again), fmi2OK);
    EXPECT_EQ(again, s);
    EXPECT_EQ(f.freeFMUstate(c, &s), fmi2OK);
    EXPECT_EQ(f.freeFMUstate(other, &copy), fmi2OK);
    // This second call succeeds only because the first one set copy to null; a freed handle that
    // is still kept elsewhere is refused, as a later test shows.
    EXPECT_EQ(f.freeFMUstate(other, &copy), fmi2OK);  // null: nothing to do
}

// States of every phase come back with their phase and experiment; one taken
// in the error state too, and a master recovers from an error by a restore.
TEST_F(FmuStateTest, EveryPhaseIsKeptAndRestored) {
    for (State s : allStates) {
        SCOPED_TRACE(stateName(s));
        fmi2Component c = createIn(s);
        const Held before = held(c);
        fmi2FMUstate state = nullptr;
        ASSERT_EQ(f.getFMUstate(c, &state), fmi2OK);
        // The reset moves the instance away from the saved state, so the restore has real work to
        // do and cannot pass by leaving things alone.
        ASSERT_EQ(f.reset(c), fmi2OK);
        ASSERT_EQ(f.setFMUstate(c, state), fmi2OK);
        Held after = held(c);
        // The snapshot counters belong to the instance and not to the saved state, so neither the
        // reset nor the restore winds them back. They are checked here, then set equal so that the
        // comparison covers everything else.
        EXPECT_EQ(after.snapshotsMade, before.snapshotsMade + 1);  // the state taken
        EXPECT_EQ(after.snapshotsHeld, before.snapshotsHeld + 1);
        after.snapshotsMade = before.snapshotsMade;
        after.snapshotsHeld = before.snapshotsHeld;
        EXPECT_TRUE(after == before);
        EXPECT_EQ(f.freeFMUstate(c, &state), fmi2OK);
        release(c);
    }
}

// Freed handles stay refused while new states come and go, whichever blocks
// the allocator hands out again (tests/support/state_calls.h). Under ASan and
// memcheck, nothing a freed handle points to is read.
TEST_F(FmuStateTest, FreedHandlesStayRefusedWhileNewStatesComeAndGo) {
    statecalls::expectFreedHandlesStayRefused<Fmi2StateCalls>(
        createIn(State::stepComplete), ": an FMU state this instance has already freed.");
}

// Snapshots the master never freed go back with their instance.
TEST_F(FmuStateTest, FreeInstanceGivesBackTheStatesItStillHolds) {
    // Counted before the instance exists, so the final comparison covers the instance's own blocks
    // as well as its states. Of the three states, b is freed by hand, while a and the deserialized
    // d are left for the release.
    const std::size_t live = testmaster::liveBlocks();
    fmi2Component c = createIn(State::stepComplete);
    fmi2FMUstate a = nullptr, b = nullptr, d = nullptr;
    ASSERT_EQ(f.getFMUstate(c, &a), fmi2OK);
    ASSERT_EQ(f.getFMUstate(c, &b), fmi2OK);
    const auto bytes = serialized(c, a);
    ASSERT_EQ(f.deSerializeFMUstate(c, bytes.data(), bytes.size(), &d), fmi2OK);
    EXPECT_EQ(f.freeFMUstate(c, &b), fmi2OK);
    release(c);
    EXPECT_EQ(testmaster::liveBlocks(), live);
}

TEST_F(FmuStateTest, TheSerialisedFormIsTheDocumentedOne) {
    fmi2Component c = createIn(State::stepComplete);
    fmi2FMUstate s = nullptr;
    ASSERT_EQ(f.getFMUstate(c, &s), fmi2OK);
    const auto b = serialized(c, s);
    const std::string guid = testmaster::fmi2Guid();
    // The fixed header takes 24 bytes and the GUID follows without a terminator, so later offsets
    // depend on its length.
    const std::size_t body = 24 + guid.size();
    // After the GUID come the phase, the flags, four 8-byte times or settings, four 4-byte words,
    // 456 reals and the checksum: 4 + 4 + 32 + 16 + 3648 + 4 = 3708 bytes beyond body.
    ASSERT_EQ(b.size(), body + 4 + 4 + 4 * 8 + 4 * 4 + (306 + 108 + 42) * 8 + 4);
    const unsigned char magic[8] = {0x89, 'Q', 'S', 'S', 0x0D, 0x0A, 0x1A, 0x0A};
    EXPECT_EQ(std::memcmp(b.data(), magic, 8), 0);
    EXPECT_EQ(le32(b, 8), 1u);  // format version
    EXPECT_EQ(le32(b, 12), 2u);  // FMI 2.0
    EXPECT_EQ(le32(b, 16), b.size());
    EXPECT_EQ(le32(b, 20), guid.size());
    EXPECT_EQ(std::string(b.data() + 24, guid.size()), guid);
    const Fmi2Instance* r = record(c);
    EXPECT_EQ(le32(b, body), static_cast<std::uint32_t>(State::stepComplete));
    EXPECT_EQ(le32(b, body + 4), 1u | 8u);  // the stop time defined, in the run and the experiment
    EXPECT_EQ(le64(b, body + 8), bitsOf(r->fmu.core.time));
    // The stop time of 10 s set by createIn is stored twice, here and at body + 32, matching the
    // two flag bits above.
    EXPECT_EQ(le64(b, body + 16), bitsOf(10.0));
    EXPECT_EQ(le64(b, body + 24), bitsOf(0.0));
    EXPECT_EQ(le64(b, body + 32), bitsOf(10.0));
    EXPECT_EQ(le32(b, body + 40), 306u);
    EXPECT_EQ(le32(b, body + 44), 108u);
    EXPECT_EQ(le32(b, body + 48), 42u);
    EXPECT_EQ(le32(b, body + 52), 0u);
    // The reals start at body + 56, after 8 bytes of phase and flags, 32 of doubles and 16 of
    // counts. Comparing bits also tells apart 0.0 and -0.0, and ASSERT stops at the first index
    // that differs.
    for (int k = 0; k < model::realCount; ++k) {
        ASSERT_EQ(le64(b, body + 56 + 8 * k), bitsOf(r->fmu.core.reals[k])) << k;
    }
    EXPECT_EQ(le32(b, b.size() - 4), crc32(b, b.size() - 4));
    EXPECT_EQ(f.freeFMUstate(c, &s), fmi2OK);
}

TEST_F(FmuStateTest, ABadBlobIsRefusedWithItsReasonAndNothingAllocated) {
    fmi2Component c = createIn(State::stepComplete);
    fmi2FMUstate s = nullptr;
    ASSERT_EQ(f.getFMUstate(c, &s), fmi2OK);
    const auto good = serialized(c, s);
    const std::size_t body = 24 + std::strlen(testmaster::fmi2Guid());
    using Bytes = std::vector<fmi2Byte>;
    // Each blob is built only when its case runs, from a fresh copy of good, so alterations never
    // add up. The reason is the message without the function name before it and the full stop
    // after it.
    struct Bad {
        const char* what;
        std::function<Bytes()> make;
        const char* reason;
    };
    // The cases also fix the order of the checks. Cut or foreign blobs are not resealed, yet
    // report length or magic, so those come before the checksum; resealed ones must fail on the
    // altered field. 23 bytes is one less than the header, while the 33-byte text is long enough
    // to reach the magic. Phase 5 is one past error, which is 4, and 0x7FF80000 in the clock's
    // high word makes a NaN whatever the low word holds.
    const std::vector<Bad> bad = {
        {"empty", [] { return Bytes{}; }, "too short to be a serialized FMU state"},
        {"23 bytes", [&] { return Bytes(good.begin(), good.begin() + 23); },
         "too short to be a serialized FMU state"},
        {"cut by one byte", [&] { return Bytes(good.begin(), good.end() - 1); },
         "its recorded length is not the size given"},
        {"one byte more", [&] { Bytes b = good; b.push_back(0); return b; },
         "its recorded length is not the size given"},
        {"text", [] { const std::string t = "a serialized state, honestly, yes"; return Bytes(t.begin(), t.end()); },
         "not a serialized FMU state of this model"},
        {"magic altered", [&] { Bytes b = good; b[1] = 'X'; return b; },
         "not a serialized FMU state of this model"},
        {"format version 2", [&] { Bytes b = good; put32(b, 8, 2); reseal(b); return b; },
         "a serialized FMU state of another format version"},
        {"a bit flipped in a real", [&] { Bytes b = good; b[body + 400] ^= 0x10; return b; },
         "its checksum does not match: the bytes are corrupted"},
        {"the checksum altered", [&] { Bytes b = good; b.back() ^= 1; return b; },
         "its checksum does not match: the bytes are corrupted"},
        {"an FMI 3.0 blob", [&] { Bytes b = good; put32(b, 12, 3); reseal(b); return b; },
         "serialized by another FMI version of this model"},
        {"another GUID", [&] { Bytes b = good; b[26] = b[26] == 'f' ? 'e' : 'f'; reseal(b); return b; },
         "serialized for another GUID"},
        {"the token length altered", [&] { Bytes b = good; put32(b, 20, 37); reseal(b); return b; },
         "its recorded length is not the size given"},
        {"307 reals", [&] { Bytes b = good; put32(b, body + 40, 307); reseal(b); return b; },
         "serialized for another layout of the model's reals"},
        {"phase 5", [&] { Bytes b = good; put32(b, body, 5); reseal(b); return b; },
         "it holds a state no instance can be in"},
        {"an unknown flag", [&] { Bytes b = good; put32(b, body + 4, 0x10); reseal(b); return b; },
         "it holds a state no instance can be in"},
        {"a NaN clock", [&] { Bytes b = good; put32(b, body + 12, 0x7FF80000u); reseal(b); return b; },
         "it holds a state no instance can be in"},
    };
    for (const Bad& k : bad) {
        SCOPED_TRACE(k.what);
        const Bytes bytes = k.make();
        // Clearing the records after the blob is built leaves exactly this call's message and
        // allocations to be counted.
        testmaster::resetRecords();
        const std::size_t live = testmaster::liveBlocks();
        const Held before = held(c);
        // A made-up, non-null handle that is never followed: if the refused call wrote anything to
        // it, even null, the comparison below would show it.
        fmi2FMUstate out = reinterpret_cast<fmi2FMUstate>(0x1234);
        EXPECT_EQ(f.deSerializeFMUstate(c, bytes.empty() ? nullptr : bytes.data(), bytes.size(), &out),
                  fmi2Error);
        EXPECT_EQ(onlyMessage(), std::string("fmi2DeSerializeFMUstate: ") + k.reason + ".");
        EXPECT_EQ(out, reinterpret_cast<fmi2FMUstate>(0x1234));
        EXPECT_EQ(testmaster::allocationCount(), 0u);
        EXPECT_EQ(testmaster::liveBlocks(), live);
        // Held includes the count of snapshots made, so a refused blob must not use up a number
        // either.
        EXPECT_TRUE(held(c) == before);
    }
    EXPECT_EQ(f.freeFMUstate(c, &s), fmi2OK);
}

// The two allocations after instantiation: refused, they leave the instance
// and the master's blocks as they were.
TEST_F(FmuStateTest, ARefusedAllocationFailsTheCallAndNothingElse) {
    fmi2Component c = createIn(State::stepComplete);
    fmi2FMUstate s = nullptr;
    ASSERT_EQ(f.getFMUstate(c, &s), fmi2OK);
    // The bytes are taken before any failure is armed, since the second half of the test needs a
    // valid blob that can fail for lack of memory alone.
    const auto bytes = serialized(c, s);
    const std::size_t live = testmaster::liveBlocks();
    const Held before = held(c);
    fmi2FMUstate out = nullptr;
    testmaster::resetRecords();
    // Armed directly before the call, so the failure strikes the state's own allocation. It is
    // armed again for the deserialization and switched off with 0 before the remaining calls.
    testmaster::failAllocation(1);
    EXPECT_EQ(f.getFMUstate(c, &out), fmi2Error);
    EXPECT_EQ(onlyMessage(), "fmi2GetFMUstate: out of memory for an FMU state.");
    testmaster::resetRecords();
    testmaster::failAllocation(1);
    EXPECT_EQ(f.deSerializeFMUstate(c, bytes.data(), bytes.size(), &out), fmi2Error);
    EXPECT_EQ(onlyMessage(), "fmi2DeSerializeFMUstate: out of memory for an FMU state.");
    testmaster::failAllocation(0);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(testmaster::liveBlocks(), live);
    EXPECT_TRUE(held(c) == before);
    // A buffer one byte short is refused even though the state is valid. The temporary vector
    // lives until the end of the full expression, so its pointer holds for the whole call.
    EXPECT_EQ(f.serializeFMUstate(c, s, std::vector<fmi2Byte>(bytes.size() - 1).data(), bytes.size() - 1),
              fmi2Error);
    EXPECT_EQ(f.freeFMUstate(c, &s), fmi2OK);
}

}  // namespace
}  // namespace fmi2test
