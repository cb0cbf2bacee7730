/*
 * Appends resources to an executable and reads them back through one parser, ReadLayout, which
 * turns trailer and index into entry positions. ReadFrom loads the data at those positions into
 * memory, where Put and Remove change it; nothing reaches the disk until WriteTo. FindResource
 * skips that copy and reads a single entry from the running executable. WriteTo must produce
 * exactly the fields and order that ReadLayout consumes, so a change of format touches both.
 */
#include "Platform/ResourceArchive.h"

#include "Platform/Exception.h"
#include "Platform/Files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// ReadLayout takes a file that does not end in these bytes as having no archive. After a change
// here, older archives would go unseen and WriteTo would keep them as part of the ELF image.
constexpr char Magic[8] = {'T', 'V', 'R', 'S', 'R', 'C', '0', '1'};
constexpr size_t TrailerSize = 8 + 8 + sizeof(Magic);
constexpr size_t EntryHeaderSize = 1 + 1 + 2 + 4 + 8 + 8;

bool EqualsNoCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// Starts at the last, most significant byte: 34 12 gives 0x12, then 0x1234. Neither alignment nor
// the host's byte order matters.
uint64_t GetLE(const unsigned char* p, int bytes)
{
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

void PutLE(std::string& out, uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

struct IndexEntry {
    ResourceKey key;
    uint64_t offset = 0;
    uint64_t size = 0;
};

struct Layout {
    uint64_t archiveStart = 0; // equals the file size when there is no archive
    std::vector<IndexEntry> index;
};

[[noreturn]] void Damaged(const std::string& path)
{
    throw Exception("Damaged resource archive in " + path);
}

// Fills the whole buffer or throws: a short read goes on where it stopped, and the end of the file
// counts as damage.
void ReadExactly(int fd, uint64_t offset, void* into, size_t size, const std::string& path)
{
    auto* p = static_cast<char*>(into);
    while (size > 0) {
        const ssize_t n = pread(fd, p, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            Damaged(path);
        p += n;
        size -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
}

Layout ReadLayout(int fd, const std::string& path)
{
    struct stat st {};
    if (fstat(fd, &st) != 0)
        throw Exception(path + ": " + std::strerror(errno));
    const auto fileSize = static_cast<uint64_t>(st.st_size);
    Layout layout;
    layout.archiveStart = fileSize;
    if (fileSize < TrailerSize)
        return layout;
    unsigned char trailer[TrailerSize];
    ReadExactly(fd, fileSize - TrailerSize, trailer, TrailerSize, path);
    if (std::memcmp(trailer + 16, Magic, sizeof(Magic)) != 0)
        return layout;

    const uint64_t start = GetLE(trailer, 8);
    const uint64_t indexOffset = GetLE(trailer + 8, 8);
    const uint64_t archiveSize = fileSize - TrailerSize;
    // Compared by subtraction, as a sum of two 64-bit values from the file could wrap. With a
    // 1000-byte ELF image, 10 data bytes and a 28-byte index the file has 1062 bytes: archiveSize
    // is 1038, start 1000 and indexOffset 10, leaving 28 for the index.
    if (start > archiveSize || indexOffset > archiveSize - start)
        Damaged(path);
    std::string index(archiveSize - start - indexOffset, '\0');
    ReadExactly(fd, start + indexOffset, index.data(), index.size(), path);

    const auto* p = reinterpret_cast<const unsigned char*>(index.data());
    const auto* end = p + index.size();
    if (end - p < 4)
        Damaged(path);
    const uint64_t count = GetLE(p, 4);
    p += 4;
    for (uint64_t i = 0; i < count; ++i) {
        if (static_cast<size_t>(end - p) < EntryHeaderSize)
            Damaged(path);
        IndexEntry e;
        e.key.kind = static_cast<ResourceKind>(p[0]);
        const bool named = p[1] != 0;
        const size_t nameLength = GetLE(p + 2, 2);
        // Goes through uint32_t, so that the bytes FF FF FF FF come back as -1.
        e.key.id = static_cast<int32_t>(static_cast<uint32_t>(GetLE(p + 4, 4)));
        e.offset = GetLE(p + 8, 8);
        e.size = GetLE(p + 16, 8);
        p += EntryHeaderSize;
        // p never passes end, so the difference is not negative. Data must lie wholly before the
        // index: with indexOffset 10, offset 8 and size 3 are refused, since only 2 bytes remain.
        if (static_cast<size_t>(end - p) < nameLength || e.offset > indexOffset || e.size > indexOffset - e.offset)
            Damaged(path);
        if (named)
            e.key.name.assign(reinterpret_cast<const char*>(p), nameLength);
        p += nameLength;
        layout.index.push_back(std::move(e));
    }
    layout.archiveStart = start;
    return layout;
}

class Fd {
public:
    explicit Fd(int fd) : FFd(fd) {}
    ~Fd() { if (FFd >= 0) close(FFd); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return FFd; }

private:
    int FFd;
};

int OpenForReading(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw Exception(path + ": " + std::strerror(errno));
    return fd;
}

} // namespace

bool ResourceKey::Matches(const ResourceKey& other) const
{
    // A named key and a numbered one never match; between two named keys the id is not compared.
    if (kind != other.kind || name.empty() != other.name.empty())
        return false;
    return name.empty() ? id == other.id : EqualsNoCase(name, other.name);
}

ResourceArchive ResourceArchive::ReadFrom(const std::string& path)
{
    const Fd fd(OpenForReading(path));
    const Layout layout = ReadLayout(fd.Get(), path);
    ResourceArchive archive;
    for (const IndexEntry& e : layout.index) {
        std::string data(e.size, '\0');
        ReadExactly(fd.Get(), layout.archiveStart + e.offset, data.data(), data.size(), path);
        archive.Put(e.key, std::move(data));
    }
    return archive;
}

// The pointer leads into FEntries; a later Put or Remove can invalidate it.
const std::string* ResourceArchive::Find(const ResourceKey& key) const
{
    for (const ResourceEntry& e : FEntries)
        if (e.key.Matches(key))
            return &e.data;
    return nullptr;
}

void ResourceArchive::Put(ResourceKey key, std::string data)
{
    for (ResourceEntry& e : FEntries) {
        if (e.key.Matches(key)) {
            e.data = std::move(data);
            return;
        }
    }
    FEntries.push_back({std::move(key), std::move(data)});
}

bool ResourceArchive::Remove(const ResourceKey& key)
{
    for (auto it = FEntries.begin(); it != FEntries.end(); ++it) {
        if (it->key.Matches(key)) {
            FEntries.erase(it);
            return true;
        }
    }
    return false;
}

void ResourceArchive::WriteTo(const std::string& path) const
{
    const Fd in(OpenForReading(path));
    const Layout layout = ReadLayout(in.Get(), path);
    // Without an archive archiveStart is the file size, so the whole file is kept; with one the
    // copy stops before it, and repeated writes do not pile up archives.
    std::string image(layout.archiveStart, '\0');
    ReadExactly(in.Get(), 0, image.data(), image.size(), path);

    std::string archive;
    std::string index;
    PutLE(index, FEntries.size(), 4);
    for (const ResourceEntry& e : FEntries) {
        // The name length has 16 bits in the index: 65536 would be stored as 0 and shift the
        // reading of what follows.
        if (e.key.name.size() > 0xFFFF)
            throw Exception("Resource name too long: " + e.key.name.substr(0, 64));
        index.push_back(static_cast<char>(e.key.kind));
        index.push_back(e.key.name.empty() ? 0 : 1);
        PutLE(index, e.key.name.size(), 2);
        PutLE(index, static_cast<uint32_t>(e.key.id), 4);
        // The size before this entry's data is appended is its offset: data of 10 and 5 bytes get
        // offsets 0 and 10, and indexOffset becomes 15.
        PutLE(index, archive.size(), 8);
        PutLE(index, e.data.size(), 8);
        index += e.key.name;
        archive += e.data;
    }
    const uint64_t indexOffset = archive.size();
    archive += index;
    PutLE(archive, layout.archiveStart, 8);
    PutLE(archive, indexOffset, 8);
    archive.append(Magic, sizeof(Magic));

    struct stat st {};
    fstat(in.Get(), &st);
    WriteFileAtomically(path, image + archive, st.st_mode & 07777);
}

std::optional<std::string> FindResource(const ResourceKey& key)
{
    // This link opens the file the process runs from even after another file was renamed over its
    // path.
    const std::string self = "/proc/self/exe";
    const Fd fd(OpenForReading(self));
    const Layout layout = ReadLayout(fd.Get(), self);
    for (const IndexEntry& e : layout.index) {
        if (e.key.Matches(key)) {
            std::string data(e.size, '\0');
            ReadExactly(fd.Get(), layout.archiveStart + e.offset, data.data(), data.size(), self);
            return data;
        }
    }
    return std::nullopt;
}

std::string ExeName()
{
    std::string buffer(4096, '\0');
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n <= 0)
        throw Exception(std::string("/proc/self/exe: ") + std::strerror(errno));
    buffer.resize(static_cast<size_t>(n));
    return buffer;
}

bool IsRunningExecutable(const std::string& path)
{
    return SameFile(path, "/proc/self/exe");
}
