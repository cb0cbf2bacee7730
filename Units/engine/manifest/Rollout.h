#pragma once
// Which installations follow a candidate release. Each installation draws a random identity
// once and keeps it to itself; its bucket for a candidate is a keyed hash (HMAC-SHA256, the
// identity the key) of the candidate list's SHA-256, read as a number from 0 to 9999. It
// follows the candidate while its bucket lies below the share: raising the share keeps every
// installation that followed, and another candidate draws other installations first.
#include "Units/engine/manifest/FileRecord.h"

#include <cstdint>
#include <string>
#include <string_view>

// The bytes of a new identity (from the system's random source).
constexpr size_t IdentitySize = 32;
// Throws Exception when the system gives no random bytes.
std::string NewIdentity();

uint32_t RolloutBucket(std::string_view identity, const Sha256Digest& candidate);

// Whether an installation with this bucket follows at share (basis points).
inline bool FollowsShare(uint32_t bucket, uint32_t share)
{
    return bucket < share;
}
