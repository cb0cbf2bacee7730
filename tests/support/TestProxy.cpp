/*
 * Runs the proxy script as a background program on two ports picked beforehand and reads what it
 * relayed from a log in the object's own folder. The constructor returns only once that log
 * exists, so the script has begun its work before a test uses an address.
 */
#include "tests/support/TestProxy.h"

#include "tests/support/ReleaseServer.h"

#include <filesystem>
#include <sstream>
#include <stdexcept>

TestProxy::TestProxy() : FHttpPort(FreePort()), FSocksPort(FreePort())
{
    // Both ports are picked before the script is started with them, so the second pick may repeat
    // the first.
    while (FSocksPort == FHttpPort)
        FSocksPort = FreePort();
    FProgram = std::make_unique<BackgroundProgram>(std::vector<std::string>{"/usr/bin/python3",
        std::string(PROJECT_SOURCE_DIR) + "/tests/support/test-proxy.py", FDir / "requests.log",
        std::to_string(FHttpPort), std::to_string(FSocksPort)});
    if (!WaitUntil(10000, [&] { return std::filesystem::exists(FDir / "requests.log"); }))
        throw std::runtime_error("the test proxy did not start: " + FProgram->Output());
}

std::string TestProxy::HttpAddress() const
{
    return "http://127.0.0.1:" + std::to_string(FHttpPort);
}

std::string TestProxy::SocksAddress(const std::string& scheme) const
{
    return scheme + "://127.0.0.1:" + std::to_string(FSocksPort);
}

std::vector<std::string> TestProxy::Requests() const
{
    std::istringstream log(ReadTextFile(FDir / "requests.log"));
    std::vector<std::string> lines;
    // The log's "ready" line is no request and is left out.
    for (std::string line; std::getline(log, line);)
        if (line != "ready")
            lines.push_back(line);
    return lines;
}
