#pragma once
// Executable resources. A Linux executable has no resource section, so ours carries an
// archive appended after the ELF image:
//
//   [ELF image][entry data ...][index][trailer]
//   index:   u32 count, then per entry: u8 kind, u8 named, u16 name length, i32 id,
//            u64 data offset (from the archive start), u64 data size, name bytes (UTF-8)
//   trailer: u64 archive start, u64 index offset (from the archive start), 8-byte magic
//
// All integers little-endian. The loader ignores everything after the ELF image, so the
// executable runs unchanged; a file without the trailer simply has no resources.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum class ResourceKind : uint8_t {
    StringTable = 6, // one entry per string identifier, UTF-8 text
    RawData = 10,
};

struct ResourceKey {
    ResourceKind kind = ResourceKind::RawData;
    int32_t id = 0;
    std::string name; // non-empty: the key is this name (matched without regard to ASCII case)

    static ResourceKey Raw(int32_t id) { return {ResourceKind::RawData, id, {}}; }
    static ResourceKey Raw(std::string name) { return {ResourceKind::RawData, 0, std::move(name)}; }
    static ResourceKey Str(int32_t id) { return {ResourceKind::StringTable, id, {}}; }

    bool Matches(const ResourceKey& other) const;
};

struct ResourceEntry {
    ResourceKey key;
    std::string data;
};

class ResourceArchive {
public:
    // Reads the archive of an executable; a file without one gives an empty archive.
    // Throws Exception when the file cannot be read or its archive is damaged.
    static ResourceArchive ReadFrom(const std::string& path);

    const std::string* Find(const ResourceKey& key) const;
    void Put(ResourceKey key, std::string data); // adds, or replaces an entry of the same key
    bool Remove(const ResourceKey& key);
    const std::vector<ResourceEntry>& Entries() const { return FEntries; }

    // Rewrites the archive of an executable: the ELF part is kept byte for byte, the old
    // archive is replaced. Written to a temporary file beside it, then renamed over it
    // (the file mode is kept), so the executable is never left half written.
    void WriteTo(const std::string& path) const;

private:
    std::vector<ResourceEntry> FEntries;
};

// Looks a resource up in the running executable (/proc/self/exe). Empty when absent.
std::optional<std::string> FindResource(const ResourceKey& key);

// The running executable's full path.
std::string ExeName();
// True when path (links followed) is the running executable's file itself.
bool IsRunningExecutable(const std::string& path);
