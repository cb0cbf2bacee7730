/*
 * Checks channel names, maps a name to its folder, and derives the channel name that a beta code
 * opens. CodeChannel's result is an ordinary name that passes ChannelNameFault and can go to
 * ChannelFolder, while IsCodeChannel recognises it by its form alone. The empty name stands for
 * the default channel in ChannelFolder but is a fault in ChannelNameFault, so callers handle the
 * default before checking.
 */
#include "Units/engine/manifest/ReleaseChannel.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>

namespace {

// Slow enough that trying every short code costs hours, fast enough for one join (tens of
// milliseconds).
constexpr int CodeIterations = 100000;
constexpr std::string_view CodePrefix = "code-";

bool NameCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

} // namespace

std::string ChannelNameFault(std::string_view name)
{
    if (name.empty())
        return "the channel name is empty";
    if (name.size() > MaxChannelNameLength)
        return "the channel name is longer than " + std::to_string(MaxChannelNameLength) + " bytes";
    if (!std::all_of(name.begin(), name.end(), NameCharacter))
        return "the channel name may hold only a-z, 0-9, \"-\" and \"_\"";
    // front() needs the empty test above, and after the character test only these two signs are
    // left to exclude.
    if (name.front() == '-' || name.front() == '_')
        return "the channel name must start with a letter or a digit";
    return std::string();
}

std::string ChannelFolder(std::string_view channel)
{
    if (channel.empty())
        return std::string();
    return "channels/" + std::string(channel) + "/";
}

std::string CodeChannel(std::string_view product, std::string_view code)
{
    if (code.empty())
        return std::string();
    // The product salts the code: one code opens different channels in different games.
    const std::string salt = "tervala-channel\n" + std::string(product);
    std::array<unsigned char, 16> key{};
    // Product, salt text, iteration count and key length all shape the name: changing one sends
    // existing codes to different folders. The 16 bytes become 32 digits, so the name has 37
    // characters.
    PKCS5_PBKDF2_HMAC(code.data(), static_cast<int>(code.size()), reinterpret_cast<const unsigned char*>(salt.data()),
        static_cast<int>(salt.size()), CodeIterations, EVP_sha256(), static_cast<int>(key.size()), key.data());
    static const char digits[] = "0123456789abcdef";
    std::string name(CodePrefix);
    for (const unsigned char byte : key) {
        name.push_back(digits[byte >> 4]);
        name.push_back(digits[byte & 15]);
    }
    return name;
}

bool IsCodeChannel(std::string_view channel)
{
    // The length test comes first, so the iterator arithmetic stays within the name.
    return channel.size() == CodePrefix.size() + 32 && channel.starts_with(CodePrefix)
        && std::all_of(channel.begin() + CodePrefix.size(), channel.end(),
            [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}
