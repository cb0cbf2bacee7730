// Transfers that fail half-way against the reference endpoint: whatever breaks, every
// installed file is either its old or its new version, and nothing else is left behind.
#include "Units/engine/DownloaderThread.h"

#include "tests/support/RecordingViews.h"
#include "tests/support/UpdaterCliRun.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <memory>

namespace fs = std::filesystem;

namespace {

constexpr const char* OldTime = "41D0000000000000";
constexpr const char* NewTime = "41D0000000000001";
const std::vector<std::string> DataFiles = {"data/a.txt", "data/b.bin", "data/c.bin", "data/d.bin"};

// The release, installed at its old version; kind serves it during the set-up.
class TransferFaultFixture : public ::testing::Test {
protected:
    explicit TransferFaultFixture(ServerKind kind) : kind(kind)
    {
        WriteTextFile(dir / "game/game", "#!/bin/sh\necho game\n");
        WriteVersion(1);
        Publish(OldTime);
        fs::create_directories(dir / "install");
        cwd = std::make_unique<WorkingDirectory>(dir / "install");
        {
            ReleaseServer server(dir / "release", kind);
            EXPECT_EQ(Run(server.Url())->statusLabel.Tag(), MsgMayStart);
        }
        oldVersion = Snapshot();
        oldFiles = FilesUnder(dir / "install");
        WriteVersion(2);
        Publish(NewTime);
        presenter = std::make_unique<RecordingPresenter>();
    }

    void WriteVersion(int version)
    {
        unsigned seed = static_cast<unsigned>(version * 10);
        WriteTextFile(dir / "game/data/a.txt", "version " + std::to_string(version) + "\n");
        for (const char* name : {"data/b.bin", "data/c.bin", "data/d.bin"})
            WriteTextFile(dir / ("game/" + std::string(name)), Noise(300000, ++seed));
    }

    void Publish(const char* timestamp) { PublishRelease(dir / "game", dir / "release", {"--timestamp", timestamp}); }

    std::unique_ptr<RecordingWindow> Run(const std::string& address)
    {
        auto window = std::make_unique<RecordingWindow>();
        RunUpdate(window->Settings(address, GamePathFromExecutable(dir / "install", "game")), storedTime);
        return window;
    }

    std::map<std::string, std::string> Snapshot()
    {
        std::map<std::string, std::string> digests;
        for (const std::string& path : DataFiles)
            digests[path] = Md5Hex(dir / ("install/" + path));
        return digests;
    }

    // Every data file is whole, old or new; no temporary file is left; data.dat is unchanged.
    void ExpectNothingLost()
    {
        for (const std::string& path : DataFiles) {
            const std::string now = Md5Hex(dir / ("install/" + path));
            EXPECT_TRUE(now == oldVersion[path] || now == Md5Hex(dir / ("game/" + path))) << path;
        }
        EXPECT_EQ(FilesUnder(dir / "install"), oldFiles);
        EXPECT_EQ(ReadTextFile(dir / "install/data.dat"), OldBytes());
        EXPECT_EQ(storedTime, static_cast<int64_t>(std::stoull(OldTime, nullptr, 16)));
    }

    static std::string OldBytes()
    {
        const uint64_t value = std::stoull(OldTime, nullptr, 16);
        std::string bytes;
        for (int i = 0; i < 8; ++i)
            bytes += static_cast<char>(value >> (8 * i) & 0xFF);
        return bytes;
    }

    // The release served by the server under test.
    ReleaseServer Serve() { return ReleaseServer(dir / "release", kind); }

    const ServerKind kind;
    TempDir dir;
    std::unique_ptr<WorkingDirectory> cwd;
    int64_t storedTime = 0;
    std::map<std::string, std::string> oldVersion;
    std::vector<std::string> oldFiles;
    std::unique_ptr<RecordingPresenter> presenter;
};

// Faults that any server shows the same way, on each server.
class TransferFaultTest : public TransferFaultFixture, public ::testing::WithParamInterface<ServerKind> {
protected:
    TransferFaultTest() : TransferFaultFixture(GetParam()) {}
};

} // namespace

TEST_P(TransferFaultTest, ErrorPageInsteadOfAStream)
{
    fs::remove(dir / "release/data/c.bin.bz2");
    const ReleaseServer server = Serve();
    const auto w = Run(server.Url());
    EXPECT_EQ(w->statusLabel.Tag(), MsgCouldNotUpdate);
    const auto messages = presenter->Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].caption, "BZ_Error: -5");
    EXPECT_NE(messages[0].text.find("No such object"), std::string::npos) << messages[0].text;
    ExpectNothingLost();
}

