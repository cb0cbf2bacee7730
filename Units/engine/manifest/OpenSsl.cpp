/*
 * Gives each kind of OpenSSL object its own free function; unique_ptr picks the overload by
 * pointer type at compile time.
 */
#include "Units/engine/manifest/OpenSsl.h"

#include <openssl/bio.h>
#include <openssl/evp.h>

void OpenSslFree::operator()(BIO* bio) const
{
    BIO_free(bio);
}

void OpenSslFree::operator()(EVP_ENCODE_CTX* context) const
{
    EVP_ENCODE_CTX_free(context);
}

void OpenSslFree::operator()(EVP_MD_CTX* context) const
{
    EVP_MD_CTX_free(context);
}

void OpenSslFree::operator()(EVP_PKEY* key) const
{
    EVP_PKEY_free(key);
}
