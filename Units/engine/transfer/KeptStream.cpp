#include "Units/engine/transfer/KeptStream.h"

#include "Platform/FolderHandles.h"
#include "Platform/Text.h"
#include "Units/engine/manifest/Sha256.h"
#include "Units/engine/transfer/DownloadOrder.h"

#include <string_view>
#include <unordered_map>

namespace {

// The header's first line; the number after it is the length of the rest of the header.
constexpr std::string_view Magic = "updater kept stream 1 ";
// No header of a real entry comes near this: a larger one is damaged.
constexpr size_t HeaderLimit = 8192;

std::string Hex(const uint8_t* bytes, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < n; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

// What the kept bytes are of: the entry's path, compressed size and digests as the list has
// them. A new release of the entry differs in its digests.
std::string Identity(const File& entry)
{
    return Utf16ToUtf8(entry.path) + '\n' + std::to_string(entry.size) + '\n' + Hex(entry.hash.data(), entry.hash.size()) + '\n' +
           (entry.sha256 ? Hex(entry.sha256->data(), entry.sha256->size()) : "-") + '\n' +
           (entry.bytes ? std::to_string(*entry.bytes) : "-");
}

// The file's name: the entry's path digested (a path may be longer than a name may be, and
// hold the folder separator).
std::string KeptName(const File& entry)
{
    const std::string path = Utf16ToUtf8(entry.path);
    const Sha256Digest digest = Sha256Of(path);
    return Hex(digest.data(), 16);
}

} // namespace

bool KeepsItsStream(const File& entry)
{
    return !entry.path.empty() && FetchedAlone(entry);
}

std::string KeptStreamPath(const File& entry)
{
    return std::string(KeptFolder) + "/" + KeptName(entry);
}

void RemoveStaleKeptStreams(FolderHandles& folders, const std::vector<File>& list)
{
    const std::vector<std::string> names = folders.RegularFileNames(KeptFolder);
    if (!names.empty()) {
        std::unordered_map<std::string, const File*> entries;
        for (const File& entry : list)
            if (KeepsItsStream(entry))
                entries.emplace(KeptName(entry), &entry);
        for (const std::string& name : names) {
            const auto entry = entries.find(name);
            KeptStreamReader kept;
            if (entry == entries.end() || !kept.Open(folders, *entry->second))
                folders.RemoveRegularFile(std::string(KeptFolder) + "/" + name);
        }
    }
    folders.RemoveEmptyFolder(KeptFolder);
}

bool KeptStreamWriter::Open(FolderHandles& folders, const File& entry, const std::string& validator)
{
    const std::string body = Identity(entry) + '\n' + validator;
    const std::string header = std::string(Magic) + std::to_string(body.size()) + '\n' + body;
    FValidator = validator;
    return folders.Create(KeptFolder) && FFile.Open(folders, KeptStreamPath(entry), KeptName(entry)) &&
           FFile.Write(header.data(), header.size());
}

bool KeptStreamReader::Open(FolderHandles& folders, const File& entry)
{
    if (!FFile.Open(folders, KeptStreamPath(entry)))
        return false;
    char buffer[HeaderLimit];
    const long n = FFile.ReadAt(0, buffer, sizeof buffer);
    if (n <= 0)
        return false;
    const std::string_view head(buffer, static_cast<size_t>(n));
    if (!head.starts_with(Magic))
        return false;
    const size_t end = head.find('\n', Magic.size());
    if (end == std::string_view::npos)
        return false;
    size_t length = 0;
    for (const char c : head.substr(Magic.size(), end - Magic.size())) {
        if (c < '0' || c > '9' || length > HeaderLimit)
            return false;
        length = length * 10 + static_cast<size_t>(c - '0');
    }
    if (end + 1 + length > head.size())
        return false;
    const std::string_view body = head.substr(end + 1, length);
    const std::string identity = Identity(entry);
    if (!body.starts_with(identity) || body.size() <= identity.size() + 1 || body[identity.size()] != '\n')
        return false;
    FValidator = std::string(body.substr(identity.size() + 1));
    FOffset = static_cast<long long>(end + 1 + length);
    return FValidator.find('\n') == std::string::npos;
}

long KeptStreamReader::Read(char* buffer, size_t n)
{
    const long got = FFile.ReadAt(FOffset, buffer, n);
    if (got > 0)
        FOffset += got;
    return got;
}
