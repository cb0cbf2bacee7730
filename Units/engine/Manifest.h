#pragma once
// Reading files.xml: the rules that turn the manifest's text into File records.
#include "Units/engine/FileRecord.h"

#include <pugixml.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// "size": blanks skipped, optional sign, "0x" for hex digits, else decimal; stops at the
// first non-digit; 0 when unreadable; saturates at the 64-bit limits.
int64_t ParseSize(std::string_view text);

// "timestamp": hex digits only, at most 16 after leading zeros; the value's 64 bits.
// Throws Exception with the conversion message otherwise.
int64_t ParseTimestamp(std::string_view text);

// Whether the manifest time is newer than the stored one, both read as IEEE-754 doubles.
bool ManifestIsNewer(int64_t manifestTime, int64_t storedTime);

// A path that stays inside the installation folder: no leading "\" or "/", no ":", no
// empty-named ".." component between "\" or "/" separators.
bool IsSafePath(const String& path);

// Parses the body up to its first zero byte with pugixml's default options. A parse error
// is shown in a message box ("Error in XML file!") and leaves the document empty.
void ParseManifest(const std::string& body, pugi::xml_document& document);

// One entry element as a File. Unsafe paths are skipped silently; a "hash" that is not a
// hash is reported ("Error in XML file!", naming the path) and the entry skipped.
std::optional<File> ReadEntry(const pugi::xml_node& element);

// The entries of the chosen set from element on, in document order.
std::vector<File> TakeEntries(pugi::xml_node element, int32_t entrySet);
