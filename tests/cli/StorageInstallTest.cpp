// updater-cli installing and updating a release that publish --to put into object storage
// (moto_server), straight from the bucket and through a cache in front of it (nginx's
// proxy_cache with slices, as a CDN): every byte by GET from content-named objects, small
// files from their bundles by range, large ones from shared chunk objects by range.
#include "tests/support/StorageServer.h"
#include "tests/support/UpdaterCliRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <chrono>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;

namespace {

enum class Route { Bucket, Cache };

std::string RouteName(const ::testing::TestParamInfo<Route>& info)
{
    return info.param == Route::Bucket ? "Bucket" : "Cache";
}

void PrintTo(Route route, std::ostream* out)
{
    *out << (route == Route::Bucket ? "Bucket" : "Cache");
}

size_t Count(const std::vector<std::string>& lines, const std::string& part)
{
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find(part) != std::string::npos;
    }));
}

class StorageInstallTest : public ::testing::TestWithParam<Route> {
protected:
    void SetUp() override
    {
        if (const auto missing = StorageServer::Missing())
            GTEST_SKIP() << *missing;
        storage = std::make_unique<StorageServer>();
        faults = std::make_unique<StorageFaults>(*storage);
        if (GetParam() == Route::Cache)
            cache = std::make_unique<StorageCache>(*storage);
        WriteTextFile(dir / "game/game.sh", "#!/bin/sh\necho playing\n");
        WriteTextFile(dir / "game/readme.txt", "version 1\n");
        // Above the limit of a batch entry even compressed (Noise gives bzip2 a little to
        // take): its own pack, fetched by ranges.
        WriteTextFile(dir / "game/data/maps/big.bin", Noise(12000000, 1));
        for (int i = 0; i < 40; ++i)
            WriteTextFile(dir / ("game/data/part" + std::to_string(i) + ".dat"), Noise(static_cast<size_t>(2000 * i), i));
        WriteTextFile(dir / "game/data/sub dir/n\xC3\xBC\x63k #1.txt", "a name to encode\n");
        fs::create_directories(dir / "install");
    }

    // Without deltas: the second player's install through the cache takes the pack's index
    // and chunks the first player's update fetched, which its deltas would have spared it.
    ProcessResult Publish()
    {
        return RunProgram({BuiltProgram("Tools/publish/publish"), dir / "game", dir / "release", "--no-deltas", "--to",
            "s3://release/game", "--endpoint", storage->Endpoint()});
    }

    std::string Url() const { return cache ? cache->PublicUrl("game/") : faults->Endpoint() + "/release/game/"; }

    ProcessResult Run(const std::string& folder = "install")
    {
        return RunUpdaterCli(dir / folder, {"--server", Url(), "--game", "game.sh"});
    }

    void ExpectInstalled(const std::string& folder = "install")
    {
        for (const std::string& path : FilesUnder(dir / "game")) {
            ASSERT_TRUE(fs::exists(dir / (folder + "/" + path))) << path;
            EXPECT_EQ(Md5Hex(dir / (folder + "/" + path)), Md5Hex(dir / ("game/" + path))) << path;
        }
        EXPECT_EQ(ReadTextFile(dir / (folder + "/data.dat")), TimestampBytes(dir / "release"));
    }

    TempFolder dir;
    std::unique_ptr<StorageServer> storage;
    std::unique_ptr<StorageFaults> faults;
    std::unique_ptr<StorageCache> cache;
};

