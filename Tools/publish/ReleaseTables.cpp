#include "ReleaseTables.h"

#include "Platform/Exception.h"
#include "Platform/Files.h"
#include "Units/engine/manifest/PackAttributes.h"
#include "Units/engine/manifest/Sha256.h"
#include "Units/engine/pack/PackFormat.h"
#include "Units/engine/pack/PackLayout.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <tuple>

namespace fs = std::filesystem;

namespace {

// A chunk as an object holds it: the same hash, size and compressed size are the same bytes
// (publish compresses a chunk once and copies it from then on).
using ChunkKey = std::tuple<ChunkHash, uint32_t, uint32_t>;

ChunkKey KeyOf(const PackChunk& chunk) { return {chunk.hash, chunk.size, chunk.compressedSize}; }

// Where a chunk lies: a chunk object already written (object >= 0 indexes FNamed) or one
// of this publish still being filled (object < 0: -1 - its place among the new ones).
struct Place {
    int64_t object = 0;
    uint64_t offset = 0;
    bool operator==(const Place&) const = default;
};

// A chunk already stored is taken from there when the file's chunks from it on lie there
// back to back for at least this many bytes, or when it continues the run before it: each
// jump to another place costs an updater another request, which is worth about this many
// bytes of upload.
constexpr uint64_t MinReusedRun = 256 * 1024;

struct Table {
    PackIndex index;
    PackLayout layout;
    std::string bytes;
};

Table ParseTable(std::string bytes)
{
    Table table;
    table.bytes = std::move(bytes);
    const PackHeader header = ReadPackHeader(table.bytes);
    if (table.bytes.size() < header.indexBytes)
        throw Exception("Invalid pack table: shorter than its index");
    const std::string_view view(table.bytes);
    table.index = ReadPackIndex(view.substr(0, header.indexBytes));
    table.layout = ReadPackLayout(view.substr(header.indexBytes), table.index);
    return table;
}

std::optional<Table> ReadTable(const std::string& path)
{
    try {
        return ParseTable(ReadWholeFile(path));
    } catch (const Exception&) {
        return std::nullopt;
    }
}

class ChunkObjects {
public:
    explicit ChunkObjects(std::string outDir) : FOutDir(std::move(outDir)) {}

    // Takes in the chunks of every table in the folder whose objects are all there.
    void AddTables()
    {
        const fs::path folder = fs::path(FOutDir) / TablesFolder;
        if (!fs::is_directory(folder))
            return;
        std::vector<fs::path> tables;
        for (const auto& item : fs::directory_iterator(folder))
            if (item.is_regular_file() && Sha256FromText(item.path().filename().string()))
                tables.push_back(item.path());
        std::sort(tables.begin(), tables.end());
        for (const fs::path& path : tables) {
            const std::optional<Table> table = ReadTable(path.string());
            if (!table || !std::all_of(table->layout.objects.begin(), table->layout.objects.end(),
                              [&](const ChunkObject& object) { return ObjectThere(object); }))
                continue;
            size_t chunk = 0;
            for (const PackPiece& piece : table->layout.pieces) {
                const int64_t object = Named(table->layout.objects[piece.object]);
                uint64_t offset = piece.objectOffset;
                for (uint32_t i = 0; i < piece.chunks; ++i, ++chunk) {
                    const PackChunk& c = table->index.chunks[chunk];
                    Add(KeyOf(c), Place{object, offset});
                    offset += c.compressedSize;
                }
            }
        }
    }

    // The places of a pack's chunks, the new ones appended to the objects being filled.
    std::vector<Place> Locate(const std::string& packPath, const PackIndex& index, ReleaseTablesSummary& summary)
    {
        std::ifstream in(packPath, std::ios::binary);
        std::vector<Place> places;
        std::string frame;
        for (size_t i = 0; i < index.chunks.size(); ++i) {
            const PackChunk& chunk = index.chunks[i];
            if (const std::optional<Place> stored = Stored(index, i, places)) {
                places.push_back(*stored);
                continue;
            }
            frame.resize(chunk.compressedSize);
            in.seekg(static_cast<std::streamoff>(chunk.offset));
            if (!in.read(frame.data(), static_cast<std::streamsize>(frame.size())))
                throw Exception(packPath + ": cannot be read whole");
            if (FFilling.size() + frame.size() > ChunkObjectTarget && !FFilling.empty())
                Close(summary);
            const Place place{-1 - static_cast<int64_t>(FClosed.size()), FFilling.size()};
            FFilling += frame;
            Add(KeyOf(chunk), place);
            places.push_back(place);
        }
        return places;
    }

