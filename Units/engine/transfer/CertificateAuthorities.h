#pragma once
// Where an https request finds the certificate authorities it trusts. libcurl is built
// with one distribution's bundle path compiled in (Debian's, for the portable bundle), which
// other distributions keep elsewhere: the run looks for the system's own.
#include <optional>
#include <span>
#include <string>

// The places distributions keep their bundle of trusted authorities, in the order they are
// looked at: Debian and Ubuntu, Fedora and RHEL (two), openSUSE, Arch and Alpine.
inline constexpr const char* SystemCaBundles[] = {
    "/etc/ssl/certs/ca-certificates.crt",
    "/etc/pki/tls/certs/ca-bundle.crt",
    "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",
    "/etc/ssl/ca-bundle.pem",
    "/etc/ssl/cert.pem",
};

// What the requests are given: a file and a folder of authorities; nullopt keeps libcurl's
// built-in default, an empty text gives none.
struct CaLocations {
    std::optional<std::string> file;
    std::optional<std::string> folder;
};

// When SSL_CERT_FILE or SSL_CERT_DIR is set (certFile, certDir: their values, null when
// unset or empty), they say all: the file and the folder each names, and nothing else.
// Otherwise the first of bundles that exists as a file; nothing when none does.
CaLocations ChooseCaLocations(const char* certFile, const char* certDir, std::span<const char* const> bundles);
// The same for this process's environment and SystemCaBundles.
CaLocations SystemCaLocations();
