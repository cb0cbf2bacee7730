#pragma once
// The one decision whether a written entry may be put in place, whichever way it came (its
// bzip2 object through the decoder, its pack or its deltas through the assembler): it is
// exactly the entry's "bytes" long when the list gives them, and it matches the digests the
// way computed: the SHA-256 where the list gives one (the full check compares that one
// where there is one), else the MD5; and every digest computed must match. The bzip2 object's
// way computes the MD5 always and the SHA-256 too when the list gives one; the patch paths
// compute the SHA-256 alone when the list gives one (it is the faster digest, and a file it
// accepts the full check accepts).
#include "Units/engine/manifest/FileRecord.h"
#include "Units/engine/manifest/Md5.h"
#include "Units/engine/manifest/Sha256.h"

#include <cstdint>
#include <optional>

// The digests of what was written: each only where it was computed.
struct EntryDigests {
    std::optional<Md5Digest> md5;
    std::optional<Sha256Digest> sha256;
};

inline bool Verified(const File& entry, const EntryDigests& digests, int64_t bytes)
{
    const bool size = !entry.bytes || (bytes >= 0 && static_cast<uint64_t>(bytes) == *entry.bytes);
    const bool listed = entry.sha256 ? digests.sha256 == entry.sha256 : digests.md5 == entry.hash;
    return size && listed && (!digests.md5 || *digests.md5 == entry.hash) && (!digests.sha256 || digests.sha256 == entry.sha256);
}
