/*
 * Cuts a file into chunks and writes them as compressed frames behind their index. WritePack feeds
 * blocks to a ChunkSplitter, whose callback hashes the chunk into the whole file's digest and adds
 * it to a PackBuilder. The builder gathers batches, and Flush turns each batch into frames
 * appended to a temporary body file. Finish then knows all sizes, writes the index to a second
 * temporary file, copies the body behind it and commits that as the target. DescribePack reads a
 * finished pack's header and index back and checks the length they imply.
 */
#include "Units/engine/pack/PackWriter.h"

#include "Platform/AtomicFile.h"
#include "Platform/Exception.h"
#include "Platform/FileReader.h"
#include "Platform/Files.h"
#include "Platform/WorkerGroup.h"
#include "Units/engine/manifest/Sha256.h"
#include "Units/engine/pack/ChunkCompressor.h"
#include "Units/engine/pack/ChunkSplitter.h"
#include "Units/engine/pack/ChunkStore.h"
#include "Units/engine/pack/PackIndex.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Input bytes gathered before a batch is compressed: enough to keep every worker busy for
// a while, little enough to stay a few MiB per worker.
constexpr size_t BatchBytesPerWorker = 4 * 1024 * 1024;

// A chunk's slot in the batch. One worker claims it and fills in everything but bytes; the
// flushing thread reads it after the workers are joined.
struct PendingChunk {
    std::string bytes{};
    std::string frame{};
    ChunkHash hash{};
    bool fromStore = false;
};

void WriteOrThrow(AtomicFile& file, const char* data, size_t n)
{
    if (!file.Write(data, n))
        throw Exception(file.TemporaryPath() + ": " + std::strerror(errno));
}

class PackBuilder {
public:
    // The options are kept by reference, so they and their store must outlive the builder.
    PackBuilder(const std::string& target, const PackOptions& options) : FOptions(options)
    {
        // At least one compressor must exist even for 0 workers: Flush uses number 0 when it runs
        // without threads, and a count of 0 would make the batch limit 0.
        const unsigned workers = std::max(1u, options.workers);
        for (unsigned i = 0; i < workers; ++i)
            FCompressors.push_back(std::make_unique<ChunkCompressor>(options.level));
        // The chunks go to a file of their own until the index, which comes first, is known.
        if (!FBody.Open(target, ExtractFileName(target) + ".chunks.XXXXXX"))
            throw Exception(target + ": " + std::strerror(errno));
    }

    void Add(std::string_view chunk)
    {
        // Copied, because the batch is worked on in a later Flush, after this call's view may have
        // ended.
        FBatch.emplace_back().bytes = std::string(chunk);
        FBatchBytes += chunk.size();
        // With 2 workers a batch is flushed once it reaches 8 MiB; the chunk that crosses the
        // limit still belongs to it.
        if (FBatchBytes >= BatchBytesPerWorker * FCompressors.size())
            Flush();
    }

    PackWritten Finish(const std::string& target)
    {
        // The last batch is usually below the limit; without this its chunks would be missing from
        // both body and index.
        Flush();
        PackWritten written;
        const std::string index = WritePackIndex(FChunks);
        written.indexBytes = index.size();
        written.indexSha256 = Sha256Of(index);
        written.chunks = FChunks.size();
        written.compressed = FCompressed;
        written.packSize = index.size() + FBodyBytes;

        AtomicFile pack;
        if (!pack.Open(target, ExtractFileName(target) + ".XXXXXX"))
            throw Exception(target + ": " + std::strerror(errno));
        WriteOrThrow(pack, index.data(), index.size());
        FileReader body;
        if (!body.Open(FBody.TemporaryPath()))
            throw Exception(FBody.TemporaryPath() + ": " + std::strerror(errno));
        std::vector<char> block(1 << 20);
        uint64_t copied = 0;
        for (long n; (n = body.Read(block.data(), block.size())) != 0; copied += static_cast<uint64_t>(n)) {
            if (n < 0)
                throw Exception(FBody.TemporaryPath() + ": " + std::strerror(errno));
            WriteOrThrow(pack, block.data(), static_cast<size_t>(n));
        }
        // The index was made from the frames as they were appended, so a body of another length
        // would not match its offsets. This must be known before Commit replaces the target.
        if (copied != FBodyBytes)
            throw Exception(FBody.TemporaryPath() + ": changed while it was copied");
        if (!pack.Commit({.mode = 0644}))
            throw Exception(target + ": " + std::strerror(errno));
        return written;
    }

private:
    // Hashes the batch's chunks, takes what the store has and compresses the rest, then
    // appends the frames in order.
    void Flush()
    {
        // Each fetch-and-increment hands an index to one worker, so the slots need no lock. FBatch
        // must not grow or shrink while workers run.
        std::atomic<size_t> next{0};
        const auto work = [&](unsigned worker) {
            for (size_t i; (i = next++) < FBatch.size();) {
                PendingChunk& chunk = FBatch[i];
                chunk.hash = ChunkHashOf(chunk.bytes);
                // Several workers may call Find at once, so the store must allow concurrent
                // lookups.
                if (FOptions.store)
                    if (std::optional<std::string> frame = FOptions.store->Find(chunk.hash, static_cast<uint32_t>(chunk.bytes.size()))) {
                        chunk.frame = std::move(*frame);
                        chunk.fromStore = true;
                        continue;
                    }
                // A compressor is used by one worker at a time, picked by the worker's number.
                // That is why the group below has no more workers than there are compressors.
                chunk.frame = FCompressors[worker]->Compress(chunk.bytes);
            }
        };
        if (FCompressors.size() > 1 && FBatch.size() > 1) {
            // The last argument moves next to the end, so that workers take no further chunk after
            // the one in hand.
            WorkerGroup workers(static_cast<unsigned>(std::min(FCompressors.size(), FBatch.size())), work,
                [&] { next = FBatch.size(); });
            workers.Join();
        } else {
            work(0);
        }
        // Goes by batch order, not by the order in which workers finished: a frame's place in the
        // body must match its entry's place in the index.
        for (const PendingChunk& chunk : FBatch) {
            WriteOrThrow(FBody, chunk.frame.data(), chunk.frame.size());
            // Offset and position stay 0 here, as WritePackIndex needs just the sizes and the
            // hash.
            FChunks.push_back(PackChunk{.size = static_cast<uint32_t>(chunk.bytes.size()),
                                        .compressedSize = static_cast<uint32_t>(chunk.frame.size()),
                                        .hash = chunk.hash});
            FBodyBytes += chunk.frame.size();
            FCompressed += chunk.fromStore ? 0 : 1;
        }
        FBatch.clear();
        FBatchBytes = 0;
    }

