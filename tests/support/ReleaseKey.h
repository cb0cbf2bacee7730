#pragma once
// Test support: the raw release key an updater trusts, read from the public key file that
// `publish --keygen` writes.
#include <string>

// The last ReleaseKeySize bytes of the SubjectPublicKeyInfo inside the PEM file at path;
// empty when it holds none.
std::string RawPublicKey(const std::string& pemPath);
// list followed by the signature comment of the Ed25519 private key in the PEM file at
// keyPath, as publish --sign appends it.
std::string SignedWith(const std::string& keyPath, const std::string& list);
