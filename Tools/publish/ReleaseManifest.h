#pragma once
// files.xml as publish writes it, and what publish reads back from an earlier one.
#include "Units/engine/manifest/FileRecord.h"
#include "Units/engine/manifest/PackRef.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct ReleaseEntry {
    std::string path; // manifest form: "\" separators, UTF-8
    Md5Digest hash{};
    std::optional<Sha256Digest> sha256; // written as "sha256" when present
    std::optional<uint64_t> bytes;      // the file's size, written as "bytes" when present
    int64_t objectSize = 0;
    bool critical = true;
    bool once = false;
    std::optional<PackRef> pack; // its pack's attributes, when publish wrote one
};

// Hash and object size of every entry (the self entry included) of an earlier manifest,
// by path; empty when there is none or it cannot be read.
std::map<std::string, ReleaseEntry> ReadEarlierRelease(const std::string& manifestPath);

// The manifest: the release element first, with the release time (its end, seconds since
// 1970, and the product it is for, when it has them), then the self entry when there is
// one, then the entries in the given order.
std::string WriteReleaseManifest(int64_t timestamp, std::optional<int64_t> expires, const std::optional<std::string>& product,
    const std::optional<ReleaseEntry>& self, const std::vector<ReleaseEntry>& entries);

// 16 upper-case hex digits of the value's bits.
std::string TimestampText(int64_t timestamp);
// The current time, seconds since 1970, as the bits of a double.
int64_t TimestampNow();