// Cuts come from a router of php -S that breaks its answers off.
class TransferCutTest : public TransferFaultFixture, public ::testing::WithParamInterface<bool> {
protected:
    TransferCutTest() : TransferFaultFixture(ServerKind::PhpBuiltIn) {}
};

TEST_P(TransferCutTest, ConnectionCutInTheMiddleOfABatch)
{
    const bool announced = GetParam();
    ReleaseServer server(dir / "release", std::string(PROJECT_SOURCE_DIR) + "/tests/engine/data/cut-router.php",
                         {"UPDATER_ROUTER=" + std::string(PROJECT_SOURCE_DIR) + "/Server/router.php",
                          std::string("UPDATER_CUT_LENGTH=") + (announced ? "1" : "0")});
    const auto w = Run(server.Url());
    EXPECT_EQ(w->statusLabel.Tag(), MsgCouldNotUpdate);
    EXPECT_TRUE(presenter->Messages().empty());
    ExpectNothingLost();
    size_t replaced = 0;
    for (const std::string& path : DataFiles)
        replaced += Md5Hex(dir / ("install/" + path)) != oldVersion[path];
    EXPECT_GE(replaced, 1u) << "the entries before the cut are in place";
    EXPECT_LT(replaced, DataFiles.size());
}

INSTANTIATE_TEST_SUITE_P(Cuts, TransferCutTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "LengthAnnounced" : "AnswerJustEnds"; });

TEST_P(TransferFaultTest, DigestMismatchIsReportedAndTheTransferGoesOn)
{
    std::string manifest = ReadTextFile(dir / "release/files.xml");
    const size_t entry = manifest.find("path=\"data\\a.txt\"");
    const size_t hash = manifest.find("hash=\"", entry) + 6;
    manifest.replace(hash, 32, std::string(32, '0'));
    WriteTextFile(dir / "release/files.xml", manifest);

    const ReleaseServer server = Serve();
    const auto w = Run(server.Url());
    EXPECT_EQ(w->statusLabel.Tag(), MsgMayStart);
    const auto messages = presenter->Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Hashes mismatch!");
    EXPECT_EQ(messages[0].caption, "data\\a.txt");
    EXPECT_EQ(messages[0].icon, MsgIcon::Error);
    for (const std::string& path : DataFiles)
        EXPECT_EQ(Md5Hex(dir / ("install/" + path)), Md5Hex(dir / ("game/" + path))) << path;
}

TEST_P(TransferFaultTest, FolderThatCannotBeCreated)
{
    WriteTextFile(dir / "game/maps/new.map", "new map");
    Publish(NewTime);
    WriteTextFile(dir / "install/maps", "a file where the folder should be");
    oldFiles = FilesUnder(dir / "install");

    const ReleaseServer server = Serve();
    const auto w = Run(server.Url());
    EXPECT_EQ(w->statusLabel.Tag(), MsgCouldNotUpdate);
    const auto messages = presenter->Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "maps");
    EXPECT_EQ(messages[0].caption, std::to_string(EEXIST));
    EXPECT_EQ(ReadTextFile(dir / "install/maps"), "a file where the folder should be");
    ExpectNothingLost();
}

TEST_P(TransferFaultTest, FileThatCannotBeWritten)
{
    fs::remove(dir / "install/data/c.bin");
    fs::create_directories(dir / "install/data/c.bin/inside");
    const ReleaseServer server = Serve();
    const auto w = Run(server.Url());
    EXPECT_EQ(w->statusLabel.Tag(), MsgCouldNotUpdate);
    const auto messages = presenter->Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "data/c.bin");
    EXPECT_EQ(messages[0].caption, std::to_string(EISDIR));
    EXPECT_TRUE(fs::is_directory(dir / "install/data/c.bin/inside"));
    EXPECT_EQ(ReadTextFile(dir / "install/data.dat"), OldBytes());
    EXPECT_EQ(FilesUnder(dir / "install").size(), oldFiles.size() - 1) << "no temporary file is left";
}

INSTANTIATE_TEST_SUITE_P(Servers, TransferFaultTest, ::testing::ValuesIn(AllServerKinds),
                         [](const auto& info) { return ServerKindName(info.param); });
