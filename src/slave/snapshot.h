// Snapshots of a whole instance (what FMI 2.0 and 3.0 call an FMU state) and
// their serialised form, the same for every FMI version. Nothing here logs or
// names an FMI type; every failure comes back as a SlaveFault.
//
// A snapshot holds everything a restored instance needs to continue bit for
// bit as the original did: what the instance record lists as carried
// (instance/slave_instance.h: the flags, the clock, the stop time and the
// experiment, the 306 reals, the temporaries and the workspace) and the phase
// of the adapter's state machine. It does not hold the host services, the
// name, the resource location or the fast loop's cache: a restore keeps the
// instance's own and sends the next step back to the fast loop's checks.
//
// The FMU states of an instance are its own: each adapter record holds one
// SnapshotTable, and a master holds a state as a SnapshotHandle, a number
// made from the table's tag and the state's serial number, never an address.
// A handle is looked up in the calling instance's own table, so nothing it
// might point to is ever read; a freed handle never becomes valid again (its
// serial number is not given out twice), and a handle of another instance is
// not found, as no two live instances share a tag.
//
//   snapshotTableSetup(&table, record);       // at instantiation
//   snapshotCreate(instance, &table, &handle, &s); // a new state s
//   snapshotFind(&table, handle, &s);         // none, or why the handle is refused
//   snapshotTake(s, instance, phase);         // instance (and phase) -> s
//   snapshotRestore(instance, s);             // s -> instance; the adapter takes s->phase
//   snapshotFree(instance, &table, handle);   // a handle snapshotFind accepted
//   snapshotFreeAll(instance, &table);        // what the instance holds, at its release
//
//   const SnapshotIdentity id{versionTag, token, phaseCount};
//   std::size_t n = snapshotSerializedSize(id);
//   snapshotSerialize(s, id, bytes, n);
//   snapshotDeserialize(instance, &table, id, bytes, n, &handle);  // a new state
//
// The serialised form (little-endian, the same bytes on every platform; the
// byte table is in docs/fmu-state.md):
//
//   offset  size  field
//   0       8     magic 89 51 53 53 0D 0A 1A 0A ("\x89QSS\r\n\x1a\n")
//   8       4     format version (snapshotFormatVersion)
//   12      4     version tag: the FMI version whose adapter wrote it (2, 3)
//   16      4     total length in bytes, checksum included
//   20      4     token length n (the model GUID or instantiation token)
//   24      n     token, without a terminating zero
//   24+n    4     phase (the adapter's state-machine state)
//           4     flags: bit k is carriedFlags[k] (stopTimeDefined,
//                 stopRequested, parametersChanged, experimentStopTimeDefined)
//           8 x 4 carriedTimes: time, stopTime, experimentStartTime,
//                 experimentStopTime
//           4     number of reals (306)
//           4     number of temporaries (108)
//           4     number of workspace reals (42)
//           4     reserved, 0
//           8 x   carriedArrays: the reals, the temporaries, the workspace,
//                 each the 64 bits of its IEEE 754 double
//   end-4   4     CRC-32 (the one of zip and PNG) of every byte before it
#pragma once

#include <cstddef>
#include <cstdint>

#include "instance/slave_instance.h"
#include "model_table.h"
#include "slave/slave.h"

