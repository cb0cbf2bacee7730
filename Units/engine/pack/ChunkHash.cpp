/*
 * Hashes the whole input with SHA-256 and keeps the first 16 of its 32 bytes.
 */
#include "Units/engine/pack/ChunkHash.h"

#include "Units/engine/manifest/Sha256.h"

#include <algorithm>

ChunkHash ChunkHashOf(std::string_view bytes)
{
    const Sha256Digest digest = Sha256Of(bytes);
    ChunkHash hash{};
    std::copy_n(digest.begin(), hash.size(), hash.begin());
    return hash;
}
