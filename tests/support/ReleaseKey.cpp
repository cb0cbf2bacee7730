/*
 * Reads PEM key files for tests: one function extracts the raw public key, the other signs a list
 * with a private key and appends the signature to it as a comment.
 */
#include "tests/support/ReleaseKey.h"

#include "Units/engine/manifest/OpenSsl.h"
#include "Units/engine/manifest/ReleaseSignature.h"
#include "tests/support/ReleaseServer.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <optional>

std::string RawPublicKey(const std::string& pemPath)
{
    const std::string pem = ReadTextFile(pemPath);
    std::string body;
    for (size_t at = 0; at < pem.size();) {
        const size_t end = pem.find('\n', at);
        const std::string line = pem.substr(at, end - at);
        if (!line.starts_with("-----"))
            body += line;
        at = end == std::string::npos ? pem.size() : end + 1;
    }
    const std::optional<std::string> der = Base64Decode(body);
    // The raw key closes the DER structure: for Ed25519 that is 32 bytes out of 44, so the cut
    // starts at 12.
    return der && der->size() >= ReleaseKeySize ? der->substr(der->size() - ReleaseKeySize) : std::string();
}

std::string SignedWith(const std::string& keyPath, const std::string& list)
{
    const std::string pem = ReadTextFile(keyPath);
    // The BIO reads pem in place without copying it, so pem must outlive it.
    const OpenSslPtr<BIO> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    const OpenSslPtr<EVP_PKEY> key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    const OpenSslPtr<EVP_MD_CTX> context(EVP_MD_CTX_new());
    unsigned char signature[64];
    size_t length = sizeof signature;
    // Ed25519 does its own hashing: the digest has to be null, and the whole list goes through a
    // single EVP_DigestSign call.
    EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get());
    EVP_DigestSign(context.get(), signature, &length, reinterpret_cast<const unsigned char*>(list.data()), list.size());
    return list + SignatureComment(std::string_view(reinterpret_cast<const char*>(signature), length));
}
