// updater-cli against a published release on every server (a static one included), and from
// object storage holding a copy of it (straight, and through the cache in front of it): a
// large file on its own request, the rest in batches or by ranges of their bundles; names
// that need encoding; file modes.
#include "tests/support/StorageServer.h"
#include "tests/support/UpdaterCliRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// Where the release is served from: one of the servers of the release folder, or the bucket
// of an S3-compatible storage holding a copy of the folder, straight or through a cache.
enum class Host { PhpBuiltIn, NginxFpm, NginxStatic, Bucket, Cache };

bool InStorage(Host host) { return host == Host::Bucket || host == Host::Cache; }

ServerKind KindOf(Host host)
{
    return host == Host::NginxFpm ? ServerKind::NginxFpm : host == Host::NginxStatic ? ServerKind::NginxStatic : ServerKind::PhpBuiltIn;
}

std::string HostName(const ::testing::TestParamInfo<Host>& info)
{
    if (InStorage(info.param))
        return info.param == Host::Bucket ? "Bucket" : "Cache";
    return ServerKindName(KindOf(info.param));
}

void PrintTo(Host host, std::ostream* out)
{
    *out << HostName(::testing::TestParamInfo<Host>(host, 0));
}

class UpdaterCliInstallTest : public ::testing::TestWithParam<Host> {
protected:
    void SetUp() override
    {
        if (InStorage(GetParam())) {
            if (const auto missing = StorageServer::Missing())
                GTEST_SKIP() << *missing;
            if (!OnPath("aws"))
                GTEST_SKIP() << "awscli is missing (scripts/install-deps.sh)";
            storage = std::make_unique<StorageServer>();
            if (GetParam() == Host::Cache)
                cache = std::make_unique<StorageCache>(*storage);
        } else {
            server = std::make_unique<ReleaseServer>(dir / "release", KindOf(GetParam()));
        }
    }

    UpdaterCliInstallTest()
    {
        WriteTextFile(dir / "game/game.sh", "#!/bin/sh\necho playing\n");
        WriteTextFile(dir / "game/readme.txt", "Read me.\n");
        // Above the limit of a batch entry even compressed: fetched by a request of its own.
        WriteTextFile(dir / "game/data/maps/big.bin", Noise(12000000, 1));
        for (int i = 0; i < 30; ++i)
            WriteTextFile(dir / ("game/data/part" + std::to_string(i) + ".dat"), Noise(static_cast<size_t>(1000 * i), i));
        WriteTextFile(dir / "game/data/sub dir/n\xC3\xBC\x63k #1.txt", "a name to encode\n");
        WriteTextFile(dir / "game/config.ini", "defaults=1\n");
        WriteTextFile(dir / "game/optional/music.ogg", Noise(5000, 99));
        // Storage holds what publish --to uploads: large files' packs in chunk objects.
        std::vector<std::string> options{"--other", "optional/*", "--once", "config.ini"};
        if (InStorage(GetParam()))
            options.push_back("--chunk-objects");
        PublishRelease(dir / "game", dir / "release", options);
        fs::create_directories(dir / "install");
    }

    // The bucket holds what the release folder holds now (a test may have changed it).
    void Mirror()
    {
        const std::vector<std::string> aws{"/usr/bin/env", "aws", "--endpoint-url", storage->Endpoint(), "s3"};
        for (const std::vector<std::string>& command : {std::vector<std::string>{"rm", "--recursive", "--quiet", "s3://release/game/"},
                 std::vector<std::string>{"cp", "--recursive", "--quiet", dir / "release", "s3://release/game/"}}) {
            std::vector<std::string> argv = aws;
            argv.insert(argv.end(), command.begin(), command.end());
            const ProcessResult result = RunProgram(argv);
            EXPECT_EQ(result.exitCode, 0) << result.errors;
        }
    }

    std::string Url() const
    {
        if (cache)
            return cache->PublicUrl("game/");
        return storage ? storage->PublicUrl("game/") : server->Url();
    }

    ProcessResult Run(std::vector<std::string> extra = {})
    {
        if (storage)
            Mirror();
        std::vector<std::string> args = {"--server", Url(), "--game", "game.sh"};
        args.insert(args.end(), extra.begin(), extra.end());
        return RunUpdaterCli(dir / "install", args);
    }

    void ExpectInstalledAsPublished(const std::string& path)
    {
        ASSERT_TRUE(fs::exists(dir / ("install/" + path))) << path;
        EXPECT_EQ(Md5Hex(dir / ("install/" + path)), Md5Hex(dir / ("game/" + path))) << path;
    }

