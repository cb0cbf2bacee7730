#include "ReleaseDeltas.h"

#include "Platform/Exception.h"
#include "Platform/Files.h"

#include <cstdio>
#include "Units/engine/manifest/PackAttributes.h"
#include "Units/engine/pack/DeltaWriter.h"
#include "Units/engine/pack/PackFormat.h"

void AddReleaseDeltas(const std::string& outDir, std::vector<ReleaseEntry*>& entries,
                      const std::map<std::string, ReleaseEntry>& earlier, ReleaseDeltasSummary& summary)
{
    const std::string folder = outDir + "/" + PacksFolder;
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
        std::optional<DeltaWritten> written;
        try {
            written = WriteDelta(old, *entry->pack, folder, PackLevel);
        } catch (const Exception& error) {
            // A damaged pack of the release before: the entry is fetched by its chunks.
            std::fprintf(stderr, "publish: no deltas for %s: %s\n", entry->path.c_str(), error.what());
            continue;
        }
        if (!written)
            continue;
        entry->pack->delta = written->ref;
        ++summary.files;
        summary.deltas += written->deltas;
        summary.newChunks += written->newChunks;
        summary.bytes += written->ref.size;
        summary.chunkBytes += written->chunkBytes;
    }
}
