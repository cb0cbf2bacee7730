#pragma once
// The large files' packs laid out in shared chunk objects (pack/PackLayout.h), which newer
// updaters fetch from static servers and object storage: OUT_DIR/chunks/<SHA-256> hold the
// compressed chunks that no earlier object held, about ChunkObjectTarget bytes each, and
// OUT_DIR/tables/<SHA-256> each pack's table. A chunk that an object of a table in
// OUT_DIR/tables already holds is not stored again, so a release that changes a few chunks of
// a large file adds a small object and a table, and a publish to storage uploads just those.
// The packs themselves stay in OUT_DIR/packs for updaters before tables.
#include "ReleaseManifest.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// A chunk object is closed once it holds this much; a fresh install fetches it with one
// request.
inline constexpr uint64_t ChunkObjectTarget = 8ull * 1024 * 1024;

struct ReleaseTablesSummary {
    size_t tables = 0;
    size_t written = 0;       // tables made by this call (the others were there)
    size_t objects = 0;       // chunk objects made by this call
    uint64_t objectBytes = 0; // their bytes
};

// Gives entries whose object is larger than minObjectSize (those updaters fetch through
// their packs) a table, writing the tables and chunk objects OUT_DIR lacks. The entries'
// packs must be in OUT_DIR/packs. Throws Exception when a pack cannot be read or a table or
// object cannot be written.
ReleaseTablesSummary WriteReleaseTables(const std::string& outDir, std::vector<ReleaseEntry*> entries,
                                        const std::map<std::string, ReleaseEntry>& earlier, int64_t minObjectSize);

// The chunk objects OUT_DIR's copy of a table names. Throws Exception when it cannot be read.
std::vector<Sha256Digest> TableObjects(const std::string& outDir, const Sha256Digest& table);
// The chunk objects a table's bytes name. Throws Exception when they are not a table.
std::vector<Sha256Digest> TableObjectsOf(std::string bytes);
