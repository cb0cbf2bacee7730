#pragma once
// The release's compressed objects: OUT_DIR/<path>.bz2, bzip2 with 900 k blocks.
#include "Units/engine/manifest/FileRecord.h"

#include <cstdint>
#include <optional>
#include <string>

struct FileDigests {
    Md5Digest md5{};
    std::optional<Sha256Digest> sha256;
    uint64_t bytes = 0; // how many bytes were digested
};

// MD5 of a file, and its SHA-256 when asked, with its size (in the same pass); throws
// Exception when it cannot be read.
FileDigests DigestsOfFile(const std::string& path, bool withSha256);

// Compresses source into target through a temporary file beside it and a rename, so a
// reader never sees a half-written object. Returns the object's size. Throws Exception.
int64_t CompressFile(const std::string& source, const std::string& target);
