#pragma once
// The studio's release key: generating the pair and signing a release list with it.
#include "Units/engine/manifest/OpenSsl.h"

#include <string>
#include <string_view>

// Writes dir/release-key.pem (the private key, PKCS#8 PEM, created exclusively with mode
// 0600) and dir/release-key.pub (the public key, SubjectPublicKeyInfo PEM). Throws
// Exception, without touching an existing pair, when either file exists.
void GenerateReleaseKey(const std::string& dir);

class ReleaseSigner {
public:
    // Reads an Ed25519 private key in PEM form; throws Exception when it is none.
    explicit ReleaseSigner(const std::string& keyPath);

    // The comment that signs every byte of list, to be appended to it.
    std::string Sign(std::string_view list) const;

private:
    OpenSslPtr<EVP_PKEY> FKey;
};
