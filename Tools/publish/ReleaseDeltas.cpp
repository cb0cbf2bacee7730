#include "ReleaseDeltas.h"

#include "Platform/Exception.h"
#include "Platform/Files.h"

#include <cstdio>
#include "Units/engine/manifest/PackAttributes.h"
#include "Units/engine/manifest/Sha256.h"
#include "Units/engine/pack/DeltaWriter.h"
#include "Units/engine/pack/PackFormat.h"

#include <utility>

namespace {

// A small file's delta on its way into a delta bundle.
struct BundledDelta {
    ReleaseEntry* entry;
    std::string bytes;
};

// Writes the deltas back to back as one delta bundle (unless it is there) and places each
// entry's delta in it.
void WriteDeltaBundle(const std::string& outDir, std::vector<BundledDelta>& group)
{
    std::string bytes;
    for (const BundledDelta& delta : group)
        bytes += delta.bytes;
    const Sha256Digest name = Sha256Of(bytes);
    uint64_t offset = 0;
    for (BundledDelta& delta : group) {
        DeltaRef& ref = *delta.entry->pack->delta;
        ref.bundled = true;
        ref.bundle = name;
        ref.bundleOffset = offset;
        offset += ref.size;
    }
    const std::string folder = outDir + "/" + BundlesFolder;
    if (!ForceDirectories(folder))
        throw Exception(folder + ": cannot create folder");
    const std::string target = outDir + "/" + BundlePath(name);
    if (!FileExists(target))
        WriteFileAtomically(target, bytes);
    group.clear();
}

} // namespace

void AddReleaseDeltas(const std::string& outDir, std::vector<ReleaseEntry*>& entries,
                      const std::map<std::string, ReleaseEntry>& earlier, ReleaseDeltasSummary& summary)
{
    const std::string folder = outDir + "/" + PacksFolder;
    std::vector<BundledDelta> bundled;
    uint64_t bundledBytes = 0;
    for (ReleaseEntry* entry : entries) {
        const auto before = earlier.find(entry->path);
        if (!entry->pack || before == earlier.end() || !before->second.pack)
            continue;
        const PackRef& old = *before->second.pack;
        if (old.name == entry->pack->name) {
            if (old.delta && FileExists(outDir + "/" + DeltaPath(*old.delta))) {
                entry->pack->delta = old.delta;
                ++summary.files;
                summary.bytes += old.delta->size;
            }
            continue;
        }
        const std::string oldPack = outDir + "/" + PackPath(old);
        if (!FileExists(oldPack))
            continue;
        std::optional<DeltaMade> made;
        try {
            // The pack the release before's delta started from, when it is still there.
            std::optional<Sha256Digest> older;
            if (old.delta && !entry->pack->bundled && FileExists(folder + "/" + Sha256Text(old.delta->from)))
                older = old.delta->from;
            made = MakeDelta(old, *entry->pack, folder, PackLevel, older);
        } catch (const Exception& error) {
            // A damaged pack of the release before: the entry is fetched by its chunks.
            std::fprintf(stderr, "publish: no deltas for %s: %s\n", entry->path.c_str(), error.what());
            continue;
        }
        // A bundled file's delta is of use only when it makes every new chunk: an updater
        // takes it whole, or the file's pack from its bundle.
        if (!made || (entry->pack->bundled && made->written.deltas != made->written.newChunks))
            continue;
        const DeltaWritten& written = made->written;
        entry->pack->delta = written.ref;
        ++summary.files;
        summary.deltas += written.deltas;
        summary.newChunks += written.newChunks;
        summary.bytes += written.ref.size;
        summary.chunkBytes += written.chunkBytes;
        if (entry->pack->bundled) {
            bundledBytes += made->bytes.size();
            bundled.push_back({entry, std::move(made->bytes)});
            if (bundledBytes >= DeltaBundleTarget) {
                WriteDeltaBundle(outDir, bundled);
                bundledBytes = 0;
            }
            continue;
        }
        const std::string target = folder + "/" + Sha256Text(written.ref.name);
        if (!FileExists(target))
            WriteFileAtomically(target, made->bytes);
    }
    if (!bundled.empty())
        WriteDeltaBundle(outDir, bundled);
}
