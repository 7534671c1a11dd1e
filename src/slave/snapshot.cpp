// Snapshots of an instance and their serialised form.
#include "slave/snapshot.h"

#include <cmath>
#include <cstring>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <time.h>
#endif

#include "fast/fast_cache.h"

namespace quaystone {

namespace {

// Copying the blob in a text mode that changes line ends alters the 0D 0A pair or the lone 0A, so
// checkFrame refuses it as blobForeign before it looks at any other field.
constexpr std::uint8_t magic[8] = {0x89, 'Q', 'S', 'S', 0x0D, 0x0A, 0x1A, 0x0A};
// The 8 magic bytes and four 32-bit fields (format, version tag, total length, token length); the
// token starts right behind them.
constexpr std::size_t headerSize = 24;
constexpr std::size_t checksumSize = 4;
// One bit for each carried flag: four flags give 0xF. A blob with a higher bit set is refused as
// blobContent.
constexpr std::uint32_t knownFlags = (1u << carriedFlagCount) - 1;
// phase, flags, the times, the arrays' counts, reserved, the arrays.
constexpr std::size_t bodySize =
    4 + 4 + carriedTimeCount * 8 + carriedArrayCount * 4 + 4 + carriedRealCount() * 8;

// Where the checks of a deserialised state find what they check.
constexpr std::size_t stopTimeDefinedAt = 0;
constexpr std::size_t experimentStopTimeDefinedAt = 3;
constexpr std::size_t timeAt = 0;
constexpr std::size_t stopTimeAt = 1;
constexpr std::size_t experimentStartTimeAt = 2;
constexpr std::size_t experimentStopTimeAt = 3;
// The order of the carried lists is also the order of the fields in a blob. This catches a move of
// the fields checked here; a swap of two others would still compile, and blobs already written
// would then be read into the wrong fields under the same format version.
static_assert(carriedFlags[stopTimeDefinedAt] == &SlaveInstance::stopTimeDefined &&
                  carriedFlags[experimentStopTimeDefinedAt] ==
                      &SlaveInstance::experimentStopTimeDefined &&
                  carriedTimes[timeAt] == &SlaveInstance::time &&
                  carriedTimes[stopTimeAt] == &SlaveInstance::stopTime &&
                  carriedTimes[experimentStartTimeAt] == &SlaveInstance::experimentStartTime &&
                  carriedTimes[experimentStopTimeAt] == &SlaveInstance::experimentStopTime,
              "the checks read the carried fields they name");

// Bytes in little-endian order, whatever the host's, so a blob reads the same
// everywhere.
class Writer {
public:
    // Keeps no length and checks no bound, so the caller must have shown that the buffer holds
    // everything it writes, as snapshotSerialize does first.
    explicit Writer(std::uint8_t* out) : out_(out) {}
    void u32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            // Shifting the value, not copying its memory, makes the order independent of the host:
            // 0x01020304 goes out as 04 03 02 01.
            out_[at_++] = static_cast<std::uint8_t>(v >> (8 * i));
        }
    }
    void u64(std::uint64_t v) {
        for (int i = 0; i < 8; ++i) {
            out_[at_++] = static_cast<std::uint8_t>(v >> (8 * i));
        }
    }
    void real(double x) {
        std::uint64_t bits;
        // Copies the bit pattern, so negative zeros and NaN payloads survive the round trip, which
        // a conversion to an integer would lose.
        std::memcpy(&bits, &x, sizeof bits);
        u64(bits);
    }
    void reals(const double* x, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            real(x[i]);
        }
    }
    void bytes(const void* data, std::size_t n) {
        std::memcpy(out_ + at_, data, n);
        at_ += n;
    }
    std::size_t at() const { return at_; }

private:
    std::uint8_t* out_;
    std::size_t at_ = 0;
};

