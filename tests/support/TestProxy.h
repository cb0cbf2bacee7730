#pragma once
// Test support: the tests' proxy (tests/support/test-proxy.py, run by /usr/bin/python3) on
// two free 127.0.0.1 ports, an HTTP forward proxy and a SOCKS5 one, which log every request
// they relay; stopped with the object.
//
//   TestProxy proxy;
//   EnvironmentOverride http("http_proxy", proxy.HttpAddress());
//   ... run ...
//   proxy.Requests();   // {"http GET http://127.0.0.1:<port>/files.xml", ...}
#include "tests/support/BackgroundProgram.h"
#include "tests/support/TempFolder.h"

#include <memory>
#include <string>
#include <vector>

class TestProxy {
public:
    // Throws std::runtime_error when the proxy does not start.
    TestProxy();

    // "http://127.0.0.1:<port>"
    std::string HttpAddress() const;
    // "<scheme>://127.0.0.1:<port>" of the SOCKS5 proxy, scheme socks5 or socks5h.
    std::string SocksAddress(const std::string& scheme) const;
    // The requests relayed so far, one line each, in order.
    std::vector<std::string> Requests() const;

private:
    TempFolder FDir;
    int FHttpPort = 0;
    int FSocksPort = 0;
    std::unique_ptr<BackgroundProgram> FProgram;
};
