/*
 * Joins the lines between the PEM markers, decodes them as Base64 and keeps the tail, where the
 * raw key lies. An unreadable file throws.
 */
#include "tests/support/ReleaseKey.h"

#include "Units/engine/manifest/ReleaseSignature.h"
#include "tests/support/ReleaseServer.h"

#include <optional>

std::string RawPublicKey(const std::string& pemPath)
{
    const std::string pem = ReadTextFile(pemPath);
    std::string body;
    for (size_t at = 0; at < pem.size();) {
        const size_t end = pem.find('\n', at);
        // Without a final newline end is npos, and the count still reaches to the end of the text.
        const std::string line = pem.substr(at, end - at);
        if (!line.starts_with("-----"))
            body += line;
        at = end == std::string::npos ? pem.size() : end + 1;
    }
    const std::optional<std::string> der = Base64Decode(body);
    // Text that does not decode, or decodes to fewer than ReleaseKeySize bytes, gives an empty
    // string.
    return der && der->size() >= ReleaseKeySize ? der->substr(der->size() - ReleaseKeySize) : std::string();
}
