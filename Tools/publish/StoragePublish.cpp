/*
 * Turns a written release into a list of bucket objects, uploads them and then switches files.xml.
 * Keys are the paths below outDir, so one string gives both the bucket name and the local file.
 * Switch runs only after Upload has returned: an exception there leaves files.xml pointing at the
 * previous release.
 */
#include "StoragePublish.h"

#include "ReleaseTables.h"

#include "Units/engine/manifest/PackAttributes.h"

#include <algorithm>
#include <cstdio>

namespace {

std::string ObjectKey(const std::string& manifestPath)
{
    std::string key = manifestPath;
    // Manifest paths may use backslashes, bucket keys use "/": "bin\tool.exe" becomes
    // "bin/tool.exe.bz2".
    std::replace(key.begin(), key.end(), '\\', '/');
    return key + ".bz2";
}

} // namespace

void PublishToStorage(StoragePublisher& publisher, const StorageRelease& release)
{
    std::vector<StorageObject> objects;
    // Several entries may share a bundle or pack and so add the same key repeatedly; Upload takes
    // the first and skips the rest.
    auto addPack = [&](const ReleaseEntry& entry) {
        if (!entry.pack)
            return;
        const auto add = [&](const std::string& key) { objects.push_back(StorageObject{key, release.outDir + "/" + key, true, {}}); };
        // A bundled pack is fetched from its bundle only, a pack laid out in chunk objects
        // from its table and those objects (the pack itself would be the whole file again).
        if (entry.pack->table) {
            add(TablePath(entry.pack->table->name));
            for (const Sha256Digest& object : TableObjects(release.outDir, entry.pack->table->name))
                add(ChunkObjectPath(object));
        } else {
            add(entry.pack->bundled ? BundlePath(entry.pack->bundle) : PackPath(*entry.pack));
        }
        // The delta is added besides the full pack, bundle or table, not in place of it.
        if (entry.pack->delta) {
            const std::string delta = DeltaPath(*entry.pack->delta);
            objects.push_back(StorageObject{delta, release.outDir + "/" + delta, true, {}});
        }
    };
    if (release.self)
        addPack(*release.self);
    for (const ReleaseEntry& entry : release.entries)
        addPack(entry);
    if (release.self) {
        const std::string key = ObjectKey(release.self->path);
        // The false marks a fixed name, whose bytes change from release to release: Upload sends
        // it after the content-named objects and guards it by its ETag.
        objects.push_back(StorageObject{key, release.outDir + "/" + key, false, {}});
    }
    for (const std::string& name : release.newsFiles)
        objects.push_back(StorageObject{name, release.outDir + "/" + name, false, {}});
    const StorageUploadSummary summary = publisher.Upload(objects);
    publisher.Switch(release.list);
    std::printf("publish: uploaded %zu objects (%.1f MB), %zu were in the bucket already; files.xml switched\n",
        summary.uploaded, static_cast<double>(summary.objectBytes) / 1e6, summary.present);
}
