/*
 * Judges the text of a proxy address by its form alone, and returns a message for the first fault
 * found or an empty string.
 */
#include "Units/engine/transfer/ProxyAddress.h"

#include <algorithm>
#include <cctype>

std::string ProxyAddressFault(std::string_view address)
{
    // Through unsigned char, bytes from 0x80 up are not taken for control characters where char is
    // signed.
    const bool blank = std::any_of(address.begin(), address.end(), [](char c) {
        return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F;
    });
    if (address.empty() || blank)
        return "the proxy address must be a host or URL without blanks or control characters";
    std::string_view host = address;
    if (const size_t scheme = address.find("://"); scheme != std::string_view::npos) {
        std::string name(address.substr(0, scheme));
        std::transform(name.begin(), name.end(), name.begin(), [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
        static constexpr std::string_view Schemes[] = {"http", "https", "socks4", "socks4a", "socks5", "socks5h"};
        if (std::find(std::begin(Schemes), std::end(Schemes), name) == std::end(Schemes))
            return "the proxy must be http://, https://, socks4://, socks4a://, socks5:// or socks5h://";
        host = address.substr(scheme + 3);
    }
    if (host.empty() || host.front() == '/' || host.front() == ':')
        return "the proxy address names no host";
    return std::string();
}
