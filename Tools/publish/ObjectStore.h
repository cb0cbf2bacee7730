#pragma once
// The release's compressed objects: OUT_DIR/<path>.bz2, bzip2 with 900 k blocks.
#include "Units/engine/FileRecord.h"

#include <cstdint>
#include <string>

// MD5 of a file; throws Exception when it cannot be read.
Md5Digest DigestOfFile(const std::string& path);

// Compresses source into target through a temporary file beside it and a rename, so a
// reader never sees a half-written object. Returns the object's size. Throws Exception.
int64_t CompressFile(const std::string& source, const std::string& target);
