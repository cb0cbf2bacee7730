/*
 * Picks the certificate authorities for requests, letting the environment override the list of
 * known bundle files.
 */
#include "Units/engine/transfer/CertificateAuthorities.h"

#include "Platform/Files.h"

#include <cstdlib>

namespace {

const char* Setting(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

} // namespace

CaLocations ChooseCaLocations(const char* certFile, const char* certDir, std::span<const char* const> bundles)
{
    // The variable that is not set becomes an empty text, not nullopt, which would bring libcurl's
    // built-in default back beside the one named.
    if (certFile || certDir)
        return {std::string(certFile ? certFile : ""), std::string(certDir ? certDir : "")};
    for (const char* bundle : bundles)
        if (FileExists(bundle))
            return {std::string(bundle), std::nullopt};
    return {};
}

CaLocations SystemCaLocations()
{
    return ChooseCaLocations(Setting("SSL_CERT_FILE"), Setting("SSL_CERT_DIR"), SystemCaBundles);
}
