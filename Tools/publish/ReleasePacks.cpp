#include "ReleasePacks.h"

#include "Platform/Exception.h"
#include "Platform/Files.h"
#include "Platform/Processors.h"
#include "Platform/WorkerGroup.h"
#include "Units/engine/manifest/PackAttributes.h"
#include "Units/engine/pack/ChunkStore.h"
#include "Units/engine/pack/PackWriter.h"

#include <atomic>
#include <filesystem>
#include <mutex>

namespace fs = std::filesystem;

namespace {

// Files from this size on are packed one at a time, their chunks compressed on every
// processor; smaller ones are packed side by side, one processor each.
constexpr uintmax_t LargeFileBytes = 16 * 1024 * 1024;

struct PendingPack {
    std::string source;
    Sha256Digest sha256{};
    std::string target;
};

PackRef RefOf(const Sha256Digest& sha256, const PackWritten& written)
{
    return PackRef{.name = sha256, .size = written.packSize, .indexBytes = written.indexBytes, .indexSha256 = written.indexSha256};
}

// Every pack already in the folder; a file there that is no pack (a leftover of an
// interrupted publish) offers no chunks.
ChunkStore StoreOf(const std::string& folder)
{
    ChunkStore store;
    for (const auto& item : fs::directory_iterator(folder)) {
        const std::string name = item.path().filename().string();
        if (!item.is_regular_file() || !Sha256FromText(name))
            continue;
        try {
            store.AddPack(item.path().string());
        } catch (const Exception&) {
            // Such a pack is rewritten when a file of this release has its name.
        }
    }
    return store;
}

} // namespace

std::map<Sha256Digest, PackRef> WriteReleasePacks(const std::string& outDir, const std::vector<PackSource>& files,
    ReleasePacksSummary& summary)
{
    const std::string folder = outDir + "/" + PacksFolder;
    std::map<Sha256Digest, PackRef> packs;
    std::map<Sha256Digest, PendingPack> pending;
    for (const PackSource& file : files) {
        if (packs.contains(file.sha256) || pending.contains(file.sha256))
            continue;
        const std::string target = folder + "/" + Sha256Text(file.sha256);
        if (FileExists(target)) {
            try {
                packs[file.sha256] = RefOf(file.sha256, DescribePack(target));
                ++summary.kept;
                continue;
            } catch (const Exception&) {
                // Not a pack of this format: written again below.
            }
        }
        pending[file.sha256] = PendingPack{file.path, file.sha256, target};
    }
    if (pending.empty())
        return packs;
    if (!ForceDirectories(folder))
        throw Exception(folder + ": cannot create folder");
    const ChunkStore store = StoreOf(folder);

    std::vector<const PendingPack*> small, large;
    for (const auto& [sha256, pack] : pending)
        (fs::file_size(pack.source) >= LargeFileBytes ? large : small).push_back(&pack);
    std::mutex lock;
    const auto write = [&](const PendingPack& pack, unsigned workers) {
        const PackWritten written = WritePack(pack.source, pack.target, {.store = &store, .workers = workers});
        if (written.fileSha256 != pack.sha256) {
            fs::remove(pack.target);
            throw Exception(pack.source + ": changed while it was published");
        }
        const std::lock_guard guard(lock);
        packs[pack.sha256] = RefOf(pack.sha256, written);
        ++summary.written;
        summary.chunks += written.chunks;
        summary.compressed += written.compressed;
    };
    std::atomic<size_t> next{0};
    WorkerGroup workers(
        UsableProcessors(),
        [&](unsigned) {
            for (size_t i; (i = next++) < small.size();)
                write(*small[i], 1);
        },
        [&] { next = small.size(); });
    workers.Join();
    for (const PendingPack* pack : large)
        write(*pack, UsableProcessors());
    return packs;
}