// Reads what the checks before it have shown to be there.
class Reader {
public:
    explicit Reader(const std::uint8_t* in, std::size_t at = 0) : in_(in), at_(at) {}
    std::uint32_t u32() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            // The cast comes before the shift: a plain byte would be promoted to a signed int, and
            // one of 0x80 or more shifted by 24 would run into the sign bit.
            v |= static_cast<std::uint32_t>(in_[at_++]) << (8 * i);
        }
        return v;
    }
    std::uint64_t u64() {
        std::uint64_t v = 0;
        for (int i = 0; i < 8; ++i) {
            // Without the cast the shifts by 32 and more would exceed the width of an int.
            v |= static_cast<std::uint64_t>(in_[at_++]) << (8 * i);
        }
        return v;
    }
    double real() {
        const std::uint64_t bits = u64();
        double x;
        std::memcpy(&x, &bits, sizeof x);
        return x;
    }
    void reals(double* x, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            x[i] = real();
        }
    }

private:
    const std::uint8_t* in_;
    std::size_t at_;
};

// CRC-32 with the reflected polynomial 0xEDB88320, initial value and final
// xor all ones: what zlib's crc32 computes. A table of the 256 byte steps,
// made at compile time, takes a byte at a time.
struct CrcTable {
    std::uint32_t entry[256];
};

constexpr CrcTable makeCrcTable() {
    CrcTable t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int bit = 0; bit < 8; ++bit) {
            // 0 - (c & 1) is all ones when the bit shifted out is 1 and zero otherwise, so the
            // polynomial is mixed in without a branch. For n = 128 seven shifts bring c to 1 and
            // the eighth leaves 0xEDB88320.
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
        }
        t.entry[n] = c;
    }
    return t;
}

constexpr CrcTable crcTable = makeCrcTable();

std::uint32_t crc32(const std::uint8_t* data, std::size_t n) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        // The low byte of the register and the data byte together pick the entry that stands for
        // eight single-bit steps; the other three bytes only move down.
        crc = crcTable.entry[(crc ^ data[i]) & 0xFFu] ^ (crc >> 8);
    }
    return crc ^ 0xFFFFFFFFu;
}

// A null token counts as zero bytes. The size, the written token length, the comparison in
// checkFrame and the start of the body all use this length, so they agree.
std::size_t tokenLength(const SnapshotIdentity& identity) {
    return identity.token != nullptr ? std::strlen(identity.token) : 0;
}

constexpr std::uint64_t serialMask = (std::uint64_t{1} << snapshotSerialBits) - 1;
// 64 - 29 = 35 bits. With the 13 bits that the division by snapshotOwnerSize drops, they cover a
// 48-bit address.
constexpr int tagBits = 64 - snapshotSerialBits;
constexpr std::uint32_t firstCapacity = 8;

// The owner's address over snapshotOwnerSize: distinct for any two live
// owners, as their records do not overlap. Addresses below 2^48, as user
// space has them on x86-64, ARM64 and Windows, keep all of it.
std::uint64_t tagOf(const void* owner) {
    const std::uint64_t address = reinterpret_cast<std::uintptr_t>(owner);
    // Owners at 0x10000 and 0x12000 get the tags 8 and 9. Records smaller than snapshotOwnerSize
    // could lie within the same 8192 bytes and share a tag, and each table would then take the
    // other's handles for its own.
    return (address / snapshotOwnerSize) & ((std::uint64_t{1} << tagBits) - 1);
}

// The unit differs between the platforms, which does not matter here: the value only feeds seedOf
// and is never read as a time.
std::uint64_t clockTicks() {
#ifdef _WIN32
    LARGE_INTEGER ticks;
    QueryPerformanceCounter(&ticks);
    return static_cast<std::uint64_t>(ticks.QuadPart);
#else
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000000u +
           static_cast<std::uint64_t>(now.tv_nsec);
#endif
}

