#pragma once
// `publish --to ... --prune KEEP`: the bucket keeps what files.xml and the KEEP newest lists
// (lists/<SHA-256>.xml, files.xml's own among them) name; the other packs, bundles and
// lists go once they are older than the grace period, which covers lists that a CDN or a
// player may still hold and the objects of a publish under way that no list names yet.
#include "StorageTarget.h"

#include <cstddef>
#include <cstdint>
#include <string>

struct StoragePruneSummary {
    size_t removed = 0;
    size_t kept = 0; // unnamed, but younger than the grace period
};

// list: files.xml's bytes as just switched. Throws Exception when the bucket cannot be
// listed or a kept list cannot be read (then nothing is removed).
StoragePruneSummary PruneStorage(const StorageTarget& target, const std::string& list, unsigned keep, unsigned graceHours);
