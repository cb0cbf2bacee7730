#pragma once
// `publish --to`: the release just written into OUT_DIR goes into the bucket, in the order
// StorageUpload.h tells.
#include "ReleaseManifest.h"
#include "StorageUpload.h"

#include <optional>
#include <string>
#include <vector>

struct StorageRelease {
    std::string outDir;
    std::optional<ReleaseEntry> self;
    std::vector<ReleaseEntry> entries;
    std::vector<std::string> newsFiles; // below outDir: the page's pictures, then news.html
    std::string list;                   // files.xml's bytes
};

// Uploads what the release's clients fetch: every entry's pack or bundle, the self entry's pack and
// its bzip2 object (which updaters from before the bucket fetch: they replace themselves
// first, and the new updater takes everything else from the packs), the news, the list.
// publisher has begun (StoragePublisher::Begin) before the release was written. Prints a
// summary line. Throws StorageRaceLost or Exception.
void PublishToStorage(StoragePublisher& publisher, const StorageRelease& release);
