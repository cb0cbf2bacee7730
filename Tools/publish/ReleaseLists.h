#pragma once
// The lists publish wrote before, kept so that packs no list names any more can be removed.
//
// Each publish that writes packs keeps a copy of its files.xml as
// OUT_DIR/lists/files-<n>.xml, n one above the highest there. `--prune KEEP` removes from
// OUT_DIR/packs and OUT_DIR/bundles every file that neither files.xml nor the KEEP
// highest-numbered lists name,
// and the older lists. Lists that updaters may still hold (a cached files.xml) should be
// among those kept: their packs would be missing, and such an updater falls back to the
// bzip2 objects.
#include <cstddef>
#include <string>

inline constexpr const char* ListsFolder = "lists";

// Keeps list as the next OUT_DIR/lists/files-<n>.xml. Throws Exception when it cannot.
void KeepReleaseList(const std::string& outDir, const std::string& list);

struct PruneSummary {
    size_t packsRemoved = 0;
    size_t listsRemoved = 0;
};

// Throws Exception when one of the lists to keep cannot be read: nothing is removed then.
PruneSummary PruneReleasePacks(const std::string& outDir, unsigned keep);
