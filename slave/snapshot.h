// Snapshots of a whole instance (what FMI 2.0 and 3.0 call an FMU state) and
// their serialised form, the same for every FMI version. Nothing here logs or
// names an FMI type; every failure comes back as a SlaveFault.
//
// A snapshot holds everything a restored instance needs to continue bit for
// bit as the original did: the 306 reals, the temporaries and the workspace,
// the clock, the stop time and the flags, and the adapter's own SlaveMode (the
// state of its state machine and the experiment it set up). It does not hold
// the host services, the name, the resource location or the fast loop's cache:
// a restore keeps the instance's own and sends the next step back to the fast
// loop's checks.
//
// API (stable; the FMI 2.0 and 3.0 adapters use it alike):
//
//   SlaveSnapshot* s = snapshotCreate(instance, &snapshots);  // one block from the host, or null
//   snapshotTake(s, instance, mode);          // instance (and mode) -> s
//   snapshotRestore(instance, s);             // s -> instance; the adapter takes s->mode
//   snapshotFree(s);                          // back through the host of its maker
//   snapshotFreeAll(&snapshots);              // what an instance still holds, at its release
//
//   const SnapshotIdentity id{versionTag, token, phaseCount};
//   std::size_t n = snapshotSerializedSize(id);
//   snapshotSerialize(s, id, bytes, n);
//   snapshotDeserialize(instance, &snapshots, id, bytes, n, &s, &fault);  // a new snapshot
//
// The adapter keeps one SnapshotList per instance, zeroed at instantiation;
// every live snapshot of that instance is linked into it, so that releasing
// the instance gives back the snapshots the master never freed.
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
//           4     flags: bit 0 stopTimeDefined, 1 stopRequested,
//                 2 parametersChanged, 3 the experiment's stopTimeDefined
//           8     time
//           8     stopTime
//           8     the experiment's startTime
//           8     the experiment's stopTime
//           4     number of reals (306)
//           4     number of temporaries (108)
//           4     number of workspace reals (42)
//           4     reserved, 0
//           8 x   the reals, the temporaries, the workspace: each the 64 bits
//                 of its IEEE 754 double
//   end-4   4     CRC-32 (the one of zip and PNG) of every byte before it
#pragma once

#include <cstddef>
#include <cstdint>

#include "instance/slave_instance.h"
#include "model_table.h"
#include "slave/slave.h"

inline constexpr std::uint32_t snapshotFormatVersion = 1;

// What a version adapter keeps beside the instance and a snapshot carries
// along: the state of its state machine (below its SnapshotIdentity's
// phaseCount) and the experiment it set up for the next initialisation.
struct SlaveMode {
    std::uint32_t phase;
    bool stopTimeDefined;
    double startTime;
    double stopTime;
};

struct SnapshotList;

struct SlaveSnapshot {
    std::uint64_t marker;  // snapshotMarker while live, 0 once freed
    SnapshotList* list;    // the list of the instance that made it
    SlaveSnapshot* previous;
    SlaveSnapshot* next;
    HostServices host;     // of the instance that made it
    SlaveMode mode;
    double time;
    double stopTime;
    bool stopTimeDefined;
    bool stopRequested;
    bool parametersChanged;
    double reals[model::realCount];
    double temporaries[model::temporaryCount];
    double workspace[model::workspaceCount];
};

struct SnapshotList {
    SlaveSnapshot* first;
};

// Who may read a serialised snapshot: the FMI version of the adapter (2, 3),
// the model GUID or instantiation token it was made with, and the number of
// phases of that adapter's state machine.
struct SnapshotIdentity {
    std::uint32_t versionTag;
    const char* token;
    std::uint32_t phaseCount;
};

// A snapshot of nothing yet, from the instance's host, linked into list;
// null when the host refuses the block.
SlaveSnapshot* snapshotCreate(SlaveInstance* instance, SnapshotList* list);
// True for a snapshot that snapshotCreate or snapshotDeserialize made and
// snapshotFree has not given back (as far as its marker can tell).
bool snapshotLive(const SlaveSnapshot* snapshot);
void snapshotTake(SlaveSnapshot* snapshot, const SlaveInstance* instance, const SlaveMode& mode);
// Everything the snapshot holds back into the instance; the fast loop checks
// again before it trusts the matrices. The snapshot stays as it was.
void snapshotRestore(SlaveInstance* instance, const SlaveSnapshot* snapshot);
// Unlinks the snapshot and gives it back through the host it came from.
void snapshotFree(SlaveSnapshot* snapshot);
void snapshotFreeAll(SnapshotList* list);

std::size_t snapshotSerializedSize(const SnapshotIdentity& identity);
// Writes snapshotSerializedSize(identity) bytes; fault bufferTooSmall (and
// nothing written) when size is less.
SlaveFault snapshotSerialize(const SlaveSnapshot* snapshot, const SnapshotIdentity& identity,
                             std::uint8_t* bytes, std::size_t size);
// Checks the bytes in the order of the faults blobShort, blobForeign,
// blobFormat, blobLength, blobChecksum, blobVersion, blobToken, blobLayout,
// blobContent, and only then asks the host for the new snapshot (fault
// snapshotMemory); on any fault *snapshot is untouched and nothing is
// allocated.
SlaveFault snapshotDeserialize(SlaveInstance* instance, SnapshotList* list,
                               const SnapshotIdentity& identity, const std::uint8_t* bytes,
                               std::size_t size, SlaveSnapshot** snapshot);
