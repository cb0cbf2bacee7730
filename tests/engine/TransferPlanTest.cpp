// How a download list is cut into batch requests, and the folders made before a transfer.
#include "Units/engine/transfer/DownloadFiles.h"

#include "Platform/FolderHandles.h"
#include "Units/engine/transfer/DownloadOrder.h"

#include "tests/support/RecordingViews.h"
#include "tests/support/ReleaseServer.h"

#include <gtest/gtest.h>

#include <cstring>

#include <cerrno>
#include <filesystem>

namespace {

constexpr int64_t MiB = 1048576;

// The entries are named f0, f1 and so on, and endMarker follows the last one, so a list made from
// n sizes has n + 1 elements. The marker's index is n, which the expected batch ends never
// contain.
std::vector<File> List(const std::vector<int64_t>& sizes)
{
    std::vector<File> list;
    for (size_t i = 0; i < sizes.size(); ++i)
        list.emplace_back(true, false, u"f" + Utf8ToUtf16(std::to_string(i)), Md5Digest{}, sizes[i]);
    list.push_back(endMarker);
    return list;
}

} // namespace

// `first` is the index where cutting starts. `ends` holds the index of the last entry of each
// batch, inclusive: {2, 3} from 0 means entries 0 to 2, then entry 3 alone.
struct BatchCase {
    const char* name;
    std::vector<int64_t> sizes;
    size_t first;
    std::vector<size_t> ends;
};

class BatchEndsTest : public ::testing::TestWithParam<BatchCase> {};

TEST_P(BatchEndsTest, SplitsTheList)
{
    EXPECT_EQ(BatchEnds(List(GetParam().sizes), GetParam().first), GetParam().ends);
}

// The sizes put the limit at 20 MiB, and a batch closes with the entry that takes its sum past it.
// Six entries of 8 MiB give 8, 16, 24, so entry 2 closes the first batch and entry 5 the second.
// In the last case `first` is 2, the index of the marker, so there is nothing to cut.
INSTANTIATE_TEST_SUITE_P(
    Lists, BatchEndsTest,
    ::testing::Values(BatchCase{"Empty", {}, 0, {}},
                      BatchCase{"OneSmallEntry", {100}, 0, {0}},
                      BatchCase{"LastEntryClosesTheBatch", {100, 200, 300}, 0, {2}},
                      BatchCase{"ExactlyTheLimitDoesNotSend", {10 * MiB, 10 * MiB, 1}, 0, {2}},
                      BatchCase{"EntryCrossingTheLimitBelongsToTheBatch", {10 * MiB, 10 * MiB, 2, 5}, 0, {2, 3}},
                      BatchCase{"SeveralBatches", {8 * MiB, 8 * MiB, 8 * MiB, 8 * MiB, 8 * MiB, 8 * MiB}, 0, {2, 5}},
                      BatchCase{"StartsAfterTheLargeEntries", {30 * MiB, 20 * MiB, 1, 2}, 2, {3}},
                      BatchCase{"OnlyLargeEntriesLeaveNoBatch", {30 * MiB, 20 * MiB}, 2, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The server takes at most 10 000 names and 1 MiB of name list in one batch, however small
// the objects.
TEST(BatchEndsTest, ClosesAtTenThousandNames)
{
    // 25000 entries of 14 bytes add up to 350000 bytes, far below the size limit, so the number of
    // names alone closes the first two batches.
    const std::vector<File> list = List(std::vector<int64_t>(25000, 14));
    EXPECT_EQ(BatchEnds(list, 0), (std::vector<size_t>{9999, 19999, 24999}));
}

TEST(BatchEndsTest, ClosesBeforeTheNameListPassesOneMebibyte)
{
    // 1000 names of 995 bytes: 1000 bytes each with ".bz2;", so 1048 fit and the 1049th
    // would make the list longer than 1 MiB.
    std::vector<File> list;
    for (int i = 0; i < 2000; ++i) {
        String name = Utf8ToUtf16(std::to_string(1000 + i));
        name.resize(995, u'x');
        list.emplace_back(true, false, name, Md5Digest{}, 14);
    }
    list.push_back(endMarker);
    const std::vector<size_t> ends = BatchEnds(list, 0);
    ASSERT_EQ(ends.size(), 2u);
    // Here the entry that would cross the limit stays out and opens the next batch, unlike the
    // size limit, where it is still included. The second batch takes the other 952 names, 952000
    // bytes.
    EXPECT_EQ(ends[0], 1047u);
    EXPECT_EQ(ends[1], 1999u);
}

// The order of the members matters: dir has to exist before cwd takes its path, and destruction in
// reverse order ends cwd before dir.
class CreateListDirectoriesTest : public ::testing::Test {
protected:
    TempDir dir;
    WorkingDirectory cwd{dir.Path()};
    FolderHandles installation;
    RecordingPresenter presenter;
};

TEST_F(CreateListDirectoriesTest, CreatesEveryFolderParentsFirst)
{
    std::vector<File> list = List({1, 1, 1, 1});
    list[0].path = u"a\\b\\c.txt";
    list[1].path = u"a\\d.txt";
    list[2].path = u"top.txt";
    list[3].path = u"x\\y\\z\\deep.bin";
    std::filesystem::create_directories(dir / "x");
    std::vector<std::string> created;
    EXPECT_FALSE(CreateListDirectories(list, installation, created));
    for (const char* folder : {"a", "a/b", "x/y", "x/y/z"})
        EXPECT_TRUE(std::filesystem::is_directory(dir / folder)) << folder;
    // Two entries lie below "a", yet it is reported once, and each parent comes before its child.
    EXPECT_EQ(created, (std::vector<std::string>{"a", "a/b", "x/y", "x/y/z"})) << "x was there before";
    EXPECT_FALSE(std::filesystem::exists(dir / "top.txt"));
    EXPECT_TRUE(presenter.Messages().empty());
}

TEST_F(CreateListDirectoriesTest, FolderThatCannotBeMadeEndsTheCall)
{
    WriteTextFile(dir / "a", "a file, not a folder");
    std::vector<File> list = List({1, 1});
    list[0].path = u"a\\b\\c.txt";
    list[1].path = u"z\\d.txt";
    std::vector<std::string> created;
    const std::optional<FolderFailure> failed = CreateListDirectories(list, installation, created);
    ASSERT_TRUE(failed);
    // The failure names the level that could not be made, "a", and not the full folder "a\b" of
    // the entry.
    EXPECT_EQ(failed->folder, u"a");
    EXPECT_EQ(failed->error, EEXIST);
    EXPECT_TRUE(created.empty());
    EXPECT_TRUE(presenter.Messages().empty());
    EXPECT_FALSE(std::filesystem::exists(dir / "z"));
}
