#pragma once
// Writes an entry from its pack: the chunks a local file holds are copied from it, the
// others decoded from the pack's bytes as they arrive (each checked against the index's
// hash before a byte of it is written), all in the file's order into the entry's
// temporary file, and hashed on the way, so the new file is read by nobody again before
// it is verified and put in place.
//
//   LocalSources sources; sources.Add(folders, path);
//   PatchAssembler patch(index, sources.Find(index), sources);
//   patch.Start(folders, path, withSha256);
//   for each answer to the ranges of patch.MissingRanges(gap): patch.Receive(offset, bytes);
//   patch.Finish(); ... Verified(entry, patch.Digests(), patch.Written()) ... patch.Commit();
#include "Units/engine/manifest/FileRecord.h"
#include "Units/engine/manifest/Md5.h"
#include "Units/engine/manifest/Sha256.h"
#include "Units/engine/pack/ChunkDecoder.h"
#include "Units/engine/pack/LocalChunks.h"
#include "Units/engine/pack/PackIndex.h"
#include "Units/engine/pack/ChunkDelta.h"
#include "Units/engine/transfer/ByteRanges.h"
#include "Units/engine/transfer/DeltaChunks.h"
#include "Units/engine/transfer/EntryOutput.h"
#include "Units/engine/transfer/EntryVerified.h"
#include "Units/engine/transfer/OutputDigest.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class PatchAssembler {
public:
    // local[i]: where one of the sources holds chunk i of the index, if one does. The
    // sources outlive the assembler.
    PatchAssembler(PackIndex index, LocalChunkMap local, const LocalSources& sources);

    // Makes a new temporary file for target through folders (no link followed; the name of
    // one a source may still read is removed first); false with errno set when it cannot.
    // The bytes are hashed by SHA-256 withSha256, else by MD5 (OutputDigest), on a thread
    // of their own when `background` (a large entry).
    bool Start(FolderHandles& folders, const std::string& target, bool withSha256, bool background = false);

    // Chunks that verified deltas make from local chunks (DeltaChunks): they are not fetched
    // from the pack, and are written from their references.
    void UseDeltas(DeltaChunkMap deltas) { FDeltas = std::move(deltas); }

    // The pack's ranges still to fetch: the chunks not written yet that no local file
    // holds, neighbours (at most gap bytes apart) joined.
    std::vector<ByteRange> MissingRanges(uint64_t gap) const;
    // Their bytes, without merging: what the pack path costs on the wire.
    uint64_t MissingBytes() const;

    // Bytes of the pack from offset on, in the order of the ranges asked for. Bytes of
    // chunks already written or held locally (a merged gap) are passed over. A chunk that
    // does not decode to its hash is dropped (TakeDamaged tells it; the rest of the answer
    // is of no use then) and asked for again; throws Exception when one has come damaged
    // more than ChunkAttempts times, arrives without its start, or the local file no longer
    // holds what it held; false when the output cannot take the bytes (errno set) or a
    // chunk came damaged.
    bool Receive(uint64_t offset, std::string_view bytes);
    // Whether the last Receive dropped a damaged chunk (once).
    bool TakeDamaged() { return std::exchange(FDamaged, false); }
    // How often one chunk may come damaged before the entry gives up its pack.
    static constexpr int ChunkAttempts = 3;

    // Writes the local chunks after the last one received. Throws Exception when a chunk
    // is still missing or a local source no longer holds what it held; false when the
    // output cannot take the bytes (errno set).
    bool Finish();
    // The digests of what was written, once Finish returned true.
    const EntryDigests& Digests() const { return FDigests; }

    // Puts the written file in place (false with errno set when it cannot), or drops it.
    bool Commit() { return FOutput.Commit(); }
    // (The digest's thread, which may still read the output back, is stopped first.)
    void Discard()
    {
        FDigest.reset();
        FOutput.Discard();
    }
    // Leaves what was written as the entry's part, for the next run to take its chunks.
    void Keep()
    {
        FDigest.reset();
        FOutput.Keep();
    }

    // The bytes written to the entry so far, and its chunks written.
    uint64_t Written() const { return FWritten; }
    size_t ChunksWritten() const { return FNext; }
    // The bytes of a chunk cut in its middle that were dropped when it came again from its
    // start, since the last call: they count as fetched no more.
    uint64_t TakeDropped() { return std::exchange(FDropped, 0); }

private:
    size_t ChunkAt(uint64_t packOffset) const;
    bool Held(size_t chunk) const { return FLocal[chunk] || FDeltas.contains(chunk); }
    bool WriteUpTo(size_t end);
    bool WriteChunk();

    PackIndex FIndex;
    LocalChunkMap FLocal;
    const LocalSources& FSources;
    EntryOutput FOutput;
    ChunkDecoder FDecoder;
    DeltaChunkMap FDeltas;
    DeltaDecoder FDeltaDecoder;
    std::string FReference; // a delta's reference on its way to the decoder
    // Declared after FOutput, so that it goes first: its thread may read the output back.
    std::unique_ptr<OutputDigest> FDigest;
    bool FCopies = false; // local chunks are copied by the kernel (until it cannot)
    EntryDigests FDigests;
    size_t FNext = 0;      // the next chunk to write
    std::string FFrame;    // the compressed bytes of chunk FFrameChunk received so far
    size_t FFrameChunk = SIZE_MAX;
    std::string FChunk;    // a chunk's bytes on their way to the output
    uint64_t FWritten = 0;
    uint64_t FDropped = 0;
    // The chunk that came damaged last, how often it did, and whether Receive just met it.
    size_t FDamagedChunk = SIZE_MAX;
    int FDamagedTimes = 0;
    bool FDamaged = false;
};
