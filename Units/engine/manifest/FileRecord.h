#pragma once
// One manifest entry as the engine uses it, and the marker that closes a download list.
#include "Platform/Text.h"
#include "Units/engine/manifest/PackRef.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

using Md5Digest = std::array<uint8_t, 16>;
using Sha256Digest = std::array<uint8_t, 32>;

struct File {
    bool critical = false;
    bool once = false;
    String path{};
    Md5Digest hash{};
    // Compressed size on the server; -1 marks an entry found up to date (and the end marker).
    int64_t size = 0;
    // The entry's "sha256" attribute (publish lists it on every entry): a download must
    // match it as well as the MD5, and the check compares it instead of the MD5.
    std::optional<Sha256Digest> sha256{};
    // Set by the check: the installed file is the one the entry's pack's delta changes (its
    // SHA-256 is the delta's "deltafrom"), so the delta's changes alone make the new file.
    // Placed after sha256, in its padding: the record does not grow.
    bool holdsDeltaBase = false;
    // The entry's "bytes" attribute, the file's exact size (publish lists it on every
    // entry): a download stops the moment it would decode to more, and one that ends short
    // is refused like a digest mismatch.
    std::optional<uint64_t> bytes{};
    // The entry's pack (PackAttributes.h), when the list names a valid one. Held apart and
    // shared by copies: only large entries have one, and a list of many small files should
    // not carry its room in every record.
    std::shared_ptr<const PackRef> pack{};
};
// Built with designated initialisers: File{.critical = true, .path = path, .hash = hash}.

// Closes every download list: empty path, size -1.
extern const File endMarker;

inline bool IsEndMarker(const File& file) { return file.size == -1 && file.path.empty(); }

// The first 32 characters as 16 bytes, high half first, either letter case; characters
// after them are ignored. False when there are fewer than 32 or one is not a hex digit.
bool HashFromText(std::string_view text, Md5Digest& hash);
// HashFromText's hash; throws Exception when the text is not one.
Md5Digest HashOrThrow(std::string_view text);
// Exactly 64 hex digits, either letter case; nullopt otherwise.
std::optional<Sha256Digest> Sha256FromText(std::string_view text);
// Decimal digits only (no sign, blank or prefix), within 64 bits; nullopt otherwise, which
// the list reads like a missing "bytes", as it reads a malformed "sha256" like a missing one.
std::optional<uint64_t> BytesFromText(std::string_view text);