// splitmix64's finaliser: ticks a nanosecond apart give unrelated seeds.
std::uint32_t seedOf(std::uint64_t x) {
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
    x = x ^ (x >> 31);
    return static_cast<std::uint32_t>(x & serialMask);
}

SnapshotHandle handleOf(const SnapshotTable* table, std::uint32_t ordinal) {
    // The sum is taken in 64 bits and wraps within the 29 serial bits, so it never spills into the
    // tag. With the seed 536870910 the third snapshot gets the serial number 1. A serial number
    // can even be 0; the handle is still not null as long as the tag is not 0.
    return static_cast<SnapshotHandle>((table->tag << snapshotSerialBits) |
                                       ((table->seed + std::uint64_t{ordinal}) & serialMask));
}

// The ordinal a handle of this table carries, 0 for a handle it never gave
// out (another tag, or a serial number not yet reached).
std::uint32_t ordinalOf(const SnapshotTable* table, SnapshotHandle handle) {
    const std::uint64_t h = handle;
    if ((h >> snapshotSerialBits) != table->tag) {
        return 0;
    }
    // Undoes the wrap of handleOf: serial number 1 less the seed 536870910 is 3 modulo 2^29. A
    // serial number equal to the seed gives 0, which no snapshot has, as ordinals start at 1.
    const auto ordinal = static_cast<std::uint32_t>(((h & serialMask) - table->seed) & serialMask);
    return ordinal <= table->made ? ordinal : 0;
}

// Where the entry of ordinal is, or would be: entries are kept by ordinal.
std::uint32_t positionOf(const SnapshotTable* table, std::uint32_t ordinal) {
    std::uint32_t low = 0;
    std::uint32_t high = table->count;
    while (low < high) {
        const std::uint32_t middle = low + (high - low) / 2;
        if (table->entries[middle].ordinal < ordinal) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return low;
}

// Room for one more entry: a block twice the size, from the host.
bool roomForOne(SlaveInstance* instance, SnapshotTable* table) {
    if (table->count < table->capacity) {
        return true;
    }
    // Capacities run 8, 16, 32 and so on. The doubling cannot overflow, as snapshotMostMade keeps
    // the live entries below 2^29.
    const std::uint32_t capacity = table->capacity == 0 ? firstCapacity : 2 * table->capacity;
    // The old block stays in place until the new one is there and filled, so a refusal leaves the
    // table as it was.
    void* block = instance->host.allocate(capacity, sizeof(SnapshotEntry));
    if (block == nullptr) {
        return false;
    }
    auto* entries = static_cast<SnapshotEntry*>(block);
    if (table->count > 0) {
        // Only the entries move; the snapshots they point to stay where they are, so a
        // SlaveSnapshot pointer handed out earlier remains valid.
        std::memcpy(entries, table->entries, table->count * sizeof(SnapshotEntry));
    }
    if (table->entries != nullptr) {
        instance->host.release(table->entries);
    }
    table->entries = entries;
    table->capacity = capacity;
    return true;
}

std::uint32_t flagsOf(const SlaveSnapshot* s) {
    std::uint32_t flags = 0;
    for (std::size_t k = 0; k < carriedFlagCount; ++k) {
        // Bit k stands for carriedFlags[k]: with only stopTimeDefined (bit 0) and
        // experimentStopTimeDefined (bit 3) set the result is 9.
        flags |= s->flags[k] ? 1u << k : 0u;
    }
    return flags;
}

// The header and the checksum of a blob of the right size, in the order of
// the faults; none when the body may be read.
SlaveFault checkFrame(const SnapshotIdentity& identity, const std::uint8_t* bytes,
                      std::size_t size) {
    // Has to come first, as the magic and the four fields are read without further checks. A null
    // pointer is reported as a short blob whatever the size.
    if (bytes == nullptr || size < headerSize) {
        return SlaveFault::blobShort;
    }
    if (std::memcmp(bytes, magic, sizeof magic) != 0) {
        return SlaveFault::blobForeign;
    }
    Reader header(bytes, sizeof magic);
    const std::uint32_t format = header.u32();
    const std::uint32_t versionTag = header.u32();
    const std::uint32_t length = header.u32();
    const std::uint32_t token = header.u32();
    // Tested before the other fields, since another format may give them another meaning.
    if (format != snapshotFormatVersion) {
        return SlaveFault::blobFormat;
    }
    // A token length that leaves no room for the body is as wrong as a
    // recorded length that is not the size.
    if (length != size || token > size || size - token != headerSize + bodySize + checksumSize) {
        return SlaveFault::blobLength;
    }
    // The length check has passed, so the token, the body and the checksum fill the buffer exactly
    // and the subtraction cannot wrap. Checking the sum before the version tag and the token means
    // that a damaged byte in one of them is reported as corruption, not as a blob of another
    // adapter or model.
    if (crc32(bytes, size - checksumSize) != Reader(bytes, size - checksumSize).u32()) {
        return SlaveFault::blobChecksum;
    }
    if (versionTag != identity.versionTag) {
        return SlaveFault::blobVersion;
    }
    // The lengths are compared first, so memcmp never reads past the end of the identity's own
    // token.
    if (token != tokenLength(identity) ||
        std::memcmp(bytes + headerSize, identity.token, token) != 0) {
        return SlaveFault::blobToken;
    }
    return SlaveFault::none;
}

}  // namespace