namespace quaystone {

inline constexpr std::uint32_t snapshotFormatVersion = 1;

// What an instance carries (instance/slave_instance.h), in the order of the
// lists, and the phase of the adapter's state machine (below its
// SnapshotIdentity's phaseCount).
struct SlaveSnapshot {
    std::uint32_t phase;
    bool flags[carriedFlagCount];
    double times[carriedTimeCount];
    double reals[carriedRealCount()];
};

// An FMU state as a master holds it (the adapters pass it as their FMI
// version's opaque pointer): the owning table's tag above snapshotSerialBits
// bits of serial number. Never null.
using SnapshotHandle = std::uintptr_t;
static_assert(sizeof(SnapshotHandle) == 8, "a handle holds a 35-bit tag and a 29-bit serial number");

inline constexpr int snapshotSerialBits = 29;
// The most snapshots one instance can make in its life: every handle it
// gives out stays distinct from every other it gave out.
inline constexpr std::uint32_t snapshotMostMade = (1u << snapshotSerialBits) - 1;
// An owner record (the adapter's, which holds the table) takes at least this
// many bytes, so that the tags of two live owners, their addresses over this
// size, differ.
inline constexpr std::size_t snapshotOwnerSize = std::size_t{1} << 13;

// A live snapshot and the order in which its instance made it (1 for the
// first); the serial number in its handle is seed + ordinal.
struct SnapshotEntry {
    std::uint32_t ordinal;
    SlaveSnapshot* snapshot;
};

// The snapshots an instance holds, by ordinal, in a block from its host that
// grows as needed; the tag and the seed are set once, at instantiation.
struct SnapshotTable {
    std::uint64_t tag;
    std::uint32_t seed;   // where the serial numbers start: from the clock
    std::uint32_t made;   // snapshots made so far, the ordinal of the last one
    std::uint32_t count;  // live ones, in entries[0 .. count)
    std::uint32_t capacity;
    SnapshotEntry* entries;
};

// Who may read a serialised snapshot: the FMI version of the adapter (2, 3),
// the model GUID or instantiation token it was made with, and the number of
// phases of that adapter's state machine.
struct SnapshotIdentity {
    std::uint32_t versionTag;
    const char* token;
    std::uint32_t phaseCount;
};

// An empty table whose tag comes from owner, the adapter record that holds
// it (at least snapshotOwnerSize bytes); allocates nothing. The seed is read
// from a clock so that an instance made where a freed one lay gives out other
// handles than that one did.
void snapshotTableSetup(SnapshotTable* table, const void* owner);
// A snapshot of nothing yet, from the instance's host, entered into the
// table (whose block grows first when it is full); fault snapshotMemory when
// the host refuses a block (nothing is left allocated) or snapshotHandles
// when the instance has made snapshotMostMade already.
SlaveFault snapshotCreate(SlaveInstance* instance, SnapshotTable* table, SnapshotHandle* handle,
                          SlaveSnapshot** snapshot);
// The live snapshot of the handle, from the table alone; fault stateNull (a
// null handle), stateFreed (one the table gave out and has freed) or
// stateForeign (any other value: another instance's handle, or none).
SlaveFault snapshotFind(const SnapshotTable* table, SnapshotHandle handle,
                        SlaveSnapshot** snapshot);
void snapshotTake(SlaveSnapshot* snapshot, const SlaveInstance* instance, std::uint32_t phase);
// Everything the snapshot holds back into the instance but the phase, which
// is the adapter's to take; the fast loop checks again before it trusts the
// matrices. The snapshot stays as it was.
void snapshotRestore(SlaveInstance* instance, const SlaveSnapshot* snapshot);
// Gives the snapshot of a handle that snapshotFind accepts back to the host;
// the handle is never accepted again.
void snapshotFree(SlaveInstance* instance, SnapshotTable* table, SnapshotHandle handle);
// Every snapshot the table holds, and its block.
void snapshotFreeAll(SlaveInstance* instance, SnapshotTable* table);

std::size_t snapshotSerializedSize(const SnapshotIdentity& identity);
// Writes snapshotSerializedSize(identity) bytes; fault bufferMissing for a
// null buffer, bufferTooSmall when size is less (nothing written either way).
SlaveFault snapshotSerialize(const SlaveSnapshot* snapshot, const SnapshotIdentity& identity,
                             std::uint8_t* bytes, std::size_t size);
// Checks the bytes in the order of the faults blobShort, blobForeign,
// blobFormat, blobLength, blobChecksum, blobVersion, blobToken, blobLayout,
// blobContent, and only then makes the new snapshot as snapshotCreate does
// (faults snapshotMemory, snapshotHandles); on any fault *handle is
// untouched and nothing is allocated.
SlaveFault snapshotDeserialize(SlaveInstance* instance, SnapshotTable* table,
                               const SnapshotIdentity& identity, const std::uint8_t* bytes,
                               std::size_t size, SnapshotHandle* handle);

}  // namespace quaystone
