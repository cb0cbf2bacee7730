#pragma once
// The release's name index, OUT_DIR/batch-names.txt: what the batch endpoint
// (Server/download.php) may serve and how large a batch may be, so that it checks a batch
// without reading the list.
//
//   batch-names 1 <files.xml bytes> <files.xml modification time> <entries> <list bytes>
//   a.txt.bz2
//   data/.config.bz2
//   packs/<64 hex>
//
// The first line ties the index to the files.xml it was made from (its size, its
// modification time in whole seconds since 1970) and bounds a batch: at most <entries> names
// (every entry of the list, the self entry included) in at most <list bytes> of name list
// (every entry named once by the longer of its object's and its pack's name, ";" between).
// Then every name once, "/" separators: each entry's object (its path with ".bz2") and its
// pack. An endpoint that finds no index, or one made from another files.xml, derives the same
// from files.xml itself (Server/release_names.php).
#include "ReleaseManifest.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

inline constexpr const char* BatchNamesFile = "batch-names.txt";

// The index's text for the entries of a list of the given size and modification time.
std::string BatchNamesText(const std::optional<ReleaseEntry>& self, const std::vector<ReleaseEntry>& entries, uint64_t listBytes,
    int64_t listModified);

// Writes OUT_DIR/batch-names.txt (atomically) for OUT_DIR/files.xml as it is now on disk and
// the entries it lists. Throws Exception when it cannot.
void WriteBatchNames(const std::string& outDir, const std::optional<ReleaseEntry>& self, const std::vector<ReleaseEntry>& entries);
