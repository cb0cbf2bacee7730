#pragma once
// One manifest entry as the engine uses it, and the marker that closes a download list.
#include "Platform/Text.h"

#include <array>
#include <cstdint>
#include <string_view>

using Md5Digest = std::array<uint8_t, 16>;

struct File {
    bool critical = false;
    bool once = false;
    String path;
    Md5Digest hash{};
    // Compressed size on the server; -1 marks an entry found up to date (and the end marker).
    int64_t size = 0;

    File() = default;
    File(bool critical, bool once, String path, const Md5Digest& hash, int64_t size);
    // Reads hashText with HashFromText; throws Exception when it is not a hash.
    File(bool critical, bool once, String path, std::string_view hashText, int64_t size);
};

// Closes every download list: empty path, size -1.
extern const File endMarker;

inline bool IsEndMarker(const File& file) { return file.size == -1 && file.path.empty(); }

// The first 32 characters as 16 bytes, high half first, either letter case; characters
// after them are ignored. False when there are fewer than 32 or one is not a hex digit.
bool HashFromText(std::string_view text, Md5Digest& hash);