// Overwrites the table without releasing anything, so one that still holds snapshots must go
// through snapshotFreeAll first.
void snapshotTableSetup(SnapshotTable* table, const void* owner) {
    *table = SnapshotTable{};
    table->tag = tagOf(owner);
    // The tag is mixed in, so two instances set up at the same clock reading still start from
    // different values; it must be set before this line.
    table->seed = seedOf(clockTicks() ^ table->tag);
}

SlaveFault snapshotCreate(SlaveInstance* instance, SnapshotTable* table, SnapshotHandle* handle,
                          SlaveSnapshot** snapshot) {
    // made counts every snapshot ever made and does not fall when one is freed, so the limit holds
    // for the life of the instance. One more would bring the serial numbers back to where they
    // started.
    if (table->made >= snapshotMostMade) {
        return SlaveFault::snapshotHandles;
    }
    void* block = instance->host.allocate(1, sizeof(SlaveSnapshot));
    if (block == nullptr) {
        return SlaveFault::snapshotMemory;
    }
    // The last step that can fail. When it does, the table is unchanged and only the new block has
    // to go back.
    if (!roomForOne(instance, table)) {
        instance->host.release(block);
        return SlaveFault::snapshotMemory;
    }
    std::memset(block, 0, sizeof(SlaveSnapshot));
    auto* made = static_cast<SlaveSnapshot*>(block);
    // Counted only once both blocks are there, so a failed call uses up no ordinal. The new
    // ordinal is higher than all before it, so appending keeps the entries in the order positionOf
    // needs.
    table->made += 1;
    table->entries[table->count] = SnapshotEntry{table->made, made};
    table->count += 1;
    *handle = handleOf(table, table->made);
    *snapshot = made;
    return SlaveFault::none;
}

SlaveFault snapshotFind(const SnapshotTable* table, SnapshotHandle handle,
                        SlaveSnapshot** snapshot) {
    if (handle == 0) {
        return SlaveFault::stateNull;
    }
    const std::uint32_t ordinal = ordinalOf(table, handle);
    if (ordinal == 0) {
        return SlaveFault::stateForeign;
    }
    const std::uint32_t at = positionOf(table, ordinal);
    // The position is tested first, as entries[count] is not a live entry, and an empty table may
    // have no block at all.
    if (at == table->count || table->entries[at].ordinal != ordinal) {
        return SlaveFault::stateFreed;
    }
    *snapshot = table->entries[at].snapshot;
    return SlaveFault::none;
}

