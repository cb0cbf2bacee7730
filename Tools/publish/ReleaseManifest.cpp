/*
 * Builds the text of files.xml from release entries and reads an earlier list back into such
 * entries. The writer puts the release element first, and the reader relies on that: it skips the
 * first child without looking at its name. Only the path, hash, object size and pack reference are
 * read back; the other fields of those entries keep their defaults, critical among them. Release
 * times travel as the bits of a double, held in an int64_t and written as hex.
 */
#include "ReleaseManifest.h"

#include "Platform/Files.h"
#include "Units/engine/manifest/Manifest.h"
#include "Units/engine/manifest/PackAttributes.h"

#include <pugixml.hpp>

#include <bit>
#include <chrono>
#include <cstdio>
#include <sstream>

namespace {

// Two digits a byte, high half first, so the byte 0x0a becomes "0a" and the text is always twice
// as long as the digest.
template <size_t N>
std::string HashText(const std::array<uint8_t, N>& hash)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t b : hash) {
        text.push_back(digits[b >> 4]);
        text.push_back(digits[b & 15]);
    }
    return text;
}

// An optional value that is not set leaves its attribute out altogether. The critical flag is not
// written here; the caller expresses it by the element name.
void AddEntry(pugi::xml_node parent, const char* name, const ReleaseEntry& entry)
{
    pugi::xml_node node = parent.append_child(name);
    node.append_attribute("path") = entry.path.c_str();
    node.append_attribute("hash") = HashText(entry.hash).c_str();
    node.append_attribute("size") = static_cast<long long>(entry.objectSize);
    if (entry.sha256)
        node.append_attribute("sha256") = HashText(*entry.sha256).c_str();
    if (entry.bytes)
        node.append_attribute("bytes") = static_cast<unsigned long long>(*entry.bytes);
    if (entry.once)
        node.append_attribute("once") = "1";
    if (entry.pack)
        WritePackRef(node, *entry.pack);
}

} // namespace

std::map<std::string, ReleaseEntry> ReadEarlierRelease(const std::string& manifestPath)
{
    std::map<std::string, ReleaseEntry> earlier;
    if (!FileExists(manifestPath))
        return earlier;
    pugi::xml_document document;
    if (!document.load_file(manifestPath.c_str()))
        return earlier;
    pugi::xml_node node = document.document_element().first_child();
    // On a root without children the node is null, and next_sibling of a null node is null again,
    // so the loop ends at once.
    for (node = node.next_sibling(); node; node = node.next_sibling()) {
        ReleaseEntry entry;
        entry.path = node.attribute("path").value();
        entry.objectSize = ParseSize(node.attribute("size").value());
        entry.pack = ReadPackRef(node);
        // An entry whose hash does not parse is left out, and of two entries with the same path
        // the later one wins.
        if (HashFromText(node.attribute("hash").value(), entry.hash))
            earlier[entry.path] = entry;
    }
    return earlier;
}

std::string WriteReleaseManifest(int64_t timestamp, std::optional<int64_t> expires, const std::optional<std::string>& product,
    const std::optional<ReleaseEntry>& self, const std::vector<ReleaseEntry>& entries)
{
    pugi::xml_document document;
    pugi::xml_node declaration = document.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "UTF-8";
    pugi::xml_node root = document.append_child("files");
    pugi::xml_node release = root.append_child("release");
    release.append_attribute("timestamp") = TimestampText(timestamp).c_str();
    if (expires)
        release.append_attribute("expires") = static_cast<long long>(*expires);
    // An attribute, never an element: an older updater reads every element after the
    // release element as an entry.
    if (product)
        release.append_attribute("product") = product->c_str();
    if (self)
        AddEntry(root, "self", *self);
    for (const ReleaseEntry& entry : entries)
        AddEntry(root, entry.critical ? "critical" : "file", entry);
    std::ostringstream out;
    document.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
    return out.str();
}

std::string TimestampText(int64_t timestamp)
{
    // Room for 16 digits and the terminating zero. The bits of the double 1.0 give
    // 3FF0000000000000; the zero padding keeps every text the same length.
    char text[17];
    std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(timestamp));
    return text;
}

int64_t TimestampNow()
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    // The fraction of a second is kept: 1.5 seconds becomes 0x3FF8000000000000. The result is no
    // count of seconds, so adding to it as an integer gives no later time by that many seconds,
    // but for times since 1970 a larger integer does mean a later time.
    const double seconds = std::chrono::duration<double>(now).count();
    return std::bit_cast<int64_t>(seconds);
}
