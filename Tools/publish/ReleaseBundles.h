#pragma once
// The release's bundles: OUT_DIR/bundles/<SHA-256 of the bundle>, the packs of small files
// back to back, so that updaters fetch many small files with one request (by range: only
// the packs they need) from any static server or object storage, which answer no batches.
//
// Files are taken in path order, and a bundle ends after a file once it holds at least
// BundleTarget bytes and that file's digest says so (one file in four), or once it holds
// BundleLimit: where a bundle ends depends on the files around the end alone, so a changed
// file changes its own bundle, seldom a neighbour, and the others keep their names (a
// publish to storage sends only the changed bundles).
#include "ReleaseManifest.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

inline constexpr uint64_t BundleTarget = 4ull * 1024 * 1024;
inline constexpr uint64_t BundleLimit = 16ull * 1024 * 1024;

struct ReleaseBundlesSummary {
    size_t bundles = 0;
    size_t written = 0; // of them, made by this call (the others were there)
};

// Groups the packs of entries whose object is at most maxObjectSize (those updaters
// fetch in batches, not on requests of their own), writing the bundles OUT_DIR lacks and
// giving those entries their bundle and offset. The entries' packs must be in
// OUT_DIR/packs. Throws Exception when a bundle cannot be written.
//
// With `earlier` (the release before, by path), a pack that one of its bundles holds and
// that is still in OUT_DIR keeps its place there, and only the other packs are grouped into
// new bundles: a release that changes a few small files adds one small bundle, which is all
// a publish to storage uploads of them (a fresh install then takes a few more requests).
ReleaseBundlesSummary WriteReleaseBundles(const std::string& outDir, std::vector<ReleaseEntry*> entries, int64_t maxObjectSize,
                                          const std::map<std::string, ReleaseEntry>* earlier = nullptr);
