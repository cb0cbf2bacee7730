#pragma once
// The bytes of a delta file: the chunks of one pack that an earlier release's pack of the
// same path did not hold, each written as a zstd frame made with the old chunk it replaced
// as its reference (a prefix), so that an updater holding the old file fetches a few bytes
// for each edit instead of the whole new chunk. It lies beside the packs, named by its own
// SHA-256 (packs/<64 hex>), and the list names it beside the entry's pack.
//
//   header   "TVDL", version (u32), the delta count n (u32), the change count m (u32), the
//            old file's size (u64): 24 bytes
//   deltas   n entries of 28 bytes: the new chunk's number in its pack (u32, rising), the
//            reference chunk's size (u32), the delta's size (u32), the reference's
//            ChunkHash (16 bytes)
//   changes  m entries of 48 bytes, the new file from its start: kind (u32), the bytes it
//            adds (u32), from (u64), at (u64), compressed (u32), delta (u32), ChunkHash (16)
//              copy   the old file's bytes [from, from + at); the other fields 0
//              chunk  a chunk of the pack at offset `at`, `compressed` bytes long
//              delta  the same chunk, also made by delta number `delta` from the reference
//                     at `from` in the old file
//   frames   n zstd frames back to back, each decoding, with its reference as prefix, to
//            the pack's chunk of that number
//
// Numbers are little-endian. The header and the two tables alone (named in the list with
// their SHA-256) tell every delta's byte range, as a pack's index does; the changes let an
// updater that holds the old file (the list names its SHA-256) build the new one without
// the pack's index and without cutting the old file: it copies the runs, makes the deltas
// and fetches the chunks named.
#include "Units/engine/pack/PackFormat.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

inline constexpr std::string_view DeltaMagic{"TVDL", 4};
inline constexpr uint32_t DeltaVersion = 1;
inline constexpr size_t DeltaHeaderBytes = 24;
inline constexpr size_t DeltaIndexEntryBytes = 28;
inline constexpr size_t ChangeEntryBytes = 48;
enum class ChangeKind : uint32_t { Copy = 0, Chunk = 1, Delta = 2 };

// A delta's frame reaches back over its reference and the chunk itself: both at most the
// chunk limit (256 KiB), so a window of twice that covers every match.
inline constexpr int DeltaWindowLog = PackWindowLog + 1;

// A delta is kept only when it is at most this share of the chunk's compressed size
// (numerator over 4): a delta only a little smaller than the chunk is not worth a file.
inline constexpr uint64_t DeltaKeptQuarters = 3;

// The most deltas bytes an updater holds for one entry at once; the chunks past it come
// from the pack as they would without deltas.
inline constexpr uint64_t MaxDeltaBytesHeld = 8ull * 1024 * 1024;

constexpr uint64_t DeltaIndexBytes(uint64_t entries, uint64_t changes)
{
    return DeltaHeaderBytes + entries * DeltaIndexEntryBytes + changes * ChangeEntryBytes;
}
