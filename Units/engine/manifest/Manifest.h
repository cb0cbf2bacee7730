#pragma once
// Reading files.xml: the rules that turn the manifest's text into File records.
#include "Platform/FolderKinds.h"
#include "Units/engine/manifest/FileRecord.h"
#include "Units/engine/texts/BoxTeller.h"

#include <pugixml.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Which entries of the list a run takes: the critical ones, or the others.
enum EntrySet : int32_t {
    CriticalEntries = 0,
    OtherEntries = 1,
};

// "size": blanks skipped, optional sign, "0x" for hex digits, else decimal; stops at the
// first non-digit; 0 when unreadable; saturates at the 64-bit limits.
int64_t ParseSize(std::string_view text);

// "timestamp": hex digits only, at most 16 after leading zeros; the value's 64 bits.
// Throws Exception with the conversion message otherwise.
int64_t ParseTimestamp(std::string_view text);

// Whether the manifest time is newer than the stored one, both read as IEEE-754 doubles.
bool ManifestIsNewer(int64_t manifestTime, int64_t storedTime);

// Parses the body up to its first zero byte with pugixml's default options, as UTF-8
// whatever its XML declaration says. A parse error is shown in a message box ("Error in
// XML file!"), told to boxes, and leaves the document empty.
void ParseManifest(const std::string& body, pugi::xml_document& document, BoxTeller& boxes);

// One entry element as a File. A path that leaves the installation folder is skipped
// silently; any other path that breaks the entry path rule (EntryPath.h), names an existing
// folder or leads through a folder that is a symbolic link, and a "hash" that is not a hash,
// are reported to boxes ("Error in XML file!", naming the path) and the entry skipped.
std::optional<File> ReadEntry(const pugi::xml_node& element, BoxTeller& boxes);
// The same, asking folders whether the path names one of theirs (one listing per folder for
// a list of many entries).
std::optional<File> ReadEntry(const pugi::xml_node& element, FolderKinds& folders, BoxTeller& boxes);

// The entries of the chosen set from element on, in document order, appended to list.
void AppendEntries(pugi::xml_node element, int32_t entrySet, std::vector<File>& list, FolderKinds& folders,
                   BoxTeller& boxes);

// Drops, and reports like an invalid path, the entries whose path is a folder of another.
void DropFolderEntries(std::vector<File>& list, BoxTeller& boxes);

// The entries of the chosen set from element on, in document order. An entry whose path is
// a folder of another one is reported like an invalid path and left out.
std::vector<File> TakeEntries(pugi::xml_node element, int32_t entrySet, BoxTeller& boxes);
