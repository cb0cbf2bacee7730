// Outages in the middle of a fresh install of large files: three entries above the size
// that gets a request of its own, through their packs, and in the rows that say so one of
// them as its bzip2 object (its pack is gone from the server); the small files
// come in their bundle. One outage each row (every connection cut, then the port refusing):
// shorter than the ride-out, or longer, after which the run fails and a second run (Try
// again) finishes. The relay counts what the server sent: no byte comes twice beyond what
// was in flight when the connections were cut, and the amount line never goes backwards.
#include "tests/support/OutageRelay.h"
#include "tests/support/UpdaterCliRun.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <regex>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;
using std::chrono::milliseconds;

namespace {

constexpr size_t LargeSize = 12 * 1024 * 1024;
constexpr int Jobs = 3; // each large entry on its own transfer, all three under way at the outage
constexpr const char* RideOut = "8";
// What may be in flight on each transfer when its connection is cut: a pack's largest chunk
// (256 KiB before compression, noise does not shrink) and the relay's read; beyond that the
// requests' headers and, for a second run, the list and the packs' indexes again.
constexpr int64_t InFlight = Jobs * (256 + 64) * 1024 + 64 * 1024;

struct OutageRow {
    const char* name;
    milliseconds outage;
    bool tryAgain;     // longer than the ride-out: the run fails, a second one finishes
    bool objectComes;  // the third large entry has no pack on the server: its bzip2 object comes
};

void PrintTo(const OutageRow& row, std::ostream* os)
{
    *os << row.name;
}

// The amounts of the progress lines ("[40%] 15 MB of 37 MB (40%)  ..."), in order: MB and
// per cent.
std::vector<std::pair<int, int>> Amounts(const std::string& output)
{
    static const std::regex line(R"(^\[\d+%\] (\d+) MB of \d+ MB \((\d+)%\))");
    std::vector<std::pair<int, int>> amounts;
    std::istringstream lines(output);
    for (std::string text; std::getline(lines, text);) {
        std::smatch match;
        if (std::regex_search(text, match, line))
            amounts.emplace_back(std::stoi(match[1]), std::stoi(match[2]));
    }
    return amounts;
}

void ExpectAmountNeverBack(const ProcessResult& run)
{
    const auto amounts = Amounts(run.output);
    EXPECT_GT(amounts.size(), 3u) << run.output;
    for (size_t i = 1; i < amounts.size(); ++i) {
        EXPECT_GE(amounts[i].first, amounts[i - 1].first) << "line " << i << "\n" << run.output;
        EXPECT_GE(amounts[i].second, amounts[i - 1].second) << "line " << i << "\n" << run.output;
    }
}

class OutageInstallTest : public ::testing::TestWithParam<OutageRow> {
protected:
    OutageInstallTest()
    {
        WriteTextFile(dir / "game/game.sh", "#!/bin/sh\necho playing\n");
        for (unsigned i = 0; i < 3; ++i)
            WriteTextFile(dir / ("game/data/large" + std::to_string(i) + ".bin"), Noise(LargeSize, i + 1));
        for (unsigned i = 0; i < 20; ++i)
            WriteTextFile(dir / ("game/data/small" + std::to_string(i) + ".dat"), Noise(3000, 100 + i));
        PublishRelease(dir / "game", dir / "release");
        if (GetParam().objectComes) {
            std::smatch pack;
            const std::string manifest = ReadTextFile(dir / "release/files.xml");
            if (!std::regex_search(manifest, pack, std::regex(R"re(<[^>]*large2\.bin[^>]*\bpack="([0-9a-f]{64})")re")))
                throw std::runtime_error("no pack for large2.bin in " + manifest);
            fs::remove(dir / ("release/packs/" + pack[1].str()));
        }
        server = std::make_unique<ReleaseServer>(dir / "release", ServerKind::NginxStatic);
    }

    ProcessResult Install(const std::string& folder, const OutageRelay& relay)
    {
        fs::create_directories(folder);
        return RunUpdaterCli(folder, {"--server", relay.Url(), "--game", "game.sh", "--jobs", std::to_string(Jobs), "--retry-for", RideOut});
    }

