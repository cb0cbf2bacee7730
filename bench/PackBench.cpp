// Packs measured from the command line, for bench/packs.sh:
//
//   pack-bench write SOURCE TARGET [LEVEL [EARLIER_PACK...]]
//                                            writes SOURCE's pack on every processor (at
//                                            LEVEL, "-" for publish's), copying
//                                            the chunks the earlier packs hold; prints
//                                            "<seconds> <file bytes> <pack bytes> <index bytes>
//                                            <chunks> <chunks compressed>"
//   pack-bench plan OLD_FILE PACK            what patching OLD_FILE into PACK's file fetches:
//                                            prints "<index bytes> <chunks> <chunks missing>
//                                            <missing bytes> <ranges>", the missing chunks'
//                                            compressed bytes and the requests for them once
//                                            neighbouring chunks are merged into one range
#include "Platform/Exception.h"
#include "Platform/FileReader.h"
#include "Platform/Processors.h"
#include "Units/engine/pack/ChunkSplitter.h"
#include "Units/engine/pack/ChunkStore.h"
#include "Units/engine/pack/PackIndex.h"
#include "Units/engine/pack/PackWriter.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace {

// Returns at most n bytes from the front of the file. A shorter file gives a shorter string, and a
// read that yields nothing gives an empty one, so the callers' index parsers meet the short input.
std::string ReadStart(const std::string& path, size_t n)
{
    FileReader file;
    if (!file.Open(path))
        throw Exception(path + ": cannot be opened");
    std::string bytes(n, '\0');
    const long got = file.ReadAt(0, bytes.data(), n);
    bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return bytes;
}

// Splits the file with ChunkSplitter and keeps the hash of each chunk, so Plan can ask which of a
// pack's chunks the old file already holds. Being a set, it holds a repeated chunk once.
std::set<ChunkHash> LocalChunks(const std::string& path)
{
    std::set<ChunkHash> hashes;
    // The callback writes into hashes by reference, so hashes is declared first and outlives the
    // splitter.
    ChunkSplitter splitter([&](std::string_view chunk) { hashes.insert(ChunkHashOf(chunk)); });
    FileReader file;
    if (!file.Open(path))
        throw Exception(path + ": cannot be opened");
    std::vector<char> block(1 << 20);
    for (long n; (n = file.Read(block.data(), block.size())) > 0;)
        splitter.Feed(block.data(), static_cast<size_t>(n));
    // The end of the data closes the last chunk, so this has to run before hashes is returned.
    splitter.Finish();
    return hashes;
}

// Times the packing and prints the result line. The clock covers registering the earlier packs as
// well as WritePack, since looking up reusable chunks is part of the cost.
int Write(const std::string& source, const std::string& target, int level, const std::vector<std::string>& earlier)
{
    const auto start = std::chrono::steady_clock::now();
    ChunkStore store;
    for (const std::string& pack : earlier)
        store.AddPack(pack);
    const PackWritten written = WritePack(source, target, {.store = &store, .workers = UsableProcessors(), .level = level});
    // Taken before the index is read back, which keeps that read out of the measured time.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    uint64_t fileBytes = 0;
    const std::string header = ReadStart(target, written.indexBytes);
    // The source's size is taken from the finished pack's own index, which also parses what was
    // just written.
    fileBytes = ReadPackIndex(header).header.fileSize;
    std::printf("%.3f %llu %llu %llu %zu %zu\n", seconds, static_cast<unsigned long long>(fileBytes),
        static_cast<unsigned long long>(written.packSize), static_cast<unsigned long long>(written.indexBytes), written.chunks,
        written.compressed);
    return 0;
}

int Plan(const std::string& oldFile, const std::string& pack)
{
    // Two reads: the fixed-size header tells how long the index is, then the second read starts
    // again at offset 0 and takes the whole index, header included.
    const std::string header = ReadStart(pack, PackHeaderBytes);
    const PackIndex index = ReadPackIndex(ReadStart(pack, ReadPackHeader(header).indexBytes));
    const std::set<ChunkHash> local = LocalChunks(oldFile);
    size_t missing = 0, ranges = 0;
    uint64_t bytes = 0;
    bool previousMissing = false;
    for (const PackChunk& chunk : index.chunks) {
        const bool isMissing = !local.contains(chunk.hash);
        if (isMissing) {
            ++missing;
            bytes += chunk.compressedSize;
            // A range opens only where a missing chunk follows a present one or comes first.
            // Missing, missing, present, missing gives 3 missing chunks but 2 ranges.
            ranges += previousMissing ? 0 : 1;
        }
        previousMissing = isMissing;
    }
    std::printf("%llu %zu %zu %llu %zu\n", static_cast<unsigned long long>(index.header.indexBytes), index.chunks.size(), missing,
        static_cast<unsigned long long>(bytes), ranges);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        const std::vector<std::string> args(argv + 1, argv + argc);
        // LEVEL has to be given, if only as "-", before earlier packs can follow. With three
        // arguments min(3, 4) lands on the end and the list is empty; with five it starts at index
        // 4 and holds one pack.
        if (args.size() >= 3 && args[0] == "write")
            return Write(args[1], args[2], args.size() > 3 && args[3] != "-" ? std::stoi(args[3]) : PackLevel,
                std::vector<std::string>(args.begin() + std::min<size_t>(args.size(), 4), args.end()));
        if (args.size() == 3 && args[0] == "plan")
            return Plan(args[1], args[2]);
        std::fputs("usage: pack-bench write SOURCE TARGET [LEVEL|- [EARLIER_PACK...]] | pack-bench plan OLD_FILE PACK\n", stderr);
        return 2;
    } catch (const Exception& error) {
        std::fprintf(stderr, "pack-bench: %s\n", error.what());
        return 1;
    }
}
