/*
 * Computes SHA-256 over one EVP context that the object owns and reuses. Init must come before the
 * first Update, and again after Final before more data is fed.
 */
#include "Units/engine/manifest/Sha256.h"

#include "Platform/Assert.h"

#include <openssl/evp.h>

Sha256::Sha256() : FContext(EVP_MD_CTX_new())
{
    ENGINE_ASSERT(FContext != nullptr);
}

void Sha256::Init()
{
    // The call is the assert's own argument, so the macro must evaluate it in every build.
    ENGINE_ASSERT(EVP_DigestInit_ex(FContext.get(), EVP_sha256(), nullptr) == 1);
}

void Sha256::Update(const char* data, size_t n)
{
    ENGINE_ASSERT(EVP_DigestUpdate(FContext.get(), data, n) == 1);
}

Sha256Digest Sha256::Final()
{
    Sha256Digest digest{};
    unsigned int length = 0;
    ENGINE_ASSERT(EVP_DigestFinal_ex(FContext.get(), digest.data(), &length) == 1 && length == digest.size());
    return digest;
}

Sha256Digest Sha256Of(std::string_view bytes)
{
    Sha256 hash;
    hash.Init();
    hash.Update(bytes.data(), bytes.size());
    return hash.Final();
}