    // Writes the object being filled.
    void Close(ReleaseTablesSummary& summary)
    {
        if (FFilling.empty())
            return;
        const ChunkObject object{Sha256Of(FFilling), FFilling.size()};
        const std::string path = FOutDir + "/" + ChunkObjectPath(object.name);
        if (!ObjectThere(object)) {
            WriteFileAtomically(path, FFilling);
            ++summary.objects;
            summary.objectBytes += object.size;
        }
        FClosed.push_back(object);
        FFilling.clear();
    }

    ChunkObject Object(int64_t object) const
    {
        return object >= 0 ? FNamed[static_cast<size_t>(object)] : FClosed[static_cast<size_t>(-1 - object)];
    }

private:
    void Add(const ChunkKey& key, const Place& place)
    {
        std::vector<Place>& places = FPlaces[key];
        if (std::find(places.begin(), places.end(), place) == places.end())
            places.push_back(place);
    }

    bool Holds(const PackChunk& chunk, const Place& place) const
    {
        const auto found = FPlaces.find(KeyOf(chunk));
        return found != FPlaces.end() && std::find(found->second.begin(), found->second.end(), place) != found->second.end();
    }

    // Where chunk i of the index is taken from, when it is stored already and worth taking
    // (MinReusedRun); the places of the chunks before it are given.
    std::optional<Place> Stored(const PackIndex& index, size_t i, const std::vector<Place>& before) const
    {
        const auto found = FPlaces.find(KeyOf(index.chunks[i]));
        if (found == FPlaces.end())
            return std::nullopt;
        if (i > 0) {
            const Place next{before.back().object, before.back().offset + index.chunks[i - 1].compressedSize};
            if (std::find(found->second.begin(), found->second.end(), next) != found->second.end())
                return next;
        }
        for (const Place& start : found->second) {
            Place at = start;
            uint64_t run = 0;
            for (size_t j = i; j < index.chunks.size(); ++j) {
                if (!Holds(index.chunks[j], at)) {
                    // A run that reaches its object's end goes on at another object's start
                    // as well: the updater asks each object apart anyway.
                    const std::optional<Place> next = at.offset == Size(at.object) ? StartOf(index.chunks[j]) : std::nullopt;
                    if (!next)
                        break;
                    at = *next;
                }
                at.offset += index.chunks[j].compressedSize;
                run += index.chunks[j].compressedSize;
                if (run >= MinReusedRun || j + 1 == index.chunks.size())
                    return start;
            }
        }
        return std::nullopt;
    }

    // An object's size; the one being filled has none yet.
    uint64_t Size(int64_t object) const
    {
        if (object >= 0)
            return FNamed[static_cast<size_t>(object)].size;
        const auto closed = static_cast<size_t>(-1 - object);
        return closed < FClosed.size() ? FClosed[closed].size : UINT64_MAX;
    }

    // A place at the start of an object that holds chunk.
    std::optional<Place> StartOf(const PackChunk& chunk) const
    {
        const auto found = FPlaces.find(KeyOf(chunk));
        if (found != FPlaces.end())
            for (const Place& place : found->second)
                if (place.offset == 0)
                    return place;
        return std::nullopt;
    }

    bool ObjectThere(const ChunkObject& object) const
    {
        std::error_code error;
        const uintmax_t size = fs::file_size(FOutDir + "/" + ChunkObjectPath(object.name), error);
        return !error && size == object.size;
    }
    int64_t Named(const ChunkObject& object)
    {
        const auto [at, added] = FNamedAt.try_emplace(object.name, static_cast<int64_t>(FNamed.size()));
        if (added)
            FNamed.push_back(object);
        return at->second;
    }

    std::string FOutDir;
    std::map<ChunkKey, std::vector<Place>> FPlaces; // every place that holds a chunk
    std::vector<ChunkObject> FNamed;
    std::map<Sha256Digest, int64_t> FNamedAt;
    std::vector<ChunkObject> FClosed;
    std::string FFilling;
};

struct Pending {
    ReleaseEntry* entry = nullptr;
    std::string prefix{}; // the pack's header and index
    PackIndex index;
    std::vector<Place> places;
};

// The table of a pack whose chunks lie at places.
std::string TableBytes(const Pending& pack, const ChunkObjects& objects)
{
    std::vector<ChunkObject> named;
    std::map<int64_t, uint32_t> at;
    std::vector<PackPiece> pieces;
    uint64_t end = 0; // where the last piece ends in its object
    for (size_t i = 0; i < pack.places.size(); ++i) {
        const Place& place = pack.places[i];
        const auto [found, added] = at.try_emplace(place.object, static_cast<uint32_t>(named.size()));
        if (added)
            named.push_back(objects.Object(place.object));
        if (!pieces.empty() && pieces.back().object == found->second && end == place.offset) {
            ++pieces.back().chunks;
        } else {
            pieces.push_back(PackPiece{.object = found->second, .objectOffset = place.offset, .chunks = 1});
        }
        end = place.offset + pack.index.chunks[i].compressedSize;
    }
    return pack.prefix + WritePackLayout(named, pieces);
}

// The earlier release's table of the same pack, when it is still whole in the folder.
std::optional<PackTableRef> EarlierTable(const std::string& outDir, const ReleaseEntry& entry,
                                         const std::map<std::string, ReleaseEntry>& earlier)
{
    const auto before = earlier.find(entry.path);
    if (before == earlier.end() || !before->second.pack || !before->second.pack->table ||
        before->second.pack->name != entry.pack->name)
        return std::nullopt;
    const PackTableRef& table = *before->second.pack->table;
    std::error_code error;
    const std::string path = outDir + "/" + TablePath(table.name);
    if (fs::file_size(path, error) != table.size || error)
        return std::nullopt;
    try {
        for (const Sha256Digest& object : TableObjects(outDir, table.name))
            if (!FileExists(outDir + "/" + ChunkObjectPath(object)))
                return std::nullopt;
    } catch (const Exception&) {
        return std::nullopt; // a damaged copy: the table is made again
    }
    return table;
}

} // namespace