void snapshotTake(SlaveSnapshot* snapshot, const SlaveInstance* instance, std::uint32_t phase) {
    snapshot->phase = phase;
    for (std::size_t k = 0; k < carriedFlagCount; ++k) {
        // The lists hold pointers to members, so a field added to them is taken, restored and
        // serialised without a change to these loops.
        snapshot->flags[k] = instance->*carriedFlags[k];
    }
    for (std::size_t k = 0; k < carriedTimeCount; ++k) {
        snapshot->times[k] = instance->*carriedTimes[k];
    }
    double* to = snapshot->reals;
    // The arrays are packed end to end: with 306, 108 and 42 reals they start at 0, 306 and 414.
    // snapshotRestore has to walk them in the same order.
    for (const CarriedArray& a : carriedArrays) {
        std::memcpy(to, carriedArray(instance, a), a.count * sizeof(double));
        to += a.count;
    }
}

void snapshotRestore(SlaveInstance* instance, const SlaveSnapshot* snapshot) {
    for (std::size_t k = 0; k < carriedFlagCount; ++k) {
        instance->*carriedFlags[k] = snapshot->flags[k];
    }
    for (std::size_t k = 0; k < carriedTimeCount; ++k) {
        instance->*carriedTimes[k] = snapshot->times[k];
    }
    const double* from = snapshot->reals;
    for (const CarriedArray& a : carriedArrays) {
        std::memcpy(carriedArray(instance, a), from, a.count * sizeof(double));
        from += a.count;
    }
    // The cache is not part of a snapshot and still stems from what the instance held before the
    // copies above; without this call the next step could rely on it.
    fastInvalidate(&instance->fast);
}

void snapshotFree(SlaveInstance* instance, SnapshotTable* table, SnapshotHandle handle) {
    const std::uint32_t ordinal = ordinalOf(table, handle);
    const std::uint32_t at = positionOf(table, ordinal);
    // A handle that is foreign, null or already freed is ignored, so freeing the same one twice
    // releases its block once.
    if (ordinal == 0 || at == table->count || table->entries[at].ordinal != ordinal) {
        return;
    }
    // Has to precede the move, which overwrites this entry or, for the last one, leaves it outside
    // the count.
    instance->host.release(table->entries[at].snapshot);
    // Closes the gap and keeps the ordinals ascending; putting the last entry into the gap would
    // break the binary search. With 5 entries and at = 1 three move down. The ranges overlap,
    // hence memmove.
    std::memmove(table->entries + at, table->entries + at + 1,
                 (table->count - at - 1) * sizeof(SnapshotEntry));
    table->count -= 1;
}

void snapshotFreeAll(SlaveInstance* instance, SnapshotTable* table) {
    for (std::uint32_t k = 0; k < table->count; ++k) {
        instance->host.release(table->entries[k].snapshot);
    }
    if (table->entries != nullptr) {
        instance->host.release(table->entries);
    }
    // The tag, the seed and made stay, so the handles given out so far are now found to be freed,
    // and the table can take new snapshots or be freed again without harm.
    table->entries = nullptr;
    table->count = 0;
    table->capacity = 0;
}

std::size_t snapshotSerializedSize(const SnapshotIdentity& identity) {
    // Depends on the token alone, not on the state: a token of 38 characters gives 24 + 38 + 3704
    // + 4 = 3770 bytes.
    return headerSize + tokenLength(identity) + bodySize + checksumSize;
}