    void ExpectCriticalFilesInstalled()
    {
        for (const std::string& path : FilesUnder(dir / "game"))
            if (path.rfind("optional/", 0) != 0)
                ExpectInstalledAsPublished(path);
    }

    TempFolder dir;
    std::unique_ptr<ReleaseServer> server;
    std::unique_ptr<StorageServer> storage;
    std::unique_ptr<StorageCache> cache;
};

mode_t ModeOf(const std::string& path)
{
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

} // namespace

TEST_P(UpdaterCliInstallTest, InstallsARelease)
{
    const ProcessResult run = Run();
    EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
    EXPECT_NE(run.output.find("Downloading data/maps/big.bin"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("You may start the game"), std::string::npos) << run.output;
    EXPECT_EQ(run.errors, "");
    ExpectCriticalFilesInstalled();
    EXPECT_EQ(ReadTextFile(dir / "install/data.dat"), TimestampBytes(dir / "release"));
    // The game's critical files, data.dat and the program: nothing else is left behind.
    EXPECT_EQ(FilesUnder(dir / "install").size(), FilesUnder(dir / "game").size() - 1 + 2);
    EXPECT_EQ(ModeOf(dir / "install/game.sh"), 0755u);
    EXPECT_EQ(ModeOf(dir / "install/readme.txt"), 0644u);

    const ProcessResult again = Run();
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_NE(again.output.find("All files are up to date"), std::string::npos) << again.output;
}

TEST_P(UpdaterCliInstallTest, FullCheckRepairsChangedAndMissingFiles)
{
    ASSERT_EQ(Run().exitCode, 0);
    WriteTextFile(dir / "install/data/part7.dat", "damaged");
    fs::remove(dir / "install/data/maps/big.bin");
    WriteTextFile(dir / "install/config.ini", "mine=1\n");
    chmod((dir / "install/game.sh").c_str(), 0700);
    WriteTextFile(dir / "install/game.sh", "#!/bin/sh\necho cheating\n");

    const ProcessResult full = Run({"--full"});
    EXPECT_EQ(full.exitCode, 0) << full.output << full.errors;
    EXPECT_NE(full.output.find("You may start the game"), std::string::npos) << full.output;
    EXPECT_EQ(ReadTextFile(dir / "install/config.ini"), "mine=1\n") << "a once file is never replaced";
    for (const char* path : {"data/part7.dat", "data/maps/big.bin", "game.sh"})
        ExpectInstalledAsPublished(path);
    EXPECT_EQ(ModeOf(dir / "install/game.sh"), 0700u) << "a replaced file keeps its mode";
}

// Unsigned as signed: a download must match every digest its entry lists, so a list whose
// SHA-256 and MD5 disagree never installs a file the full check would refuse.
TEST_P(UpdaterCliInstallTest, ADownloadWhoseSha256DiffersIsRefusedWithoutASignature)
{
    // An entry refused from its bundle takes its bzip2 object in a batch next, which storage
    // does not answer.
    if (InStorage(GetParam()))
        GTEST_SKIP() << "storage has no batch endpoint";
    std::string list = ReadTextFile(dir / "release/files.xml");
    ASSERT_EQ(list.find("<!-- signature"), std::string::npos);
    const size_t digit = list.find("sha256=\"", list.find("path=\"readme.txt\"")) + 8;
    ASSERT_GT(digit, 8u);
    list[digit] = list[digit] == '0' ? '1' : '0';
    WriteTextFile(dir / "release/files.xml", list);

    const ProcessResult run = Run();
    EXPECT_EQ(run.exitCode, 1) << run.output << run.errors;
    EXPECT_NE(run.errors.find("readme.txt: Hashes mismatch!\n"), std::string::npos) << run.errors;
    EXPECT_EQ(run.errors.find("Tervala: "), std::string::npos) << "no question after the box" << run.errors;
    EXPECT_FALSE(fs::exists(dir / "install/readme.txt"));
    ExpectInstalledAsPublished("data/maps/big.bin");
    ExpectInstalledAsPublished("game.sh");
    for (const std::string& path : FilesUnder(dir / "install"))
        EXPECT_EQ(path.find(".updater-part"), std::string::npos) << path;
}

TEST_P(UpdaterCliInstallTest, ReplacedFileKeepsItsModePlusOwnerReadWrite)
{
    ASSERT_EQ(Run().exitCode, 0);
    const struct {
        const char* path;
        mode_t before;
        mode_t after;
    } cases[] = {
        {"readme.txt", 0000, 0600}, {"data/part3.dat", 0444, 0644}, {"game.sh", 0500, 0700}, {"data/part4.dat", 0640, 0640},
    };
    for (const auto& c : cases) {
        WriteTextFile(dir / ("install/" + std::string(c.path)), "damaged");
        ASSERT_EQ(chmod((dir / ("install/" + std::string(c.path))).c_str(), c.before), 0);
    }
    const ProcessResult full = Run({"--full"});
    EXPECT_EQ(full.exitCode, 0) << full.output << full.errors;
    for (const auto& c : cases) {
        ExpectInstalledAsPublished(c.path);
        EXPECT_EQ(ModeOf(dir / ("install/" + std::string(c.path))), c.after) << c.path;
    }
    const ProcessResult again = Run({"--full"});
    EXPECT_NE(again.output.find("All files are up to date"), std::string::npos) << again.output << again.errors;
}

size_t Count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// Entries no file can be written for are reported once each and skipped; the rest of the
// release installs and the run ends as it would without them.
TEST_P(UpdaterCliInstallTest, EntriesWithInvalidPathsAreSkipped)
{
    const std::vector<std::string> invalid = {
        "", ".", "data\\", "data\\\\part1.dat", "data\\.\\x", "a;b.txt", "tab&#9;name", "data", "saves",
        std::string(256, 'n'), "data\\" + std::string(300, 'n')
    };
    std::string manifest = ReadTextFile(dir / "release/files.xml");
    std::string extra;
    for (const std::string& path : invalid)
        extra += "<critical path=\"" + path + "\" hash=\"0123456789abcdef0123456789abcdef\" size=\"10\"/>";
    manifest.insert(manifest.rfind("</"), extra);
    WriteTextFile(dir / "release/files.xml", manifest);
    fs::create_directories(dir / "install/saves");

    const ProcessResult run = Run();
    EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
    EXPECT_NE(run.output.find("You may start the game"), std::string::npos) << run.output;
    for (std::string path : invalid) {
        if (path == "tab&#9;name")
            path = "tab\tname";
        std::replace(path.begin(), path.end(), '\\', '/'); // paths are shown with "/"
        EXPECT_EQ(Count(run.errors, "Error in XML file!: Invalid path of " + path + "\n"), 1u) << path << run.errors;
    }
    EXPECT_EQ(Count(run.errors, "\n"), invalid.size()) << run.errors;
    ExpectCriticalFilesInstalled();
    EXPECT_EQ(ReadTextFile(dir / "install/data.dat"), TimestampBytes(dir / "release"));

    const ProcessResult again = Run({"--full"});
    EXPECT_EQ(again.exitCode, 0) << again.output << again.errors;
    EXPECT_NE(again.output.find("All files are up to date"), std::string::npos) << again.output;
}

// A server's page where an object should be is shown in the box that tells the failure:
// what it holds of control characters (a title to set, a screen to clear, a C1 escape)
// reaches the terminal as escapes, never raw.
TEST_P(UpdaterCliInstallTest, ControlCharactersFromTheServerArePrintedAsEscapes)
{
    // The large entry's object, its pack gone: the one request that brings the object's bytes.
    fs::remove_all(dir / "release/packs");
    fs::remove_all(dir / "release/tables");
    WriteTextFile(dir / "release/data/maps/big.bin.bz2", "\x1b]0;owned\x07\x1b[2Jnot a stream\xc2\x9b\r");
    const ProcessResult run = Run();
    EXPECT_EQ(run.exitCode, 1) << run.output << run.errors;
    EXPECT_NE(run.errors.find("\\x1B]0;owned\\x07\\x1B[2Jnot a stream\\u009B"), std::string::npos) << run.errors;
    for (const std::string& printed : {run.output, run.errors})
        for (const char c : printed)
            EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 || c == '\n' || c == '\t') << static_cast<int>(c) << printed;
    EXPECT_EQ(run.errors.find("\xc2\x9b"), std::string::npos) << run.errors;
}

TEST_P(UpdaterCliInstallTest, SoftCheckFetchesTheOtherFiles)
{
    const ProcessResult run = Run({"--soft"});
    EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
    ExpectInstalledAsPublished("optional/music.ogg");
    EXPECT_FALSE(fs::exists(dir / "install/readme.txt"));

    WriteTextFile(dir / "install/optional/music.ogg", "changed");
    EXPECT_EQ(Run({"--soft"}).exitCode, 0);
    ExpectInstalledAsPublished("optional/music.ogg");
}

INSTANTIATE_TEST_SUITE_P(Servers, UpdaterCliInstallTest,
                         ::testing::Values(Host::PhpBuiltIn, Host::NginxFpm, Host::NginxStatic, Host::Bucket, Host::Cache), HostName);
