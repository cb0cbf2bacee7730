#pragma once
// SHA-256 through OpenSSL's EVP interface, fed block by block.
#include "Units/engine/manifest/FileRecord.h"
#include "Units/engine/manifest/OpenSsl.h"

#include <cstddef>
#include <string_view>

class Sha256 {
public:
    Sha256();

    // Starts a new digest.
    void Init();
    void Update(const char* data, size_t n);
    Sha256Digest Final();

private:
    OpenSslPtr<EVP_MD_CTX> FContext;
};

// The digest of bytes held whole in memory.
Sha256Digest Sha256Of(std::string_view bytes);
