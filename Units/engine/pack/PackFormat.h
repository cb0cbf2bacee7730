#pragma once
// The bytes of a pack: one file of the release cut into chunks (ChunkCutter), each chunk
// compressed on its own, behind an index that says where each one lies.
//
//   header   "TVPK", version (u32), the file's size (u64), the chunk count n (u32): 20 bytes
//   index    n entries of 24 bytes: the chunk's size (u32), its compressed size (u32), its
//            ChunkHash (16 bytes)
//   chunks   n zstd frames back to back, each one chunk
//
// Numbers are little-endian. Chunk i starts after the header and index, behind the
// compressed sizes of the chunks before it; so the header and index alone (PackIndexBytes
// long, named in the list) tell a reader every chunk's byte range in the pack. The file is
// the chunks' uncompressed bytes in order.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr std::string_view PackMagic{"TVPK", 4};
// Version 1: PackChunkLimits, ChunkHash, zstd frames of at most PackWindowLog.
inline constexpr uint32_t PackVersion = 1;
inline constexpr size_t PackHeaderBytes = 20;
inline constexpr size_t PackIndexEntryBytes = 24;

// The longest header and index a reader takes: 1.4 million chunks, files of about 85 GB at
// the average chunk size. Bounded so that a hostile pack cannot make a reader allocate
// more (the index in memory takes about 1.7 times its bytes).
inline constexpr uint64_t MaxPackIndexBytes = 32ull * 1024 * 1024;
inline constexpr uint64_t MaxPackChunks = (MaxPackIndexBytes - PackHeaderBytes) / PackIndexEntryBytes;

// The zstd window of every chunk's frame: a chunk is at most 256 KiB, so no match needs to
// reach further, and a decoder never needs more.
inline constexpr int PackWindowLog = 18;
// The compression level publish uses. On 64 KiB chunks of /usr/lib files, levels 16 to 19
// give the same size (within 0.5 %, about 1.06 times the bzip2 objects) and 16 compresses
// twice as fast as 19; 15 and below cost a few per cent more bytes.
inline constexpr int PackLevel = 16;

// The header and index's length for n chunks.
constexpr uint64_t PackIndexBytes(uint64_t chunks) { return PackHeaderBytes + chunks * PackIndexEntryBytes; }

// Whether a header and index of this length may be read: a whole number of entries, and no
// longer than a reader takes. Checked before a byte of it is asked for or held.
constexpr bool PackIndexBytesReadable(uint64_t bytes)
{
    return bytes >= PackHeaderBytes && bytes <= MaxPackIndexBytes && (bytes - PackHeaderBytes) % PackIndexEntryBytes == 0;
}

// A number of width bytes, least significant first, at bytes[at]; the caller has checked
// that they are there.
inline uint64_t ReadLittleEndian(std::string_view bytes, size_t at, size_t width)
{
    uint64_t value = 0;
    for (size_t i = width; i-- > 0;)
        value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
    return value;
}

inline void WriteLittleEndian(std::string& out, uint64_t value, size_t width)
{
    for (size_t i = 0; i < width; ++i, value >>= 8)
        out.push_back(static_cast<char>(value & 0xFF));
}
