#include "Units/engine/manifest/Manifest.h"

#include "Platform/Digits.h"
#include "Platform/Exception.h"
#include "Platform/Files.h"
#include "Units/engine/manifest/EntryPath.h"
#include "Units/engine/manifest/PackAttributes.h"
#include "Units/engine/manifest/Utf8Buffers.h"
#include "Units/engine/texts/MessageTexts.h"

#include <bit>
#include <cstring>
#include <memory>
#include <set>

namespace {

void ReportInvalidPath(const String& path, BoxTeller& boxes)
{
    boxes.Tell({MsgTextInvalidPath + path, MsgTextXmlError, MsgIcon::Error});
}

} // namespace

int64_t ParseSize(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    unsigned base = 10;
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // Whatever follows the digits is ignored; a value out of range is held at the nearer limit.
    return SaturatedInt64(negative, ReadDigits(text.substr(i), base));
}

int64_t ParseTimestamp(std::string_view text)
{
    // Hex digits only, any number of leading zeros, at most 64 bits: a double's bits.
    const DigitRun digits = ReadDigits(text, 16);
    if (text.empty() || digits.length != text.size() || digits.overflow)
        throw Exception("'0x" + std::string(text) + "' is not a valid integer value");
    return static_cast<int64_t>(digits.value);
}

bool ManifestIsNewer(int64_t manifestTime, int64_t storedTime)
{
    return std::bit_cast<double>(manifestTime) > std::bit_cast<double>(storedTime);
}

void ParseManifest(const std::string& body, pugi::xml_document& document, BoxTeller& boxes)
{
    const size_t length = std::strlen(body.c_str());
    // The list is UTF-8 by definition: a declaration naming another encoding would turn every
    // non-ASCII name into one that no server object has.
    const pugi::xml_parse_result result = document.load_buffer(body.data(), length, pugi::parse_default, pugi::encoding_utf8);
    if (!result) {
        document.reset();
        boxes.Tell({Utf8ToUtf16(result.description()), MsgTextXmlError, MsgIcon::Error});
    }
}

std::optional<File> ReadEntry(const pugi::xml_node& element, BoxTeller& boxes)
{
    FolderKinds folders;
    return ReadEntry(element, folders, boxes);
}

std::optional<File> ReadEntry(const pugi::xml_node& element, FolderKinds& folders, BoxTeller& boxes)
{
    const bool critical = std::strcmp(element.name(), "critical") == 0;
    const bool once = static_cast<bool>(element.attribute("once"));
    // The path is converted and checked here, once, both ways: one that just fills the run's
    // UTF-8 buffer is told here ("Too long: "; a longer one is no entry path), and what plans
    // and names the requests later converts it plainly, never opening a box.
    String path = FromUtf8(element.attribute("path").value(), boxes);
    const std::string utf8 = Utf16ToUtf8(path);
    if (utf8.size() == ToUtf8Capacity - 1)
        ToUtf8(path, boxes);
    const EntryPathFault fault = CheckEntryPath(utf8);
    if (fault == EntryPathFault::LeavesFolder)
        return std::nullopt;
    // Such an entry could never be written, and would fail every run that fetches it. One
    // whose folders pass through a symbolic link would be read and written elsewhere, outside
    // the installation: it is never followed.
    const std::string fsPath = FsPath(path);
    if (fault != EntryPathFault::None || folders.IsFolder(fsPath) || folders.ThroughLink(fsPath)) {
        ReportInvalidPath(path, boxes);
        return std::nullopt;
    }
    Md5Digest hash{};
    if (!HashFromText(element.attribute("hash").value(), hash)) {
        boxes.Tell({MsgTextInvalidHash + path, MsgTextXmlError, MsgIcon::Error});
        return std::nullopt;
    }
    std::shared_ptr<const PackRef> pack;
    if (const std::optional<PackRef> named = ReadPackRef(element))
        pack = std::make_shared<const PackRef>(*named);
    return File{.critical = critical,
                .once = once,
                .path = std::move(path),
                .hash = hash,
                .size = ParseSize(element.attribute("size").value()),
                .sha256 = Sha256FromText(element.attribute("sha256").value()),
                .bytes = BytesFromText(element.attribute("bytes").value()),
                .pack = std::move(pack)};
}

void AppendEntries(pugi::xml_node element, int32_t entrySet, std::vector<File>& list, FolderKinds& folders,
                   BoxTeller& boxes)
{
    for (; element; element = element.next_sibling()) {
        if (element.type() != pugi::node_element)
            continue;
        const bool critical = std::strcmp(element.name(), "critical") == 0;
        const bool wanted = (entrySet == CriticalEntries && critical) || (entrySet == OtherEntries && !critical);
        if (!wanted)
            continue;
        if (std::optional<File> entry = ReadEntry(element, folders, boxes))
            list.push_back(std::move(*entry));
    }
}

// The run makes the folder first, and the file could then never be written.
void DropFolderEntries(std::vector<File>& list, BoxTeller& boxes)
{
    std::set<std::string> folders;
    for (const File& entry : list) {
        const std::string path = FsPath(entry.path);
        for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
            folders.insert(path.substr(0, slash));
    }
    if (folders.empty())
        return;
    std::erase_if(list, [&folders, &boxes](const File& entry) {
        if (!folders.contains(FsPath(entry.path)))
            return false;
        ReportInvalidPath(entry.path, boxes);
        return true;
    });
}

std::vector<File> TakeEntries(pugi::xml_node element, int32_t entrySet, BoxTeller& boxes)
{
    std::vector<File> list;
    FolderKinds folders;
    AppendEntries(element, entrySet, list, folders, boxes);
    DropFolderEntries(list, boxes);
    return list;
}
