/*
 * Checks that a list is signed by a given Ed25519 key and that its times are acceptable, and holds
 * the Base64 coding that signatures travel in. SignedLength peels the signature comments off the
 * end of the list, decodes them and tries each against the text before the first one; its result
 * is the length of the text that the signature covers. CheckReleaseTime then judges the release by
 * its age and expiry, and RefusalText words the outcome for the user. StoredTimeBelievable judges
 * the stored time that the age test compares against.
 */
#include "Units/engine/manifest/ReleaseSignature.h"

#include "Platform/Digits.h"
#include "Units/engine/manifest/Manifest.h"
#include "Units/engine/manifest/OpenSsl.h"

#include <openssl/evp.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

namespace {

constexpr size_t SignatureSize = 64;

bool Verifies(std::string_view message, std::string_view signature, std::string_view key)
{
    if (key.size() != ReleaseKeySize || signature.size() != SignatureSize)
        return false;
    OpenSslPtr<EVP_PKEY> publicKey(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(key.data()), key.size()));
    OpenSslPtr<EVP_MD_CTX> context(EVP_MD_CTX_new());
    // The digest argument is null because Ed25519 does its own hashing; OpenSSL refuses a digest
    // named here.
    if (!publicKey || !context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, publicKey.get()) != 1)
        return false;
    // Only 1 means a match: OpenSSL returns 0 or a negative number for a mismatch or an error, so
    // testing for non-zero would accept errors.
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
               reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

// Decimal digits only, no sign, within 64 bits.
std::optional<int64_t> ParseSeconds(std::string_view text)
{
    // Digits only, at most 18 of them.
    if (text.size() > 18)
        return std::nullopt;
    const std::optional<uint64_t> seconds = ParseDecimal<uint64_t>(text);
    if (!seconds)
        return std::nullopt;
    // Eighteen digits stay below 2^63, so the value remains positive.
    return static_cast<int64_t>(*seconds);
}

} // namespace

std::optional<size_t> SignedLength(std::string_view list, std::string_view key, const std::function<bool()>& stopRequested)
{
    // The signature comments at the end, read backwards; start ends up at the first. One
    // more than the most a list may hold is enough to refuse it.
    std::vector<std::string> signatures;
    size_t start = list.size();
    while (start > 0 && signatures.size() <= MaxSignatureComments) {
        // Skips blanks and line ends before each comment, such as the newline that
        // SignatureComment adds. The loop condition keeps start above 0, so start - 1 cannot wrap.
        const size_t last = list.find_last_not_of(" \t\r\n", start - 1);
        if (last == std::string_view::npos)
            break;
        const std::string_view before = list.substr(0, last + 1);
        const size_t opening = before.rfind(SignatureOpening);
        const size_t textStart = opening + SignatureOpening.size();
        // The order matters: textStart has no meaning when opening is npos, and the last
        // subtraction needs the closing to be present. The last test refuses an opening and a
        // closing that overlap. Whatever fails here is not a signature comment, so the scan ends
        // and the text up to start counts as the signed part.
        if (!before.ends_with(SignatureClosing) || opening == std::string_view::npos
            || textStart > before.size() - SignatureClosing.size())
            break;
        const std::optional<std::string> signature =
            Base64Decode(before.substr(textStart, before.size() - SignatureClosing.size() - textStart));
        if (!signature)
            break;
        // Compares decoded bytes, and a repeat refuses the whole list instead of being skipped.
        if (std::find(signatures.begin(), signatures.end(), *signature) != signatures.end())
            return std::nullopt;
        signatures.push_back(*signature);
        start = opening;
    }
    if (signatures.size() > MaxSignatureComments)
        return std::nullopt;
    for (const std::string& signature : signatures) {
        if (stopRequested && stopRequested())
            return std::nullopt;
        // Every signature is checked over the same bytes, those before the first signature
        // comment, so the comments may stand in any order and one match with the key is enough.
        // Adding one more signature leaves the others valid.
        if (Verifies(list.substr(0, start), signature, key))
            return start;
    }
    return std::nullopt;
}

std::string SignatureComment(std::string_view signature)
{
    return std::string(SignatureOpening) + Base64Encode(signature) + std::string(SignatureClosing) + "\n";
}

String RefusalText(ListRefusal refusal)
{
    switch (refusal) {
    case ListRefusal::NotSigned:
        return u"The update list is not signed by the publisher.";
    case ListRefusal::Older:
        return u"The update list is older than the installed release.";
    case ListRefusal::Expired:
        return u"The update list has expired.";
    case ListRefusal::None:
        break;
    }
    return String();
}

ListRefusal CheckReleaseTime(const pugi::xml_node& release, int64_t manifestTime, int64_t storedTime, int64_t now)
{
    if (ManifestIsNewer(storedTime, manifestTime))
        return ListRefusal::Older;
    if (const pugi::xml_attribute expires = release.attribute("expires")) {
        const std::optional<int64_t> end = ParseSeconds(expires.value());
        // An expiry that cannot be read counts as passed, and so does one equal to now. A release
        // without the attribute does not expire.
        if (!end || *end <= now)
            return ListRefusal::Expired;
    }
    return ListRefusal::None;
}

bool StoredTimeBelievable(int64_t storedTime, int64_t newestVerified, int64_t serverTime)
{
    constexpr double Day = 86400;
    // The stored time is the bit pattern of a double, not a count of seconds; a plain conversion
    // would give a meaningless number.
    const double stored = std::bit_cast<double>(storedTime);
    // Negated so that NaN, for which every comparison is false, also enters the branch and returns
    // true. A real number gets here only when it lies over a day ahead of the server, and returns
    // false: at server time 1000000 the limit is 1086400.
    if (serverTime > 0 && !(stored <= static_cast<double>(serverTime) + Day))
        return std::isnan(stored);
    // Without a verified time there is nothing to hold the stored one against; otherwise it must
    // not be newer than the newest verified.
    return newestVerified == 0 || !ManifestIsNewer(storedTime, newestVerified);
}

std::string Base64Encode(std::string_view bytes)
{
    // Four characters for each started group of three bytes, and one more for the NUL that
    // EVP_EncodeBlock writes: 64 bytes need 4 * 22 + 1 = 89, and the resize leaves 88.
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    text.resize(static_cast<size_t>(n));
    return text;
}

std::optional<std::string> Base64Decode(std::string_view text)
{
    // Only the alphabet: the decoder would otherwise skip blanks and line ends.
    if (text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=") != std::string_view::npos)
        return std::nullopt;
    OpenSslPtr<EVP_ENCODE_CTX> context(EVP_ENCODE_CTX_new());
    if (!context)
        return std::nullopt;
    // Room for three bytes per four characters, with a spare group. For the 88 characters of a
    // signature that is 69 bytes, of which 64 remain once the padding is taken off.
    std::string bytes(3 * (text.size() / 4) + 3, '\0');
    int produced = 0;
    int last = 0;
    EVP_DecodeInit(context.get());
    // EVP_DecodeUpdate returns 0 when it meets the padding at the end, so only a negative result
    // is an error. EVP_DecodeFinal then fails on an incomplete group of four.
    if (EVP_DecodeUpdate(context.get(), reinterpret_cast<unsigned char*>(bytes.data()), &produced,
            reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size())) < 0
        || EVP_DecodeFinal(context.get(), reinterpret_cast<unsigned char*>(bytes.data()) + produced, &last) != 1)
        return std::nullopt;
    bytes.resize(static_cast<size_t>(produced + last));
    return bytes;
}
