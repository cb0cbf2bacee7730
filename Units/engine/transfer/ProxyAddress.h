#pragma once
// A proxy the player names for the run's requests (updater-cli --proxy), as libcurl takes
// one: "host:port" (an HTTP proxy) or a URL of the schemes below.
#include <string>
#include <string_view>

// Why address cannot be the proxy: it must be host[:port], or http://, https://, socks4://,
// socks4a://, socks5:// or socks5h:// (the proxy resolves the server's name) before one,
// with no blanks or control characters; empty when it can.
std::string ProxyAddressFault(std::string_view address);
