/*
 * Deletes from the bucket what the kept lists no longer reach. It lists the bucket once, gathers
 * in one set the keys that the current list, some recent ones and their tables name, and then
 * walks the same listing to delete old keys that the set lacks. Reading comes wholly before
 * deleting, so a list or table that cannot be read throws while the bucket is still whole. Keys in
 * the set and in the listing are relative to target.prefix, which is put back in front for each
 * request.
 */
#include "StoragePrune.h"

#include "ReleaseTables.h"
#include "StorageClient.h"
#include "StorageUpload.h"

#include "Platform/Exception.h"
#include "Units/engine/manifest/PackAttributes.h"
#include "Units/engine/manifest/Sha256.h"

#include <pugixml.hpp>

#include <algorithm>
#include <chrono>
#include <set>

namespace {

// The objects a list's entries are fetched from: "packs/<hex>" (packs and delta files),
// "bundles/<hex>" (bundles and delta bundles) and "tables/<hex>" (whose chunk objects
// AddTableObjects adds).
void AddNamed(const std::string& list, const std::string& name, std::set<std::string>& named)
{
    pugi::xml_document document;
    if (!document.load_buffer(list.data(), list.size()))
        throw Exception(name + " cannot be read; nothing was pruned");
    // Only direct children of the root are looked at, whatever their element name. One entry may
    // carry several of these attributes, and each that parses as a digest adds its own key; the
    // others are passed over.
    for (pugi::xml_node entry : document.document_element().children()) {
        if (const std::optional<Sha256Digest> pack = Sha256FromText(entry.attribute("pack").value()))
            named.insert(std::string(PacksFolder) + "/" + Sha256Text(*pack));
        if (const std::optional<Sha256Digest> delta = Sha256FromText(entry.attribute("delta").value()))
            named.insert(std::string(PacksFolder) + "/" + Sha256Text(*delta));
        if (const std::optional<Sha256Digest> bundle = Sha256FromText(entry.attribute("bundle").value()))
            named.insert(BundlePath(*bundle));
        if (const std::optional<Sha256Digest> bundle = Sha256FromText(entry.attribute("deltabundle").value()))
            named.insert(BundlePath(*bundle));
        if (const std::optional<Sha256Digest> table = Sha256FromText(entry.attribute("packtable").value()))
            named.insert(TablePath(*table));
    }
}

// The chunk objects that the named tables name, each table read from the bucket.
void AddTableObjects(StorageClient& client, const StorageTarget& target, std::set<std::string>& named)
{
    // The table keys are copied out first, because the loop below inserts chunk keys into the same
    // set.
    std::vector<std::string> tables;
    for (const std::string& key : named)
        if (key.starts_with(std::string(TablesFolder) + "/"))
            tables.push_back(key);
    for (const std::string& key : tables) {
        StorageRequest request;
        request.key = target.prefix + key;
        const StorageAnswer answer = client.Send(request);
        if (answer.status != 200)
            throw Exception("GET " + client.Name(request.key) + ": " + answer.Describe() + "; nothing was pruned");
        try {
            for (const Sha256Digest& object : TableObjectsOf(answer.body))
                named.insert(ChunkObjectPath(object));
        } catch (const Exception& error) {
            throw Exception(key + ": " + error.what() + "; nothing was pruned");
        }
    }
}

} // namespace

StoragePruneSummary PruneStorage(const StorageTarget& target, const std::string& list, unsigned keep, unsigned graceHours)
{
    StorageClient client(target);
    std::vector<StorageListing> items = ListStorage(client, target, "");
    // The same name StoragePublisher::Switch gives the list's copy, so the list now in force is
    // kept by its hash even if it is not the newest by time.
    const std::string current = "lists/" + Sha256Text(Sha256Of(list)) + ".xml";
    std::set<std::string> named{current, "files.xml"};
    AddNamed(list, current, named);
    // The newest lists besides files.xml's own, KEEP in all.
    std::vector<const StorageListing*> lists;
    for (const StorageListing& item : items)
        if (item.key.starts_with("lists/") && item.key.ends_with(".xml") && item.key != current)
            lists.push_back(&item);
    // Newest first, with the key deciding between equal times so that the choice is repeatable.
    // The pointers lead into items, which must not grow or be reordered from here on.
    std::sort(lists.begin(), lists.end(), [](const StorageListing* a, const StorageListing* b) {
        return std::tie(a->modified, a->key) > std::tie(b->modified, b->key);
    });
    // The current list counts as one of KEEP, hence i + 1: with keep 3 the loop takes lists 0 and
    // 1. Both 0 and 1 keep the current list alone.
    for (size_t i = 0; i + 1 < keep && i < lists.size(); ++i) {
        StorageRequest request;
        request.key = target.prefix + lists[i]->key;
        const StorageAnswer answer = client.Send(request);
        if (answer.status != 200)
            throw Exception("GET " + client.Name(request.key) + ": " + answer.Describe() + "; nothing was pruned");
        named.insert(lists[i]->key);
        AddNamed(answer.body, lists[i]->key, named);
    }
    // Must follow the loop above, since it reads the tables of the older kept lists as well.
    AddTableObjects(client, target, named);
    const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::system_clock::now().time_since_epoch()).count();
    // With 24 hours of grace and now at 1000000, before is 913600: an unnamed object stamped
    // 913601 stays, one stamped 913600 goes.
    const int64_t before = now - static_cast<int64_t>(graceHours) * 3600;
    StoragePruneSummary summary;
    for (const StorageListing& item : items) {
        // Whatever lies outside these folders, files.xml included, stays whether it is named or
        // not.
        const bool prunable = item.key.starts_with("packs/") || item.key.starts_with("bundles/") || item.key.starts_with("lists/")
            || item.key.starts_with("tables/") || item.key.starts_with("chunks/");
        if (!prunable || named.contains(item.key))
            continue;
        if (item.modified > before) {
            ++summary.kept;
            continue;
        }
        StorageRequest request;
        request.method = "DELETE";
        request.key = target.prefix + item.key;
        const StorageAnswer answer = client.Send(request);
        // 404 means the object is gone already, which is as good as removed. Another status stops
        // the run with the earlier deletions done; the next run lists what is left.
        if (answer.status != 204 && answer.status != 200 && answer.status != 404)
            throw Exception("DELETE " + client.Name(request.key) + ": " + answer.Describe());
        ++summary.removed;
    }
    return summary;
}