    void ExpectInstalled(const std::string& folder)
    {
        for (const std::string& path : FilesUnder(dir / "game"))
            EXPECT_EQ(Md5Hex(folder + "/" + path), Md5Hex(dir / ("game/" + path))) << path;
    }

    // What a fresh install takes of the release: the list, the large entries' packs (or the
    // object), the bundle (which holds the small entries' packs).
    int64_t ReleaseBytes() const
    {
        int64_t bytes = 0;
        for (const auto& file : fs::recursive_directory_iterator(dir / "release")) {
            const std::string path = fs::relative(file.path(), dir / "release").generic_string();
            if (file.is_regular_file() && (path == "files.xml" || path.rfind("bundles/", 0) == 0
                                           || (path.rfind("packs/", 0) == 0 && file.file_size() > LargeSize)
                                           || (GetParam().objectComes && path == "data/large2.bin.bz2")))
                bytes += static_cast<int64_t>(file.file_size());
        }
        return bytes;
    }

    TempFolder dir;
    std::unique_ptr<ReleaseServer> server;
};

TEST_P(OutageInstallTest, NoByteComesTwiceBeyondWhatWasInFlight)
{
    const OutageRow& row = GetParam();
    // Without an outage: what the server sends for one install.
    int64_t once = 0;
    {
        const OutageRelay relay(server->Port(), 0, milliseconds(0));
        const ProcessResult run = Install(dir / "quiet", relay);
        ASSERT_EQ(run.exitCode, 0) << run.output << run.errors;
        ExpectInstalled(dir / "quiet");
        once = relay.Sent();
    }
    const int64_t release = ReleaseBytes();
    EXPECT_LT(std::abs(once - release), 256 * 1024) << once << " sent for a release of " << release;

    // The outage comes when two fifths of the install have arrived.
    const OutageRelay relay(server->Port(), once * 2 / 5, row.outage);
    const std::string folder = dir / "install";
    const ProcessResult run = Install(folder, relay);
    EXPECT_TRUE(relay.OutageBegan());
    ExpectAmountNeverBack(run);
    if (row.tryAgain) {
        EXPECT_EQ(run.exitCode, 1) << run.output << run.errors;
        EXPECT_NE(run.output.find("Could not update files\n"), std::string::npos) << run.output;
        ASSERT_TRUE(WaitUntil(30000, [&] { return relay.OutageEnded(); }));
        const ProcessResult again = Install(folder, relay);
        EXPECT_EQ(again.exitCode, 0) << again.output << again.errors;
        ExpectAmountNeverBack(again);
    } else {
        EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
        EXPECT_NE(run.output.find("Connection problem, retrying in"), std::string::npos) << run.output;
    }
    ExpectInstalled(folder);
    const int64_t sent = relay.Sent();
    std::printf("%s: release %lld bytes, one install %lld sent, with the outage %lld sent (%+lld, allowed %+lld)\n", row.name,
                static_cast<long long>(release), static_cast<long long>(once), static_cast<long long>(sent),
                static_cast<long long>(sent - once), static_cast<long long>(InFlight));
    EXPECT_LE(sent - once, InFlight);
}

// A ride-out of 8 s; outages shorter than it, and longer ones, after which Try again (a
// second run) finishes with what the first one kept: the parts of the entries that came
// through their packs, and the compressed bytes of the one that came as its bzip2 object.
INSTANTIATE_TEST_SUITE_P(
    Rows, OutageInstallTest,
    ::testing::Values(OutageRow{"TwoSecondsRiddenOut", milliseconds(2000), false, true},
                      OutageRow{"FiveSecondsRiddenOut", milliseconds(5000), false, true},
                      OutageRow{"LongerThanTheRideOutThenTryAgain", milliseconds(11000), true, false},
                      OutageRow{"ObjectLongerThanTheRideOutThenTryAgain", milliseconds(11000), true, true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