std::vector<Sha256Digest> TableObjectsOf(std::string bytes)
{
    const Table table = ParseTable(std::move(bytes));
    std::vector<Sha256Digest> names;
    for (const ChunkObject& object : table.layout.objects)
        names.push_back(object.name);
    return names;
}

std::vector<Sha256Digest> TableObjects(const std::string& outDir, const Sha256Digest& table)
{
    const std::string path = outDir + "/" + TablePath(table);
    try {
        return TableObjectsOf(ReadWholeFile(path));
    } catch (const Exception& error) {
        throw Exception(path + ": " + error.what());
    }
}

ReleaseTablesSummary WriteReleaseTables(const std::string& outDir, std::vector<ReleaseEntry*> entries,
                                        const std::map<std::string, ReleaseEntry>& earlier, int64_t minObjectSize)
{
    std::erase_if(entries, [&](const ReleaseEntry* entry) {
        return !entry->pack || entry->pack->bundled || entry->objectSize <= minObjectSize;
    });
    std::sort(entries.begin(), entries.end(), [](const ReleaseEntry* a, const ReleaseEntry* b) { return a->path < b->path; });
    ReleaseTablesSummary summary;
    if (entries.empty())
        return summary;
    for (const char* folder : {TablesFolder, ChunkObjectsFolder})
        if (!ForceDirectories(outDir + "/" + folder))
            throw Exception(outDir + "/" + folder + ": cannot create folder");
    std::map<Sha256Digest, PackTableRef> made; // by pack, for files of the same content
    std::vector<ReleaseEntry*> later;
    for (ReleaseEntry* entry : entries) {
        entry->pack->table.reset();
        if (const std::optional<PackTableRef> table = EarlierTable(outDir, *entry, earlier)) {
            entry->pack->table = table;
            made.try_emplace(entry->pack->name, *table);
            ++summary.tables;
        }
    }
    ChunkObjects objects(outDir);
    objects.AddTables();
    std::vector<Pending> pending;
    for (ReleaseEntry* entry : entries) {
        if (entry->pack->table)
            continue;
        if (const auto same = made.find(entry->pack->name); same != made.end()) {
            later.push_back(entry);
            continue;
        }
        const std::string path = outDir + "/" + PackPath(*entry->pack);
        Pending pack;
        pack.entry = entry;
        try {
            std::ifstream in(path, std::ios::binary);
            pack.prefix.resize(entry->pack->indexBytes);
            if (!in.read(pack.prefix.data(), static_cast<std::streamsize>(pack.prefix.size())))
                throw Exception("shorter than its index");
            pack.index = ReadPackIndex(pack.prefix);
        } catch (const Exception& error) {
            throw Exception(path + ": " + error.what());
        }
        pack.places = objects.Locate(path, pack.index, summary);
        made.try_emplace(entry->pack->name);
        pending.push_back(std::move(pack));
    }
    objects.Close(summary);
    for (Pending& pack : pending) {
        const std::string bytes = TableBytes(pack, objects);
        const PackTableRef table{.name = Sha256Of(bytes), .size = bytes.size()};
        const std::string path = outDir + "/" + TablePath(table.name);
        if (!FileExists(path)) {
            WriteFileAtomically(path, bytes);
            ++summary.written;
        }
        pack.entry->pack->table = table;
        made[pack.entry->pack->name] = table;
        ++summary.tables;
    }
    for (ReleaseEntry* entry : later) {
        entry->pack->table = made.at(entry->pack->name);
        ++summary.tables;
    }
    return summary;
}
