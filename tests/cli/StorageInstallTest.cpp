// updater-cli installing and updating a release that publish --to put into object storage
// (moto_server), straight from the bucket and through a cache in front of it (nginx's
// proxy_cache with slices, as a CDN): every byte by GET from content-named objects, small
// files from their bundles by range.
#include "tests/support/StorageServer.h"
#include "tests/support/UpdaterCliRun.h"

#include <gtest/gtest.h>

#include <algorithm>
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

    ProcessResult Publish()
    {
        return RunProgram({BuiltProgram("Tools/publish/publish"), dir / "game", dir / "release", "--to",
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

    TempDir dir;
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
            EXPECT_TRUE(log[i].find("/files.xml ") != std::string::npos || log[i].find("/packs/") != std::string::npos
                || log[i].find("/bundles/") != std::string::npos) << log[i];
        }
    }

    // A second player installing the same release: through the cache, the bundles and packs
    // come from the cache, not from the storage.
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
            if (line.find("/bundles/") != std::string::npos || line.find("/packs/") != std::string::npos)
                EXPECT_NE(line.find(" HIT"), std::string::npos) << line;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Routes, StorageInstallTest, ::testing::Values(Route::Bucket, Route::Cache), RouteName);

} // namespace
