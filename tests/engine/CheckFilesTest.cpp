#include "Units/engine/check/CheckFiles.h"

#include "Platform/FolderHandles.h"
#include "Units/engine/manifest/Md5.h"
#include "Units/engine/manifest/Sha256.h"
#include "Units/engine/run/DownloaderThread.h"

#include "tests/support/RecordingViews.h"
#include "tests/support/ReleaseServer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The boxes of a digest read here go to the test's recording presenter.
PresentedBoxes shown;

Md5Digest DigestOf(const std::string& content)
{
    Md5Digest md{};
    MD5(reinterpret_cast<const unsigned char*>(content.data()), content.size(), md.data());
    return md;
}

class CheckFilesTest : public ::testing::Test {
protected:
    CheckFilesTest() : cwd(dir.Path()), run(window.Settings("http://127.0.0.1:1/", "game"), &noTaskbar, &storedTime) {}

    // On the window thread, as the tests call it, CheckFiles returns with the checkers'
    // last queued positions still waiting; run them before looking at the bar.
    void Check(std::vector<File>& list, bool hashAll)
    {
        FolderHandles installation;
        // The list is both input and result, so a test that checks twice has to build it anew.
        run.totalBytes = CheckFiles(run.report, list, hashAll, installation);
        while (CheckSynchronize()) {
        }
    }

    // expectedContent is what the manifest claims, not what is on disk, and size is likewise only
    // the listed size: it need not match the file.
    File Entry(const std::string& path, const std::string& expectedContent, bool critical, bool once, int64_t size = 10)
    {
        return File(critical, once, Utf8ToUtf16(path), DigestOf(expectedContent), size);
    }

    // Members are built in this order: the folder must exist before it becomes the working
    // directory, which makes the entries' relative paths resolve inside it, and run comes last
    // because it takes the window's settings and the addresses of the two members above it.
    TempFolder dir;
    WorkingDirectory cwd;
    RecordingWindow window;
    TaskbarProgress* const noTaskbar = nullptr;
    int64_t storedTime = 0;
    TDownloaderThread run;
};

TEST(FileMD5, DigestOfAFileReadInBlocks)
{
    TempFolder dir;
    // 200000 bytes are three blocks of 65536 and a rest of 3392, so a short last block is covered
    // too.
    const std::string content(200000, 'q'); // several 64 KiB blocks
    WriteTextFile(dir / "f", content);
    Md5Digest md{};
    ASSERT_TRUE(FileMD5(Utf8ToUtf16(dir / "f"), md, shown));
    EXPECT_EQ(md, DigestOf(content));
    WriteTextFile(dir / "empty", "");
    ASSERT_TRUE(FileMD5(Utf8ToUtf16(dir / "empty"), md, shown));
    EXPECT_EQ(md, DigestOf(""));
}

TEST(FileMD5, UnopenableFileShowsThePathAndErrno)
{
    RecordingPresenter presenter;
    Md5Digest md{};
    // A marker value: a failed read must leave the caller's digest untouched.
    md[0] = 42;
    EXPECT_FALSE(FileMD5(u"no\\such\\file", md, shown));
    EXPECT_EQ(md[0], 42);
    const auto messages = presenter.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "no\\such\\file");
    EXPECT_EQ(messages[0].caption, std::to_string(ENOENT));
    EXPECT_EQ(messages[0].icon, MsgIcon::None);
}

// A missing file is downloaded whatever its flags. For a file that exists, once ends the check
// without a hash; otherwise the content is compared only if the entry is critical or hashAll is
// set, and a difference means a download.
TEST_F(CheckFilesTest, DecisionTable)
{
    WriteTextFile(dir / "data/same", "same");
    WriteTextFile(dir / "data/changed", "new content");
    const struct {
        const char* path;
        const char* expected; // the manifest's content for the hash
        bool critical;
        bool once;
        bool hashAll;
        bool download;
    } cases[] = {
        {"data/missing", "x", true, false, false, true},
        {"data/missing", "x", false, true, false, true},
        {"data/changed", "old content", true, true, false, false},  // once: existence is enough
        {"data/changed", "old content", false, true, true, false},
        {"data/changed", "old content", false, false, false, false}, // neither critical nor hashAll
        {"data/changed", "old content", false, false, true, true},
        {"data/changed", "old content", true, false, false, true},
        {"data/same", "same", true, false, false, false},
        {"data/same", "same", false, false, true, false},
    };
    for (const auto& c : cases) {
        // The listed size of 7 is returned as the total only when the entry stays in the list.
        std::vector<File> list{Entry(c.path, c.expected, c.critical, c.once, 7)};
        Check(list, c.hashAll);
        SCOPED_TRACE(std::string(c.path) + (c.critical ? " critical" : "") + (c.once ? " once" : "") + (c.hashAll ? " hashAll" : ""));
        if (c.download) {
            ASSERT_EQ(list.size(), 2u);
            EXPECT_EQ(list[0].path, Utf8ToUtf16(c.path));
            EXPECT_TRUE(IsEndMarker(list[1]));
            EXPECT_EQ(run.totalBytes, 7);
        } else {
            EXPECT_TRUE(list.empty());
            EXPECT_EQ(run.totalBytes, 0);
        }
    }
}

