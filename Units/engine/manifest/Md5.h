#pragma once
// OpenSSL's MD5 interface. OpenSSL 3 marks the low-level digest calls deprecated; the
// engine uses them on purpose (one context per entry, fed block by block).
#ifndef OPENSSL_SUPPRESS_DEPRECATED
#define OPENSSL_SUPPRESS_DEPRECATED
#endif
#include <openssl/md5.h>
