/*
 * Gives an installation its random identity and derives its bucket for a candidate from it.
 * Nothing is stored here: the caller must keep the identity, since a new one draws other buckets.
 */
#include "Units/engine/manifest/Rollout.h"

#include "Platform/Exception.h"
#include "Units/engine/manifest/ReleasePointers.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

std::string NewIdentity()
{
    std::string identity(IdentitySize, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(identity.data()), static_cast<int>(identity.size())) != 1)
        throw Exception("The system gives no random bytes for the installation's identity.");
    return identity;
}

uint32_t RolloutBucket(std::string_view identity, const Sha256Digest& candidate)
{
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), identity.data(), static_cast<int>(identity.size()), candidate.data(), candidate.size(), mac, &length);
    // The first eight MAC bytes are read most significant first: six zeros, then 01 02, give 258.
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value = value << 8 | mac[i];
    // 2^64 is no multiple of 10000; the bias is below one part in 10^15.
    return static_cast<uint32_t>(value % FullShare);
}
