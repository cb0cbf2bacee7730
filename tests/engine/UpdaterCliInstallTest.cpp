// updater-cli against a published release on the reference endpoint: install, repair,
// soft check.
#include "support/ReleaseRig.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace rig;

namespace {

// SetUp publishes a game folder and serves the release, and each test then runs the real program
// in the install folder and compares files on disk. The game, release and install folders are
// siblings below root.
class UpdaterCliInstallTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Write(game() / "game.sh", "#!/bin/sh\necho playing\n");
        Write(game() / "readme.txt", "Read me.\n");
        // Above the size limit of a batch entry even compressed: fetched on its own.
        Write(game() / "data" / "maps" / "big.bin", Noise(10600000, 1));
        // The sizes run from 0 to 29000 bytes, so part0.dat covers an empty file. The seed differs
        // for each part, so no two of the others share their content.
        for (int i = 0; i < 30; ++i)
            Write(game() / "data" / ("part" + std::to_string(i) + ".dat"), Noise(static_cast<size_t>(1000 * i), i));
        // The letter c is written as \x63 because a plain c after \xBC would be read as a further
        // hex digit of that escape.
        Write(game() / "data" / "sub dir" / "n\xC3\xBC\x63k.txt", "non-ASCII name\n");
        Write(game() / "config.ini", "defaults=1\n");
        Write(game() / "optional" / "music.ogg", Noise(5000, 99));
        Publish(game(), release(), {"--other", "optional/*", "--once", "config.ini"});
        fs::create_directories(install());
        server = std::make_unique<PhpServer>(release());
    }

    fs::path game() const { return root.Path() / "game"; }
    fs::path release() const { return root.Path() / "release"; }
    fs::path install() const { return root.Path() / "install"; }

    CliRun Run(std::vector<std::string> extra = {})
    {
        std::vector<std::string> args = {"--server", server->Url(), "--game", "game.sh"};
        args.insert(args.end(), extra.begin(), extra.end());
        return RunCli(install(), args);
    }

    // Every file of the game folder outside `optional` is installed with its content.
    void ExpectCriticalFilesInstalled()
    {
        for (const auto& entry : fs::recursive_directory_iterator(game())) {
            if (!entry.is_regular_file())
                continue;
            const auto relative = fs::relative(entry.path(), game());
            // Only the first component of the path is compared, so a folder named optional deeper
            // down would still be checked.
            if (*relative.begin() == "optional")
                continue;
            // A failed ASSERT leaves this helper only; the test that called it goes on.
            ASSERT_TRUE(fs::exists(install() / relative)) << relative;
            EXPECT_EQ(Md5Hex(install() / relative), Md5Hex(entry.path())) << relative;
        }
    }

    // The count includes the program, which RunCli copies into the install folder. The captured
    // output lies beside that folder and is not counted.
    size_t InstalledFileCount() const
    {
        size_t n = 0;
        for (const auto& entry : fs::recursive_directory_iterator(install()))
            n += entry.is_regular_file();
        return n;
    }

    // root is declared before server, so the server is stopped before its folder is removed.
    TempFolder root{"install"};
    std::unique_ptr<PhpServer> server;
};

// The mask drops the file type from st_mode and keeps the permission bits with set-user-ID,
// set-group-ID and sticky.
mode_t ModeOf(const fs::path& path)
{
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

} // namespace

TEST_F(UpdaterCliInstallTest, InstallsARelease)
{
    const CliRun run = Run();
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("Downloading data\\maps\\big.bin"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("You may start the game"), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "");
    ExpectCriticalFilesInstalled();
    EXPECT_FALSE(fs::exists(install() / "optional"));
    EXPECT_EQ(Read(install() / "data.dat"), TimestampBytes(release()));
    // 30 parts, the map, the non-ASCII file, game.sh, readme, config.ini, data.dat and the program:
    // nothing else is left behind.
    EXPECT_EQ(InstalledFileCount(), 37u);
    // Write makes both source files in the same way, so the different modes come from the
    // publishing and the install, not from the game folder.
    EXPECT_EQ(ModeOf(install() / "game.sh"), 0755u);
    EXPECT_EQ(ModeOf(install() / "readme.txt"), 0644u);

    const CliRun again = Run();
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_NE(again.out.find("All files are up to date"), std::string::npos) << again.out;
}

TEST_F(UpdaterCliInstallTest, FullCheckRepairsChangedAndMissingFiles)
{
    ASSERT_EQ(Run().exitCode, 0);
    Write(install() / "data" / "part7.dat", "damaged");
    fs::remove(install() / "data" / "maps" / "big.bin");
    Write(install() / "config.ini", "mine=1\n");
    // The mode is set before the content is changed; Write truncates the existing file, which
    // keeps its mode. 0700 differs from the 0755 of a fresh install, so the last check can tell a
    // kept mode from a new one.
    chmod((install() / "game.sh").c_str(), 0700);
    Write(install() / "game.sh", "#!/bin/sh\necho cheating\n");

    const CliRun full = Run({"--full"});
    EXPECT_EQ(full.exitCode, 0) << full.out << full.err;
    EXPECT_NE(full.out.find("You may start the game"), std::string::npos) << full.out;
    EXPECT_EQ(Read(install() / "config.ini"), "mine=1\n") << "a once file is never replaced";
    // The player's version has been checked by now. It is put back to the published content
    // because the next call compares config.ini as well.
    Write(install() / "config.ini", Read(game() / "config.ini"));
    ExpectCriticalFilesInstalled();
    EXPECT_EQ(ModeOf(install() / "game.sh"), 0700u) << "a replaced file keeps its mode";
}

TEST_F(UpdaterCliInstallTest, SoftCheckFetchesTheOtherFiles)
{
    const CliRun run = Run({"--soft"});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(Read(install() / "optional" / "music.ogg"), Read(game() / "optional" / "music.ogg"));
    EXPECT_FALSE(fs::exists(install() / "readme.txt"));

    // A soft check without --full also has to notice a file that is present but changed.
    Write(install() / "optional" / "music.ogg", "changed");
    EXPECT_EQ(Run({"--soft"}).exitCode, 0);
    EXPECT_EQ(Read(install() / "optional" / "music.ogg"), Read(game() / "optional" / "music.ogg"));
}