SlaveFault snapshotSerialize(const SlaveSnapshot* snapshot, const SnapshotIdentity& identity,
                             std::uint8_t* bytes, std::size_t size) {
    const std::size_t total = snapshotSerializedSize(identity);
    if (bytes == nullptr) {
        return SlaveFault::bufferMissing;
    }
    if (size < total) {
        return SlaveFault::bufferTooSmall;
    }
    const std::size_t token = tokenLength(identity);
    Writer out(bytes);
    out.bytes(magic, sizeof magic);
    out.u32(snapshotFormatVersion);
    out.u32(identity.versionTag);
    // The exact length, not the size of the buffer. A reader must be given this many bytes: a
    // 3770-byte blob passed with a buffer size of 4096 is refused as blobLength.
    out.u32(static_cast<std::uint32_t>(total));
    out.u32(static_cast<std::uint32_t>(token));
    out.bytes(identity.token, token);
    out.u32(snapshot->phase);
    out.u32(flagsOf(snapshot));
    out.reals(snapshot->times, carriedTimeCount);
    for (const CarriedArray& a : carriedArrays) {
        out.u32(static_cast<std::uint32_t>(a.count));
    }
    out.u32(0);
    out.reals(snapshot->reals, carriedRealCount());
    // The position is read before the checksum is written, so the sum covers everything up to its
    // own four bytes.
    out.u32(crc32(bytes, out.at()));
    return SlaveFault::none;
}

SlaveFault snapshotDeserialize(SlaveInstance* instance, SnapshotTable* table,
                               const SnapshotIdentity& identity, const std::uint8_t* bytes,
                               std::size_t size, SnapshotHandle* handle) {
    const SlaveFault frame = checkFrame(identity, bytes, size);
    if (frame != SlaveFault::none) {
        return frame;
    }
    Reader in(bytes, headerSize + tokenLength(identity));
    const std::uint32_t phase = in.u32();
    const std::uint32_t flags = in.u32();
    // The times wait in a local array, so that no block is asked of the host before every check
    // has passed.
    double times[carriedTimeCount];
    in.reals(times, carriedTimeCount);
    bool layout = true;
    for (const CarriedArray& a : carriedArrays) {
        // After the first mismatch no further count is read, which leaves the reader short of its
        // place. The reserved word read next is then meaningless, but the layout fault returns
        // before anything uses it.
        layout = layout && in.u32() == a.count;
    }
    const std::uint32_t reserved = in.u32();
    if (!layout) {
        return SlaveFault::blobLayout;
    }
    // Only what a running instance can hold: a clock that sub-steps can
    // move, an experiment an initialisation would accept, a finite stop time
    // where one is defined.
    const bool stopTimeDefined = (flags & (1u << stopTimeDefinedAt)) != 0;
    const bool experimentStopTimeDefined = (flags & (1u << experimentStopTimeDefinedAt)) != 0;
    // Phases run from 0 to phaseCount - 1. A stop time whose flag is not set may hold any bits,
    // infinity or NaN included, as only a defined one has to be finite.
    if (phase >= identity.phaseCount || (flags & ~knownFlags) != 0 || reserved != 0 ||
        !std::isfinite(times[timeAt]) || !std::isfinite(times[experimentStartTimeAt]) ||
        (stopTimeDefined && !std::isfinite(times[stopTimeAt])) ||
        (experimentStopTimeDefined && !std::isfinite(times[experimentStopTimeAt]))) {
        return SlaveFault::blobContent;
    }
    SnapshotHandle made = 0;
    SlaveSnapshot* snapshot = nullptr;
    // Nothing after this call can fail, so a snapshot entered into the table is always filled and
    // its handle handed out.
    const SlaveFault fault = snapshotCreate(instance, table, &made, &snapshot);
    if (fault != SlaveFault::none) {
        return fault;
    }
    snapshot->phase = phase;
    for (std::size_t k = 0; k < carriedFlagCount; ++k) {
        snapshot->flags[k] = (flags & (1u << k)) != 0;
    }
    for (std::size_t k = 0; k < carriedTimeCount; ++k) {
        snapshot->times[k] = times[k];
    }
    // The reader stands right behind the reserved word, where the reals begin, so they go straight
    // into the snapshot in the packed order snapshotTake uses.
    in.reals(snapshot->reals, carriedRealCount());
    *handle = made;
    return SlaveFault::none;
}

}  // namespace quaystone
