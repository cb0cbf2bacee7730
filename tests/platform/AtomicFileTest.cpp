// The one way files are replaced: whole or not at all, temporary file named by the caller.
#include "Platform/AtomicFile.h"
#include "Platform/FileReader.h"
#include "Platform/Files.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Masking with 07777 drops the file type bits that st_mode also carries, so the result compares
// directly with a literal such as 0640. When stat fails, the expectation is recorded and the
// zeroed struct yields mode 0.
mode_t ModeOf(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Directory iteration has no defined order, so the names are sorted before they are compared.
// Comparing the whole list with just "target" also shows that no temporary file was left over.
std::vector<std::string> NamesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool WriteText(AtomicFile& file, const std::string& text)
{
    return file.Write(text.data(), text.size());
}

} // namespace

TEST(AtomicFileTest, CommitReplacesTheTargetWholeUnderTheCallersTemporaryName)
{
    struct Case {
        const char* temporaryName;
        AtomicCommit how;
        mode_t oldMode;
        mode_t expectedMode;
    };
    // Without keepReplacedMode the commit's mode wins: an old 0600 becomes 0640 in the first row.
    // The third row asks for 0755 but keeps the replaced file's 0600.
    const Case cases[] = {
        {"target.part", {.mode = 0640}, 0600, 0640},
        {"target.XXXXXX", {.mode = 0755}, 0644, 0755},
        {"target.part", {.mode = 0755, .keepReplacedMode = true}, 0600, 0600},
        {"target.part", {.mode = 0644, .sync = true}, 0600, 0644},
    };
    for (const Case& c : cases) {
        TempFolder dir;
        const std::string target = dir / "target";
        WriteFileAtomically(target, "old", c.oldMode);
        AtomicFile file;
        ASSERT_TRUE(file.Open(target, c.temporaryName));
        // The temporary file has to lie in the target's own folder, because a rename cannot cross
        // file systems.
        EXPECT_EQ(ExtractFilePath(file.TemporaryPath()), dir.Path() + "/");
        ASSERT_TRUE(WriteText(file, "new "));
        ASSERT_TRUE(WriteText(file, "content"));
        EXPECT_EQ(ReadWholeFile(target), "old") << "the target changes only at the commit";
        ASSERT_TRUE(file.Commit(c.how));
        EXPECT_EQ(ReadWholeFile(target), "new content");
        EXPECT_EQ(ModeOf(target), c.expectedMode) << c.temporaryName;
        EXPECT_EQ(NamesIn(dir.Path()), std::vector<std::string>{"target"});
    }
}

// Bytes copied from another file by the kernel land after what was written, are read back
// as they are, and a source that ends first copies what it has.
TEST(AtomicFileTest, CopiesFromAFileAppendAndReadBack)
{
    TempFolder dir;
    WriteFileAtomically(dir / "source", "0123456789", 0644);
    FileReader source;
    ASSERT_TRUE(source.Open(dir / "source"));
    AtomicFile file;
    ASSERT_TRUE(file.Open(dir / "target", "target.part"));
    ASSERT_TRUE(WriteText(file, "ab"));
    // Arguments are source, offset and count: 4 bytes from offset 3 append "3456" after "ab".
    EXPECT_EQ(file.CopyFrom(source, 3, 4), 4);
    // Only "89" remains from offset 8, so 2 of the 5 bytes asked for are copied and the file holds
    // 8 bytes.
    EXPECT_EQ(file.CopyFrom(source, 8, 5), 2) << "the source ends first";
    char back[8] = {};
    // Reading from offset 1 leaves 7 of those 8 bytes, so the count falls short of the buffer's
    // size.
    EXPECT_EQ(file.ReadAt(1, back, sizeof back), 7);
    EXPECT_EQ(std::string(back, 7), "b345689");
    ASSERT_TRUE(file.Commit({}));
    EXPECT_EQ(ReadWholeFile(dir / "target"), "ab345689");
}

TEST(AtomicFileTest, ANewTargetGetsTheGivenModeEvenWhenReplacedModesAreKept)
{
    TempFolder dir;
    AtomicFile file;
    ASSERT_TRUE(file.Open(dir / "new", "new.part"));
    ASSERT_TRUE(WriteText(file, "x"));
    // There is no old file here whose mode could be kept, so the given 0755 has to apply.
    ASSERT_TRUE(file.Commit({.mode = 0755, .keepReplacedMode = true}));
    EXPECT_EQ(ModeOf(dir / "new"), 0755u);
}

TEST(AtomicFileTest, DiscardAndDestructionLeaveTheTargetAsItWas)
{
    TempFolder dir;
    const std::string target = dir / "target";
    WriteFileAtomically(target, "old");
    {
        AtomicFile file;
        ASSERT_TRUE(file.Open(target, "target.part"));
        ASSERT_TRUE(WriteText(file, "half"));
        // Set by hand to stand for a failed write: a caller that discards first and reports
        // afterwards still needs the original error.
        errno = ENOSPC;
        file.Discard();
        EXPECT_EQ(errno, ENOSPC) << "the caller's errno survives the clean-up";
        EXPECT_FALSE(file.IsOpen());
    }
    {
        // Neither Commit nor Discard is called in this block, so the destructor alone has to
        // remove the temporary file.
        AtomicFile file;
        ASSERT_TRUE(file.Open(target, "target.XXXXXX"));
        ASSERT_TRUE(WriteText(file, "half"));
    }
    EXPECT_EQ(ReadWholeFile(target), "old");
    EXPECT_EQ(NamesIn(dir.Path()), std::vector<std::string>{"target"});
}

TEST(AtomicFileTest, AFixedTemporaryNameTakesOverALeftover)
{
    TempFolder dir;
    // The length matters: if the old bytes were overwritten in place without being cut off, the
    // result would start with "neweftover" instead of being just "new".
    WriteFileAtomically(dir / "target.part", "a leftover of an earlier run, longer than the new content");
    AtomicFile file;
    ASSERT_TRUE(file.Open(dir / "target", "target.part"));
    ASSERT_TRUE(WriteText(file, "new"));
    ASSERT_TRUE(file.Commit({}));
    EXPECT_EQ(ReadWholeFile(dir / "target"), "new");
    EXPECT_EQ(NamesIn(dir.Path()), std::vector<std::string>{"target"});
}

TEST(AtomicFileTest, FailuresSayWhyAndLeaveNothingBehind)
{
    TempFolder dir;
    AtomicFile missingFolder;
    EXPECT_FALSE(missingFolder.Open(dir / "no/such/target", "target.XXXXXX"));
    EXPECT_EQ(errno, ENOENT);

    // A folder where the file should go: the rename fails, the temporary file goes.
    fs::create_directory(dir / "target");
    fs::create_directory(dir / "target/inside");
    AtomicFile file;
    ASSERT_TRUE(file.Open(dir / "target", "target.part"));
    ASSERT_TRUE(WriteText(file, "x"));
    EXPECT_FALSE(file.Commit({}));
    // Renaming a regular file onto a folder gives EISDIR, and that value must outlast the removal
    // of the temporary file.
    EXPECT_EQ(errno, EISDIR);
    EXPECT_EQ(NamesIn(dir.Path()), std::vector<std::string>{"target"});
    // The one-call helper reports the same failure by throwing, where Commit returns false.
    EXPECT_THROW(WriteFileAtomically(dir / "target", "x"), std::exception);
}
