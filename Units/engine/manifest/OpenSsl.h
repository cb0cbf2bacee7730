#pragma once
// Owning pointers to OpenSSL's objects: each is freed by its own free function when the
// pointer goes, on every path out. Anything that holds an OpenSSL object holds it this way.
//
//   OpenSslPtr<EVP_MD_CTX> context(EVP_MD_CTX_new());
//   if (!context || EVP_DigestInit_ex(context.get(), ...) != 1) ...
#include <openssl/types.h>

#include <memory>

// The free function of each kind of object; defined where OpenSSL's full headers are.
struct OpenSslFree {
    void operator()(BIO* bio) const;
    void operator()(EVP_ENCODE_CTX* context) const;
    void operator()(EVP_MD_CTX* context) const;
    void operator()(EVP_PKEY* key) const;
};

template <class Object>
using OpenSslPtr = std::unique_ptr<Object, OpenSslFree>;
