// updater-cli as scripts use it: configured by packwright or flags, run in the
// installation folder, judged by its exit code and its lines; against both servers.
#include "tests/support/ReleaseServer.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

class UpdaterCliTest : public ::testing::TestWithParam<ServerKind> {
protected:
    UpdaterCliTest()
    {
        WriteTextFile(dir / "game/game", "game");
        WriteTextFile(dir / "game/data/level.dat", std::string(100000, 'l'));
        WriteTextFile(dir / "game/optional/extra.txt", "extra");
        PublishRelease(dir / "game", dir / "release", {"--other", "optional/*"});
        server = std::make_unique<ReleaseServer>(dir / "release", GetParam());
        std::filesystem::create_directories(dir / "install");
        std::filesystem::copy_file(BuiltProgram("updater-cli"), cli);
    }

    void Configure(const std::string& url)
    {
        const ProcessResult result = RunProgram({BuiltProgram("Tools/packwright/packwright"), cli, "--server", url, "--game", "game"});
        ASSERT_EQ(result.exitCode, 0) << result.errors;
    }

    ProcessResult Cli(std::vector<std::string> args = {})
    {
        args.insert(args.begin(), cli);
        return RunProgram(args, dir / "install");
    }

    TempDir dir;
    std::unique_ptr<ReleaseServer> server;
    const std::string cli = dir / "install/updater-cli";
};

bool Has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

TEST_P(UpdaterCliTest, StartUpFullAndSoftRunsWithEmbeddedSettings)
{
    Configure(server->Url());
    const ProcessResult startUp = Cli();
    EXPECT_EQ(startUp.exitCode, 0) << startUp.output << startUp.errors;
    EXPECT_TRUE(Has(startUp.output, "Downloading updates list\n")) << startUp.output;
    EXPECT_TRUE(Has(startUp.output, "Checking files, please wait...\n"));
    EXPECT_TRUE(Has(startUp.output, "You may start the game\n"));
    EXPECT_FALSE(Has(startUp.output, "\r")) << "not a terminal: plain lines";
    EXPECT_EQ(ReadTextFile(dir / "install/data/level.dat"), std::string(100000, 'l'));
    EXPECT_TRUE(std::filesystem::exists(dir / "install/data.dat"));

    const ProcessResult plain = Cli();
    EXPECT_EQ(plain.exitCode, 0);
    EXPECT_TRUE(Has(plain.output, "All files are up to date\n"));

    std::filesystem::remove(dir / "install/game");
    const ProcessResult full = Cli({"--full"});
    EXPECT_EQ(full.exitCode, 0);
    EXPECT_TRUE(Has(full.output, "You may start the game\n"));
    EXPECT_EQ(ReadTextFile(dir / "install/game"), "game");

    const ProcessResult soft = Cli({"--soft"});
    EXPECT_EQ(soft.exitCode, 0);
    EXPECT_EQ(ReadTextFile(dir / "install/optional/extra.txt"), "extra");
}

TEST_P(UpdaterCliTest, FlagsWithoutEmbeddedSettings)
{
    const ProcessResult result = Cli({"--server", server->Url(), "--game", "game"});
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_TRUE(result.errors.empty()) << result.errors;
    EXPECT_EQ(ReadTextFile(dir / "install/game"), "game");
}

TEST_P(UpdaterCliTest, ExitCodes)
{
    const ProcessResult noSettings = Cli();
    EXPECT_EQ(noSettings.exitCode, 1);
    EXPECT_TRUE(Has(noSettings.errors, "Error: No settings. Please use Packwright.exe\n")) << noSettings.errors;

    const ProcessResult noSlash = Cli({"--server", "http://127.0.0.1:1", "--game", "game"});
    EXPECT_EQ(noSlash.exitCode, 1);
    EXPECT_TRUE(Has(noSlash.errors, "Error: Address is not ending with \"/\"! (Did you use Packwright?)\n")) << noSlash.errors;

    const ProcessResult unreachable = Cli({"--server", "http://127.0.0.1:" + std::to_string(FreePort()) + "/", "--game", "game"});
    EXPECT_EQ(unreachable.exitCode, 1);
    EXPECT_TRUE(Has(unreachable.output, "Could not update files\n"));

    WriteTextFile(dir / "release/files.xml", "<html>Not Found</body>");
    const ProcessResult aborted = Cli({"--server", server->Url(), "--game", "game"});
    EXPECT_EQ(aborted.exitCode, 2);
    EXPECT_TRUE(Has(aborted.errors, "Error in XML file!: Start-end tags mismatch\n")) << aborted.errors;
    EXPECT_TRUE(Has(aborted.errors, "Error: '0x' is not a valid integer value\n"));
    EXPECT_TRUE(Has(aborted.output, "Could not update files\n")) << aborted.output;

    EXPECT_EQ(Cli({"--full", "--soft"}).exitCode, 1);
    EXPECT_EQ(Cli({"--bogus"}).exitCode, 1);
    EXPECT_EQ(Cli({"--help"}).exitCode, 0);
}

INSTANTIATE_TEST_SUITE_P(Servers, UpdaterCliTest, ::testing::ValuesIn(AllServerKinds),
                         [](const auto& info) { return ServerKindName(info.param); });

} // namespace
