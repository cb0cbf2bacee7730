#pragma once
// The release's packs: OUT_DIR/packs/<SHA-256 of the file>, one per distinct file content.
// A pack is never rewritten once there (its name is its content), so a live files.xml never
// names a pack that changes; a file whose pack is there costs nothing but reading its index.
// New packs take the chunks that packs already in the folder hold compressed.
#include "Units/engine/manifest/FileRecord.h"
#include "Units/engine/manifest/PackRef.h"

#include <map>
#include <string>
#include <vector>

struct PackSource {
    std::string path;    // the file in the game folder
    Sha256Digest sha256; // its content, as listed
};

struct ReleasePacksSummary {
    size_t written = 0; // packs made by this call
    size_t kept = 0;    // packs that were there already
    size_t chunks = 0;  // chunks of the packs made
    size_t compressed = 0; // of them, the chunks compressed (the others were copied)
};

// Every file's pack, by the file's SHA-256; writes those OUT_DIR/packs lacks. Throws
// Exception when a pack cannot be written, or a file no longer has the content listed.
std::map<Sha256Digest, PackRef> WriteReleasePacks(const std::string& outDir, const std::vector<PackSource>& files,
    ReleasePacksSummary& summary);
