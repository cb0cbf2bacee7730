#pragma once
// The one decision whether a written entry may be put in place, whichever way it came (its
// bzip2 object through the decoder, its pack through the assembler): it matches every digest
// the list gives it, its MD5 and, when it lists one, its SHA-256, signed list or not (the
// full check compares the SHA-256 where there is one and the MD5 elsewhere, so a file one
// of them refuses must never be written), and it is exactly the entry's "bytes" long when
// the list gives them.
#include "Units/engine/manifest/FileRecord.h"
#include "Units/engine/manifest/Md5.h"
#include "Units/engine/manifest/Sha256.h"

#include <cstdint>
#include <optional>

// The digests of what was written: the SHA-256 only where it was computed.
struct EntryDigests {
    Md5Digest md5{};
    std::optional<Sha256Digest> sha256;
};

inline bool Verified(const File& entry, const EntryDigests& digests, int64_t bytes)
{
    return (!entry.bytes || (bytes >= 0 && static_cast<uint64_t>(bytes) == *entry.bytes)) && digests.md5 == entry.hash && (!entry.sha256 || digests.sha256 == entry.sha256);
}