TEST_P(StorageInstallTest, InstallsAndUpdatesFromContentNamedObjects)
{
    const ProcessResult published = Publish();
    ASSERT_EQ(published.exitCode, 0) << published.output << published.errors;
    const ProcessResult install = Run();
    ASSERT_EQ(install.exitCode, 0) << install.output << install.errors;
    EXPECT_NE(install.output.find("You may start the game"), std::string::npos) << install.output;
    ExpectInstalled();

    // The update: a small file changed, one added, a few bytes of the large one changed.
    WriteTextFile(dir / "game/readme.txt", "version 2\n");
    WriteTextFile(dir / "game/data/new.dat", Noise(3000, 77));
    std::string big = ReadTextFile(dir / "game/data/maps/big.bin");
    big.replace(6000000, 5, "patch");
    WriteTextFile(dir / "game/data/maps/big.bin", big);
    const ProcessResult republished = Publish();
    ASSERT_EQ(republished.exitCode, 0) << republished.output << republished.errors;
    // Neither the large file's pack (12 MB) nor the small files' bundle (1.6 MB) is sent
    // again: the changed chunk goes up in a small object with the file's table, the changed
    // and added small files in a small new bundle.
    const size_t uploaded = republished.output.find("publish: uploaded ");
    ASSERT_NE(uploaded, std::string::npos) << republished.output;
    const double megabytes = std::stod(republished.output.substr(republished.output.find('(', uploaded) + 1));
    EXPECT_LT(megabytes, 0.5) << republished.output;
    if (cache) // files.xml is kept a second
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    const size_t before = faults->Log().size();
    const ProcessResult update = Run();
    ASSERT_EQ(update.exitCode, 0) << update.output << update.errors;
    EXPECT_NE(update.output.find("Patching data/maps/big.bin"), std::string::npos) << update.output;
    ExpectInstalled();
    if (!cache) {
        // Nothing but GETs of the list and of content-named objects: no batch, no bzip2 object.
        const std::vector<std::string> log = faults->Log();
        for (size_t i = before; i < log.size(); ++i) {
            EXPECT_EQ(log[i].rfind("GET /release/game/", 0), 0u) << log[i];
            EXPECT_TRUE(log[i].find("/files.xml ") != std::string::npos || log[i].find("/bundles/") != std::string::npos
                || log[i].find("/tables/") != std::string::npos || log[i].find("/chunks/") != std::string::npos) << log[i];
        }
        // The large file's change came from the one chunk object that holds it.
        const std::vector<std::string> updated(log.begin() + static_cast<std::ptrdiff_t>(before), log.end());
        EXPECT_EQ(Count(updated, "/chunks/"), 1u);
    }

    // A second player installing the same release: through the cache, the bundles and chunk
    // objects come from the cache, not from the storage.
    fs::create_directories(dir / "second");
    const size_t cached = cache ? cache->Log().size() : 0;
    const ProcessResult second = Run("second");
    ASSERT_EQ(second.exitCode, 0) << second.output << second.errors;
    ExpectInstalled("second");
    if (cache) {
        const std::vector<std::string> all = cache->Log();
        const std::vector<std::string> log(all.begin() + static_cast<std::ptrdiff_t>(cached), all.end());
        EXPECT_GE(Count(log, "/bundles/"), 1u);
        for (const std::string& line : log) {
            const bool object = line.find("/bundles/") != std::string::npos || line.find("/chunks/") != std::string::npos
                || line.find("/tables/") != std::string::npos;
            EXPECT_TRUE(!object || line.find(" HIT") != std::string::npos) << line;
        }
    }
}

