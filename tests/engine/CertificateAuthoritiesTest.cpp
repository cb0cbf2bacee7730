/*
 * Checks which certificate file and folder ChooseCaLocations picks from two environment values and
 * an ordered list of bundle paths. The bundles are files in a temporary folder, so the machine's
 * own certificates have no effect.
 */
#include "Units/engine/transfer/CertificateAuthorities.h"

#include "tests/support/ReleaseServer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(CertificateAuthorities, TheEnvironmentSaysAllElseTheFirstSystemBundleThatExists)
{
    TempFolder dir;
    const std::string fedora = dir / "etc/pki/tls/certs/ca-bundle.crt";
    const std::string arch = dir / "etc/ssl/cert.pem";
    WriteTextFile(fedora, "authorities");
    WriteTextFile(arch, "authorities");
    const std::string debian = dir / "etc/ssl/certs/ca-certificates.crt";
    // The first path has no file yet, so the search must pass over it and stop at the second. The
    // pointers borrow from the three strings, which have to outlive the list.
    const std::vector<const char*> bundles{debian.c_str(), fedora.c_str(), arch.c_str()};
    const struct {
        const char* name;
        const char* certFile;
        const char* certDir;
        // An empty string and nullopt differ: when only one variable is given, the other location
        // is set but empty, not left unset.
        std::optional<std::string> file;
        std::optional<std::string> folder;
    } cases[] = {
        {"the first that exists", nullptr, nullptr, fedora, std::nullopt},
        {"SSL_CERT_FILE alone", "/x/ca.pem", nullptr, "/x/ca.pem", ""},
        {"SSL_CERT_DIR alone", nullptr, "/x/certs", "", "/x/certs"},
        {"both", "/x/ca.pem", "/x/certs", "/x/ca.pem", "/x/certs"},
    };
    for (const auto& c : cases) {
        const CaLocations chosen = ChooseCaLocations(c.certFile, c.certDir, bundles);
        EXPECT_EQ(chosen.file, c.file) << c.name;
        EXPECT_EQ(chosen.folder, c.folder) << c.name;
    }
    // Written last but listed first, this bundle now wins: the list's order decides.
    WriteTextFile(debian, "authorities");
    EXPECT_EQ(ChooseCaLocations(nullptr, nullptr, bundles).file, debian);
    const CaLocations libcurls = ChooseCaLocations(nullptr, nullptr, {});
    EXPECT_FALSE(libcurls.file) << "none found: libcurl's own default";
    EXPECT_FALSE(libcurls.folder);
    EXPECT_EQ(std::string(SystemCaBundles[0]), "/etc/ssl/certs/ca-certificates.crt");
    EXPECT_EQ(std::size(SystemCaBundles), 5u);
}

} // namespace
