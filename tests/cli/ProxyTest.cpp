// updater-cli through a proxy: the one the environment names (as libcurl reads it:
// http_proxy, ALL_PROXY with socks5h://, no_proxy), or --proxy over it. The test proxy logs
// what it relays, which proves the traffic went through it.
#include "tests/support/EnvironmentOverride.h"
#include "tests/support/TestProxy.h"
#include "tests/support/UpdaterCliRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>

namespace fs = std::filesystem;

namespace {

// Every variable libcurl reads for a proxy, in both spellings it knows.
const char* const ProxyVariables[] = {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"};

// Each test gets its own fixture, so the release, the server and the proxy's log start anew;
// within one test they are shared by all its runs of updater-cli.
class ProxyTest : public ::testing::Test {
protected:
    ProxyTest()
    {
        WriteTextFile(dir / "game/game.sh", "#!/bin/sh\necho playing\n");
        // A request of its own, and a batch.
        WriteTextFile(dir / "game/data/big.bin", Noise(11000000, 1));
        for (int i = 0; i < 5; ++i)
            WriteTextFile(dir / ("game/data/part" + std::to_string(i) + ".dat"), Noise(3000, i));
        PublishRelease(dir / "game", dir / "release");
        server = std::make_unique<ReleaseServer>(dir / "release");
    }

    // Goes by the files of the game folder, so whatever else a run leaves in the installation,
    // such as updater-cli itself, does not count. The name only labels a failure with its case.
    void ExpectInstalled(const std::string& install, const std::string& name)
    {
        for (const std::string& path : FilesUnder(dir / "game"))
            EXPECT_EQ(Md5Hex(install + "/" + path), Md5Hex(dir / ("game/" + path))) << name << ": " << path;
    }

    // Declared before the server, so destroyed after it: the release folder outlives the server
    // that reads from it.
    TempFolder dir;
    std::unique_ptr<ReleaseServer> server;
    TestProxy proxy;
};

TEST_F(ProxyTest, RequestsGoThroughTheProxyTheEnvironmentOrTheCommandLineNames)
{
    const std::string port = std::to_string(server->Port());
    const std::string local = "http://127.0.0.1:" + port + "/";
    // The same server by name instead of by number, so that the socks5h case can show the name
    // reaching the proxy unresolved.
    const std::string byName = "http://localhost:" + port + "/";
    ClosedPort closed;
    // A proxy address where nothing answers: a run that took it could not even fetch the list.
    const std::string nowhere = closed.Url().substr(0, closed.Url().size() - 1);
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, std::string>> environment;
        std::vector<std::string> args;
        std::string server;
        // Compared with whole logged lines, so it must match one exactly.
        std::optional<std::string> relayed; // a line the proxy logs; nullopt: it relays nothing
    };
    // In the fourth row --proxy has to win twice: following http_proxy would fail the run, and
    // heeding no_proxy would leave the log without the expected line.
    const Case cases[] = {
        {"http_proxy", {{"http_proxy", proxy.HttpAddress()}}, {}, local, "http GET " + local + "files.xml"},
        {"ALL_PROXY, the proxy resolving the name", {{"ALL_PROXY", proxy.SocksAddress("socks5h")}}, {}, byName,
            "socks name localhost:" + port},
        {"--proxy socks5://", {}, {"--proxy", proxy.SocksAddress("socks5")}, local, "socks ipv4 127.0.0.1:" + port},
        {"--proxy over the environment's", {{"http_proxy", nowhere}, {"no_proxy", "127.0.0.1"}},
            {"--proxy", proxy.HttpAddress()}, local, "http GET " + local + "files.xml"},
        {"no_proxy", {{"http_proxy", proxy.HttpAddress()}, {"no_proxy", "127.0.0.1,localhost"}}, {}, local, std::nullopt},
    };
    int number = 0;
    for (const Case& c : cases) {
        // Lives for one round of the loop. Every proxy variable is cleared before the case's own
        // are set, so that a proxy configured on the machine running the tests cannot decide the
        // result.
        std::vector<std::unique_ptr<EnvironmentOverride>> environment;
        for (const char* name : ProxyVariables)
            environment.push_back(std::make_unique<EnvironmentOverride>(name, std::nullopt));
        for (const auto& [name, value] : c.environment)
            environment.push_back(std::make_unique<EnvironmentOverride>(name, value));
        // The log grows over all cases; this count marks where the lines of this one begin. With 4
        // lines logged before, its own start at index 4.
        const size_t before = proxy.Requests().size();
        // A fresh folder for each case, install1 to install5, so that none finds the files already
        // installed by the one before.
        const std::string install = dir / ("install" + std::to_string(++number));
        fs::create_directories(install);
        std::vector<std::string> args{"--server", c.server, "--game", "game.sh"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProcessResult run = RunUpdaterCli(install, args);
        ASSERT_EQ(run.exitCode, 0) << c.name << "\n" << run.errors;
        ExpectInstalled(install, c.name);
        const std::vector<std::string> all = proxy.Requests();
        const std::vector<std::string> relayed(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
        // One matching line is enough, other requests may stand beside it. Without an expected
        // line the log must have gained nothing, which together with the complete installation
        // shows that the server was reached directly.
        if (c.relayed)
            EXPECT_NE(std::find(relayed.begin(), relayed.end(), *c.relayed), relayed.end()) << c.name << ": " << ::testing::PrintToString(relayed);
        else
            EXPECT_TRUE(relayed.empty()) << c.name << ": " << ::testing::PrintToString(relayed);
    }
}

// The addresses fail in different ways: a scheme that is no proxy's, an empty text, a missing host
// with and without a port, and a blank inside the host.
TEST_F(ProxyTest, AProxyThatIsNoneIsRefusedBeforeAnyRequest)
{
    fs::create_directories(dir / "install");
    for (const char* address : {"ftp://127.0.0.1:21", "", "socks5://", "http://:8080", "http://proxy example:8080"}) {
        const ProcessResult run = RunUpdaterCli(dir / "install", {"--server", server->Url(), "--game", "game.sh", "--proxy", address});
        EXPECT_EQ(run.exitCode, 1) << address;
        EXPECT_NE(run.errors.find("updater-cli: the proxy"), std::string::npos) << run.errors;
        // Only the program put there for the run remains, so the refusal came before anything was
        // installed. The folder serves all addresses in turn, and a file left by one would fail
        // the later ones too.
        EXPECT_EQ(FilesUnder(dir / "install"), std::vector<std::string>{"updater-cli"}) << address;
    }
    EXPECT_TRUE(proxy.Requests().empty());
}

} // namespace