// A publish killed between any two of its writes leaves a bucket that updates a player to
// the old release or the new one, whole: never a mix, nothing lost.
TEST(StorageKilledPublishTest, UpdatesToTheOldReleaseOrTheNew)
{
    if (const auto missing = StorageServer::Missing())
        GTEST_SKIP() << *missing;
    StorageServer storage;
    StorageFaults faults(storage);
    TempFolder dir;
    const auto writeGame = [&](const std::string& folder, int version) {
        WriteTextFile(dir / (folder + "/game.sh"), "#!/bin/sh\necho " + std::to_string(version) + "\n");
        WriteTextFile(dir / (folder + "/data/kept.dat"), Noise(20000, 1));
        WriteTextFile(dir / (folder + "/data/changed.dat"), Noise(30000, 10 + static_cast<unsigned>(version)));
        if (version == 2)
            WriteTextFile(dir / (folder + "/data/added.dat"), Noise(25000, 3));
    };
    writeGame("v1", 1);
    writeGame("v2", 2);
    const auto publish = [&](const std::string& game, const std::string& out, const std::string& prefix,
                             const std::string& endpoint) {
        return std::vector<std::string>{BuiltProgram("Tools/publish/publish"), dir / game, dir / out, "--to",
            "s3://release/" + prefix, "--endpoint", endpoint, "--part-size", "16384"};
    };
    const auto matches = [&](const std::string& install, const std::string& game) {
        for (const std::string& path : FilesUnder(dir / game))
            if (!fs::exists(dir / (install + "/" + path)) || Md5Hex(dir / (install + "/" + path)) != Md5Hex(dir / (game + "/" + path)))
                return false;
        return true;
    };
    bool completed = false;
    for (int writes = 0; !completed && writes < 30; ++writes) {
        const std::string prefix = "k" + std::to_string(writes) + "/";
        const std::string context = "killed after " + std::to_string(writes) + " writes";
        const std::string out = "out" + std::to_string(writes);
        const std::string install = "install" + std::to_string(writes);
        ASSERT_EQ(RunProgram(publish("v1", out, prefix, storage.Endpoint())).exitCode, 0);
        fs::create_directories(dir / install);
        const std::vector<std::string> args{"--server", storage.PublicUrl(prefix), "--game", "game.sh"};
        ASSERT_EQ(RunUpdaterCli(dir / install, args).exitCode, 0) << context;
        faults.SetRules(R"({"hold_writes_after": )" + std::to_string(writes) + "}");
        const size_t mark = faults.Log().size();
        BackgroundProgram publisher(publish("v2", out, prefix, faults.Endpoint()));
        ASSERT_TRUE(WaitUntil(30000, [&] {
            const std::vector<std::string> all = faults.Log();
            const std::vector<std::string> log(all.begin() + static_cast<std::ptrdiff_t>(mark), all.end());
            const size_t held = Count(log, "held ");
            const size_t answered = Count(log, "PUT /") + Count(log, "POST /") + Count(log, "DELETE /") - held;
            return (held > 0 && answered >= static_cast<size_t>(writes)) || publisher.WaitForExit(0).has_value();
        })) << context;
        completed = publisher.WaitForExit(0).has_value();
        if (!completed) {
            kill(publisher.Pid(), SIGKILL);
            publisher.WaitForExit(10000);
        }
        const ProcessResult update = RunUpdaterCli(dir / install, args);
        EXPECT_EQ(update.exitCode, 0) << context << update.output << update.errors;
        EXPECT_TRUE(matches(install, completed ? "v2" : "v1")) << context << (completed ? "" : ": not the old release");
        faults.SetRules("");
    }
    EXPECT_TRUE(completed);
}

// A bundle whose bytes do not check out (a damaged copy on a mirror) costs only the time:
// each entry it fails comes as its bzip2 object, where the server has them.
TEST(BundleFallbackTest, AnEntryWhosePackDoesNotCheckOutComesAsItsObject)
{
    TempFolder dir;
    WriteTextFile(dir / "game/game.sh", "#!/bin/sh\n");
    for (int i = 0; i < 5; ++i)
        WriteTextFile(dir / ("game/data/part" + std::to_string(i) + ".dat"), Noise(40000, static_cast<unsigned>(i)));
    PublishRelease(dir / "game", dir / "release");
    std::vector<std::string> bundles;
    for (const auto& item : fs::directory_iterator(dir / "release/bundles"))
        bundles.push_back(item.path());
    ASSERT_EQ(bundles.size(), 1u);
    std::string bytes = ReadTextFile(bundles[0]);
    bytes[bytes.size() / 2] ^= 0x55; // inside some entry's chunk
    WriteTextFile(bundles[0], bytes);
    const ReleaseServer server(dir / "release");
    fs::create_directories(dir / "install");
    const ProcessResult run = RunUpdaterCli(dir / "install", {"--server", server.Url(), "--game", "game.sh"});
    ASSERT_EQ(run.exitCode, 0) << run.output << run.errors;
    for (const std::string& path : FilesUnder(dir / "game"))
        EXPECT_EQ(Md5Hex(dir / ("install/" + path)), Md5Hex(dir / ("game/" + path))) << path;
}

INSTANTIATE_TEST_SUITE_P(Routes, StorageInstallTest, ::testing::Values(Route::Bucket, Route::Cache), RouteName);

} // namespace