    const PackOptions& FOptions;
    std::vector<std::unique_ptr<ChunkCompressor>> FCompressors;
    AtomicFile FBody; // never committed: removed with the builder
    uint64_t FBodyBytes = 0;
    std::vector<PendingChunk> FBatch;
    size_t FBatchBytes = 0;
    std::vector<PackChunk> FChunks;
    size_t FCompressed = 0;
};

} // namespace

PackWritten WritePack(const std::string& source, const std::string& target, const PackOptions& options)
{
    FileReader file;
    if (!file.Open(source))
        throw Exception(source + ": " + std::strerror(errno));
    // Made after the source is open, so a source that cannot be opened leaves no temporary file
    // behind.
    PackBuilder builder(target, options);
    Sha256 whole;
    whole.Init();
    ChunkSplitter splitter([&](std::string_view chunk) {
        // Hashing the chunks as they are handed over makes the digest cover the very bytes that
        // are packed, without a second read.
        whole.Update(chunk.data(), chunk.size());
        builder.Add(chunk);
    });
    std::vector<char> block(1 << 20);
    for (long n; (n = file.Read(block.data(), block.size())) != 0;) {
        if (n < 0)
            throw Exception(source + ": " + std::strerror(errno));
        splitter.Feed(block.data(), static_cast<size_t>(n));
    }
    // The splitter must finish before the builder, so that a chunk it hands over now still gets
    // into the last batch and the digest.
    splitter.Finish();
    PackWritten written = builder.Finish(target);
    written.fileSha256 = whole.Final();
    return written;
}

PackWritten DescribePack(const std::string& path)
{
    FileReader file;
    if (!file.Open(path))
        throw Exception(path + ": " + std::strerror(errno));
    std::string header(PackHeaderBytes, '\0');
    const long got = file.Read(header.data(), header.size());
    if (got < 0)
        throw Exception(path + ": " + std::strerror(errno));
    // A file shorter than a header is cut to what was read, so that ReadPackHeader refuses it
    // instead of seeing padding.
    header.resize(static_cast<size_t>(got));
    std::string bytes = header;
    // ReadPackHeader has bounded this length to 32 MiB. The header bytes stay in front, and the
    // loop appends the entries after them.
    bytes.resize(ReadPackHeader(header).indexBytes);
    for (size_t done = header.size(); done < bytes.size();) {
        const long n = file.Read(bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            throw Exception(path + ": shorter than its index says");
        done += static_cast<size_t>(n);
    }
    const PackIndex index = ReadPackIndex(bytes);
    // Compares lengths alone; the frames are not read or decoded here.
    if (file.Size() != static_cast<long long>(index.PackSize()))
        throw Exception(path + ": not the size its index says");
    return PackWritten{.packSize = index.PackSize(),
                       .indexBytes = bytes.size(),
                       .indexSha256 = Sha256Of(bytes),
                       .chunks = index.chunks.size(),
                       .compressed = 0};
}
