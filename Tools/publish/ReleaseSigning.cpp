/*
 * Makes an Ed25519 key pair as PEM files and signs release lists with the private key.
 * GenerateReleaseKey encodes both halves in memory through Pem before it writes either file. A
 * ReleaseSigner loads and checks its key when constructed, so a bad key fails there and Sign can
 * be called repeatedly with the same key.
 */
#include "ReleaseSigning.h"

#include "Platform/Exception.h"
#include "Platform/Files.h"
#include "Units/engine/manifest/OpenSsl.h"
#include "Units/engine/manifest/ReleaseSignature.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>

namespace {

// write gets a memory BIO and must return 1 on success, as the OpenSSL PEM writers do.
template <class Write>
std::string Pem(Write write)
{
    OpenSslPtr<BIO> bio(BIO_new(BIO_s_mem()));
    if (!bio || write(bio.get()) != 1)
        throw Exception("cannot encode the release key");
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio.get(), &data);
    // The bytes belong to the BIO, so they are copied before it is freed on return.
    return std::string(data, static_cast<size_t>(n));
}

} // namespace

void GenerateReleaseKey(const std::string& dir)
{
    const std::string privatePath = dir + "/release-key.pem";
    const std::string publicPath = dir + "/release-key.pub";
    for (const std::string& path : {privatePath, publicPath})
        if (PathExists(path))
            throw Exception(path + " exists; a key pair is never overwritten");
    if (!ForceDirectories(dir))
        throw Exception(dir + ": cannot create folder");

    OpenSslPtr<EVP_PKEY> key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
    if (!key)
        throw Exception("cannot generate an Ed25519 key");
    const std::string privatePem = Pem([&](BIO* bio) {
        return PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
    const std::string publicPem = Pem([&](BIO* bio) { return PEM_write_bio_PUBKEY(bio, key.get()); });
    CreateFileExclusively(privatePath, privatePem, 0600);
    try {
        CreateFileExclusively(publicPath, publicPem, 0644);
    } catch (const Exception&) {
        // A private key left alone would make the PathExists check refuse the next attempt.
        std::remove(privatePath.c_str());
        throw;
    }
}

ReleaseSigner::ReleaseSigner(const std::string& keyPath)
{
    const std::string pem = ReadWholeFile(keyPath);
    OpenSslPtr<BIO> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    FKey.reset(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!FKey || EVP_PKEY_get_id(FKey.get()) != EVP_PKEY_ED25519)
        throw Exception(keyPath + ": not an Ed25519 private key in PEM form");
}

std::string ReleaseSigner::Sign(std::string_view list) const
{
    OpenSslPtr<EVP_MD_CTX> context(EVP_MD_CTX_new());
    unsigned char signature[64];
    size_t length = sizeof signature;
    // Ed25519 takes no separate digest, hence the null type, and needs the whole message in one
    // EVP_DigestSign call.
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, FKey.get()) != 1
        || EVP_DigestSign(context.get(), signature, &length, reinterpret_cast<const unsigned char*>(list.data()), list.size()) != 1)
        throw Exception("cannot sign the release list");
    return SignatureComment(std::string_view(reinterpret_cast<const char*>(signature), length));
}