// Where the entry lists a SHA-256, the check compares it and not the MD5 (the list vouches
// for the content by it); without one, the MD5 as always.
TEST_F(CheckFilesTest, ComparesTheListedSha256InsteadOfTheMd5)
{
    const std::string big(3000000, 'b'); // read in several large blocks
    WriteTextFile(dir / "small", "installed");
    WriteTextFile(dir / "big", big);
    // md5Of and sha256Of hold the contents to be hashed, not digests. The rows where the two
    // disagree show which one decides: with a wrong MD5 and a right SHA-256 the file is kept, and
    // the other way round it is downloaded.
    const struct {
        const char* path;
        std::string md5Of;
        std::optional<std::string> sha256Of;
        bool download;
    } cases[] = {
        {"small", "installed", std::nullopt, false},
        {"small", "other", std::nullopt, true},
        {"small", "other", "installed", false},
        {"small", "installed", "other", true},
        {"big", big, big, false},
        {"big", "other", big, false},
        {"big", big, big + "x", true},
    };
    for (const auto& c : cases) {
        File entry = Entry(c.path, c.md5Of, true, false, 7);
        if (c.sha256Of)
            entry.sha256 = Sha256Of(*c.sha256Of);
        std::vector<File> list{entry};
        Check(list, true);
        SCOPED_TRACE(std::string(c.path) + " md5 of " + c.md5Of.substr(0, 9) + ", sha256 of " + c.sha256Of.value_or("-").substr(0, 9));
        EXPECT_EQ(list.size(), c.download ? 2u : 0u);
    }
}

TEST_F(CheckFilesTest, CriticalFirstSizesSummedProgressEndsFull)
{
    std::vector<File> list;
    for (int i = 0; i < 40; ++i) {
        const std::string name = "f" + std::to_string(i);
        const bool critical = i % 3 == 0;
        if (i % 2 == 0)
            WriteTextFile(dir / name, "content " + name); // present and right
        // Sizes are i + 1, so the missing odd entries add up to 2 + 4 + ... + 40 = 420. Every
        // third entry is critical, which mixes both kinds among the missing ones, 3 and 9 being
        // critical and 1 and 5 not.
        list.push_back(Entry(name, "content " + name, critical, false, i + 1));
    }
    Check(list, true);

    // The odd entries are missing: 20 to download, critical ones first, then the end marker.
    ASSERT_EQ(list.size(), 21u);
    int64_t total = 0;
    bool seenOther = false;
    // The bound leaves out the end marker, which is no file and must not count in the order or the
    // sum.
    for (size_t i = 0; i + 1 < list.size(); ++i) {
        EXPECT_FALSE(seenOther && list[i].critical) << "critical entry after an ordinary one";
        seenOther = seenOther || !list[i].critical;
        total += list[i].size;
    }
    EXPECT_TRUE(IsEndMarker(list.back()));
    EXPECT_EQ(run.totalBytes, total);
    EXPECT_EQ(total, 20 * 21); // 2 + 4 + ... + 40

    // The bar counts checked files, not bytes: all 40 entries, including the 20 that need no
    // download.
    EXPECT_EQ(window.totalBar.Max(), 40);
    EXPECT_EQ(window.totalBar.Position(), 40);
    EXPECT_EQ(window.statusLabel.tags.back(), MsgCheckingWait);
    ASSERT_GE(window.statusLabel.captions.size(), 2u);
    // The last caption is the empty one that clears the label, so the message is the one before
    // it.
    EXPECT_EQ(window.statusLabel.captions[window.statusLabel.captions.size() - 2], u"Checking files, please wait...");
    EXPECT_EQ(window.statusLabel.Caption(), u"");
}

// With nothing to download there is no end marker either; the list is simply empty.
TEST_F(CheckFilesTest, EmptyListStaysEmpty)
{
    std::vector<File> list;
    Check(list, true);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(run.totalBytes, 0);
    EXPECT_EQ(window.totalBar.Position(), 0);
}

TEST_F(CheckFilesTest, UnreadableFileIsReportedAndDownloaded)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads any file";
    WriteTextFile(dir / "locked", "x");
    chmod((dir / "locked").c_str(), 0);
    RecordingPresenter presenter;
    // The entry is critical so that its content gets read although hashAll is off; with neither,
    // the file's existence would be enough and the denied read would never happen.
    std::vector<File> list{Entry("locked", "x", true, false)};
    Check(list, false);
    EXPECT_EQ(list.size(), 2u);
    ASSERT_EQ(presenter.Messages().size(), 1u);
    EXPECT_EQ(presenter.Messages()[0].caption, std::to_string(EACCES) + " (" + std::strerror(EACCES) + ")");
}

} // namespace
