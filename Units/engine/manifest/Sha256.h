#pragma once
// SHA-256 through OpenSSL's EVP interface, fed block by block.
#include "Units/engine/manifest/FileRecord.h"

#include <cstddef>
#include <string_view>

struct evp_md_ctx_st;

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    // Starts a new digest.
    void Init();
    void Update(const char* data, size_t n);
    Sha256Digest Final();

private:
    evp_md_ctx_st* FContext;
};

// The digest of bytes held whole in memory.
Sha256Digest Sha256Of(std::string_view bytes);
