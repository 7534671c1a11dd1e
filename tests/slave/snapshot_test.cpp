// Snapshots straight through the core: what a restore brings back, the
// serialised form as docs/fmu-state.md gives it, the order of a blob's
// checks, and the handles of an instance's own table.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "model_table.h"
#include "slave/slave.h"
#include "slave/snapshot.h"
#include "tests/slave/core_host.h"

namespace {

using namespace quaystone;

using coretest::CountingHost;
namespace vr = model::vr;

constexpr std::uint32_t phases = 5;
// The fixture writes its blobs under this identity and most tests read them back under it; a
// reader with another version or token is refused, as the spoiled-blob cases show.
const SnapshotIdentity identity{7, "{token}", phases};

// Two instances share one counting host, each with its own snapshot table. Instance a is
// initialised and stepped, while b is only created, so whatever b holds after a restore beyond its
// defaults came from the snapshot.
class Snapshots : public ::testing::Test {
protected:
    void SetUp() override {
        SlaveFault fault = SlaveFault::none;
        for (SlaveInstance*& s : instances) {
            s = instanceCreate(SlaveSetup{"ship", coretest::hostOf(&host), snapshotOwnerSize},
                               &fault);
            ASSERT_NE(s, nullptr);
        }
        snapshotTableSetup(&tables[0], instances[0]);
        snapshotTableSetup(&tables[1], instances[1]);
        a = instances[0];
        b = instances[1];
        // The mass goes in before instanceInitialize, since quantities such as massInverse are
        // worked out from it there. The step must then start at 0.25, the clock the initialisation
        // set, or it is refused as off the clock.
        const double heavier = 2.5e6;
        const std::uint32_t mass = vr::mass;
        ASSERT_EQ(instanceSetReal(a, &mass, 1, &heavier), SlaveFault::none);
        a->experimentStartTime = 0.25;
        ASSERT_EQ(instanceInitialize(a, 0.25, true, 9.0), SlaveFault::none);
        ASSERT_EQ(instanceDoStep(a, 0.25, 0.33), SlaveFault::none);
    }
    // Snapshots go before the instance they are freed through. Tests may therefore leave handles
    // live, as serialized does, and the host's count must still return to 0.
    void TearDown() override {
        snapshotFreeAll(instances[0], &tables[0]);
        snapshotFreeAll(instances[1], &tables[1]);
        instanceFree(instances[0]);
        instanceFree(instances[1]);
        EXPECT_EQ(host.live, 0);
    }
    // Snapshots a in phase 3 and returns its blob; the snapshot stays live in tables[0] under
    // *handle. The checks are EXPECT because gtest's ASSERT returns without a value, which a
    // function returning a vector can't do.
    std::vector<std::uint8_t> serialized(SnapshotHandle* handle) {
        SlaveSnapshot* s = nullptr;
        EXPECT_EQ(snapshotCreate(a, &tables[0], handle, &s), SlaveFault::none);
        snapshotTake(s, a, 3);
        std::vector<std::uint8_t> bytes(snapshotSerializedSize(identity));
        EXPECT_EQ(snapshotSerialize(s, identity, bytes.data(), bytes.size()), SlaveFault::none);
        return bytes;
    }
    CountingHost host;
    SlaveInstance* instances[2] = {};
    SnapshotTable tables[2] = {};
    SlaveInstance* a = nullptr;
    SlaveInstance* b = nullptr;
};

// Serialised in one instance, read and restored in another: every carried
// field, bit for bit, and the phase.
TEST_F(Snapshots, RestoreInAnotherInstanceCarriesEverything) {
    SnapshotHandle handle = 0;
    const std::vector<std::uint8_t> bytes = serialized(&handle);
    // Spelled out so that a change in what is carried shows up here: 306 + 108 + 42 = 456 doubles
    // take 3648 bytes, the other terms 91, together 3739.
    EXPECT_EQ(bytes.size(), 24 + 7 + 4 + 4 + 4 * 8 + 4 * 4 + (306 + 108 + 42) * 8 + 4);
    SnapshotHandle read = 0;
    ASSERT_EQ(snapshotDeserialize(b, &tables[1], identity, bytes.data(), bytes.size(), &read),
              SlaveFault::none);
    SlaveSnapshot* s = nullptr;
    ASSERT_EQ(snapshotFind(&tables[1], read, &s), SlaveFault::none);
    EXPECT_EQ(s->phase, 3u);
    snapshotRestore(b, s);
    // These loops walk the core's own lists of carried members, so a member added there is
    // compared without a change here. Times and arrays go through memcmp, which tells -0.0 from
    // 0.0 and lets equal NaNs match.
    for (bool SlaveInstance::*flag : carriedFlags) EXPECT_EQ(b->*flag, a->*flag);
    for (double SlaveInstance::*time : carriedTimes) {
        EXPECT_EQ(std::memcmp(&(b->*time), &(a->*time), sizeof(double)), 0);
    }
    for (const CarriedArray& array : carriedArrays) {
        EXPECT_EQ(std::memcmp(carriedArray(b, array), carriedArray(a, array),
                              array.count * sizeof(double)),
                  0);
    }
    // What the fast loop verified is not carried over: b has to verify again on its next step,
    // which must still give the same bits as a's.
    EXPECT_FALSE(b->fast.verified);
    // The two go on alike.
    ASSERT_EQ(instanceDoStep(a, a->time, 0.5), SlaveFault::none);
    ASSERT_EQ(instanceDoStep(b, b->time, 0.5), SlaveFault::none);
    EXPECT_EQ(std::memcmp(a->reals, b->reals, sizeof a->reals), 0);
}

// The checks in their documented order: each blob breaks one rule.
TEST_F(Snapshots, EachSpoiledBlobGivesItsFault) {
    SnapshotHandle handle = 0;
    const std::vector<std::uint8_t> good = serialized(&handle);
    // Copies the good blob with one byte replaced and its stored checksum left as it was. Passing
    // good[200] ^ 1 flips the lowest bit, so that byte differs whatever it held.
    auto changed = [&](std::size_t at, std::uint8_t value) {
        std::vector<std::uint8_t> b2 = good;
        b2[at] = value;
        return b2;
    };
    const SnapshotIdentity otherVersion{8, "{token}", phases};
    // Differs only in the case of one letter and keeps the token's length, so the refusal must
    // come from comparing characters, not from the blob's size.
    const SnapshotIdentity otherToken{7, "{tokeN}", phases};
    const std::vector<std::uint8_t> cut(good.begin(), good.end() - 1);
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
        const SnapshotIdentity* as;
        SlaveFault fault;
    } cases[] = {
        {"short", std::vector<std::uint8_t>(good.begin(), good.begin() + 23), &identity,
         SlaveFault::blobShort},
        {"no magic", changed(1, 'X'), &identity, SlaveFault::blobForeign},
        {"format 2", changed(8, 2), &identity, SlaveFault::blobFormat},
        {"cut", cut, &identity, SlaveFault::blobLength},
        {"a byte of the reals", changed(200, good[200] ^ 1), &identity, SlaveFault::blobChecksum},
        {"another version", good, &otherVersion, SlaveFault::blobVersion},
        {"another token", good, &otherToken, SlaveFault::blobToken},
    };
    for (const auto& c : cases) {
        SnapshotHandle made = 0;
        EXPECT_EQ(snapshotDeserialize(b, &tables[1], *c.as, c.bytes.data(), c.bytes.size(), &made),
                  c.fault)
            << c.what;
        // A refused blob hands out no handle, and after all the cases b's table still counts no
        // snapshot.
        EXPECT_EQ(made, 0u) << c.what;
    }
    EXPECT_EQ(tables[1].count, 0u);
}

// A handle is found only in the table that gave it out, and only while live.
TEST_F(Snapshots, HandlesBelongToTheirTable) {
    SnapshotHandle handle = 0;
    serialized(&handle);
    SlaveSnapshot* s = nullptr;
    EXPECT_EQ(snapshotFind(&tables[0], handle, &s), SlaveFault::none);
    // tables[1] has given out nothing, yet the answer is stateForeign and not stateFreed, so a
    // handle has to tell which table it came from.
    EXPECT_EQ(snapshotFind(&tables[1], handle, &s), SlaveFault::stateForeign);
    // 0 is the null handle, which is why handles start at 0 in these tests.
    EXPECT_EQ(snapshotFind(&tables[0], 0, &s), SlaveFault::stateNull);
    snapshotFree(a, &tables[0], handle);
    EXPECT_EQ(snapshotFind(&tables[0], handle, &s), SlaveFault::stateFreed);
    SnapshotHandle next = 0;
    serialized(&next);
    // A freed handle's value must not come back for the next snapshot, or the stale handle would
    // find the new one instead of giving stateFreed.
    EXPECT_NE(next, handle);
    EXPECT_EQ(snapshotFind(&tables[0], handle, &s), SlaveFault::stateFreed);
}

}  // namespace
