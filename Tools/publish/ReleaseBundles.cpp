/*
 * Joins the packs of small files into bundle files named by their content, and records in each
 * entry's pack which bundle holds it and where. WriteReleaseBundles drops the entries that do not
 * qualify, sorts the rest by path, leaves packs in earlier bundles that still hold them, and
 * splits the others into groups. Each group goes to WriteBundle, which runs ReadPacks once to hash
 * the bytes for the name and, when no file has that name, again to copy them. The entries are
 * changed in place through the caller's pointers.
 */
#include "ReleaseBundles.h"

#include "Platform/AtomicFile.h"
#include "Platform/Exception.h"
#include "Platform/Files.h"
#include "Units/engine/manifest/PackAttributes.h"
#include "Units/engine/manifest/Sha256.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

namespace fs = std::filesystem;

namespace {

std::string PackFile(const std::string& outDir, const ReleaseEntry& entry)
{
    return outDir + "/" + PackPath(*entry.pack);
}

// Feeds every byte of the group's packs, in order, to use.
template <typename Use>
void ReadPacks(const std::string& outDir, const std::vector<ReleaseEntry*>& group, Use use)
{
    std::vector<char> block(1 << 20);
    for (const ReleaseEntry* entry : group) {
        const std::string path = PackFile(outDir, *entry);
        std::ifstream in(path, std::ios::binary);
        uint64_t read = 0;
        // The last block of a pack is usually short, which makes the read fail although bytes
        // arrived; gcount lets that block through, and the next read, with 0 bytes, ends the loop.
        while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
            use(block.data(), static_cast<size_t>(in.gcount()));
            read += static_cast<uint64_t>(in.gcount());
        }
        // A pack that could not be opened counts 0 bytes and fails the size comparison. The
        // offsets in WriteBundle are sums of pack->size, so a pack of another length would shift
        // every pack after it.
        if (in.bad() || read != entry->pack->size)
            throw Exception(path + ": cannot be read whole");
    }
}

// Writes one bundle (unless it is there) and places each entry's pack in it.
bool WriteBundle(const std::string& outDir, const std::vector<ReleaseEntry*>& group)
{
    Sha256 sha;
    sha.Init();
    ReadPacks(outDir, group, [&](const char* data, size_t n) { sha.Update(data, n); });
    const Sha256Digest name = sha.Final();
    uint64_t offset = 0;
    // Packs of 100, 250 and 40 bytes get the offsets 0, 100 and 350. This runs before the early
    // return below, since the entries need their place even when the bundle is already there.
    for (ReleaseEntry* entry : group) {
        entry->pack->bundled = true;
        entry->pack->bundle = name;
        entry->pack->bundleOffset = offset;
        offset += entry->pack->size;
    }
    const std::string target = outDir + "/" + BundlePath(name);
    if (FileExists(target))
        return false;
    AtomicFile out;
    if (!out.Open(target, ".bundle.XXXXXX"))
        throw Exception(target + ": " + std::strerror(errno));
    // Reading the packs a second time keeps memory at one block of 1 MiB, however large the bundle
    // is.
    ReadPacks(outDir, group, [&](const char* data, size_t n) {
        if (!out.Write(data, n))
            throw Exception(out.TemporaryPath() + ": " + std::strerror(errno));
    });
    if (!out.Commit({.mode = 0644}))
        throw Exception(target + ": " + std::strerror(errno));
    return true;
}

} // namespace

ReleaseBundlesSummary WriteReleaseBundles(const std::string& outDir, std::vector<ReleaseEntry*> entries, int64_t maxObjectSize,
                                          const std::map<std::string, ReleaseEntry>* earlier)
{
    // Entries without a pack have to go first: everything below dereferences entry->pack.
    std::erase_if(entries, [&](const ReleaseEntry* entry) { return !entry->pack || entry->objectSize > maxObjectSize; });
    std::sort(entries.begin(), entries.end(), [](const ReleaseEntry* a, const ReleaseEntry* b) { return a->path < b->path; });
    ReleaseBundlesSummary summary;
    if (earlier) {
        std::map<Sha256Digest, const PackRef*> placed; // the earlier bundles' packs, by name
        for (const auto& [path, entry] : *earlier)
            if (entry.pack && entry.pack->bundled)
                placed.try_emplace(entry.pack->name, &*entry.pack);
        std::set<Sha256Digest> kept;
        std::erase_if(entries, [&](ReleaseEntry* entry) {
            const auto found = placed.find(entry->pack->name);
            std::error_code error;
            // When the bundle is missing, file_size returns the largest uintmax_t, which passes
            // the length comparison, so error must be tested after it. A pack of 100 bytes at
            // offset 900 needs a bundle of at least 1000 bytes; otherwise it is grouped anew.
            if (found == placed.end() || found->second->size != entry->pack->size
                || fs::file_size(outDir + "/" + BundlePath(found->second->bundle), error) < found->second->bundleOffset + entry->pack->size
                || error)
                return false;
            entry->pack->bundled = true;
            entry->pack->bundle = found->second->bundle;
            entry->pack->bundleOffset = found->second->bundleOffset;
            kept.insert(found->second->bundle);
            return true;
        });
        summary.bundles = kept.size();
    }
    if (entries.empty())
        return summary;
    const std::string folder = outDir + "/" + BundlesFolder;
    if (!ForceDirectories(folder))
        throw Exception(folder + ": cannot create folder");
    std::vector<ReleaseEntry*> group;
    uint64_t size = 0;
    const auto close = [&] {
        summary.written += WriteBundle(outDir, group) ? 1 : 0;
        ++summary.bundles;
        group.clear();
        size = 0;
    };
    for (ReleaseEntry* entry : entries) {
        // A group of 15 MiB is closed before a pack of 2 MiB would take it past the limit. The
        // empty check lets a pack larger than the limit form a group of its own instead of closing
        // an empty one.
        if (!group.empty() && size + entry->pack->size > BundleLimit)
            close();
        group.push_back(entry);
        size += entry->pack->size;
        // Values below 64 are a quarter of the 256 a byte can have. A group of 5 MiB ends after a
        // pack whose name starts with 3f, but goes on after one that starts with 40.
        if (size >= BundleTarget && entry->pack->name[0] < 64)
            close();
    }
    if (!group.empty())
        close();
    return summary;
}
