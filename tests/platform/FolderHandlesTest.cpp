// An installation's files reached through its folder handles: no symbolic link on the way
// or in a file's place is followed, and only regular files are read.
#include "Platform/FolderHandles.h"

#include "Platform/AtomicFile.h"
#include "Platform/FileReader.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Builds an installation folder with links and a FIFO planted in it, beside an outside folder that
// some of the links lead to, and works on it by relative paths through FolderHandles, FileReader
// and AtomicFile. Refusals are told apart by errno. The outside file must still read "outside" at
// the end, which shows that nothing was written through a link. This helper takes plain paths and
// follows links, so it sees the files independently of the handles.
std::string Read(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class FolderHandlesTest : public ::testing::Test {
protected:
    FolderHandlesTest()
    {
        // Folders come first, because an ofstream creates a file but not the folder it lies in.
        fs::create_directories(install / "data/sub");
        fs::create_directories(outside);
        std::ofstream(install / "data/own.txt") << "own";
        std::ofstream(outside / "file.txt") << "outside";
        fs::create_directory_symlink(outside, install / "linked");
        fs::create_directory_symlink(outside, install / "data/sub/linked");
        fs::create_symlink(outside / "file.txt", install / "data/to-file");
        // Reading through this link would never end, since /dev/zero has no end of file.
        fs::create_symlink("/dev/zero", install / "data/zero");
        // A plain blocking open of a FIFO for reading waits for a writer, and none ever comes
        // here.
        mkfifo((install / "data/fifo").c_str(), 0600);
    }

    TempFolder temp;
    fs::path install = temp / "install";
    fs::path outside = temp / "outside";
    FolderHandles folders{install.string()};
};

TEST_F(FolderHandlesTest, NoLinkIsFollowedOnTheWay)
{
    EXPECT_TRUE(folders.Folder("data/sub"));
    for (const char* folder : {"linked", "data/sub/linked", "linked/x", "data/to-file"}) {
        // Cleared so that an error left by the previous path cannot satisfy the check below.
        errno = 0;
        EXPECT_FALSE(folders.Folder(folder)) << folder;
        // Both are accepted because the system may report a link met where a folder is required as
        // either one.
        EXPECT_TRUE(errno == ELOOP || errno == ENOTDIR) << folder << " " << errno;
    }
    EXPECT_FALSE(folders.Create("linked/new"));
    EXPECT_EQ(errno, ELOOP);
    // Here the link is the last part and leads to an existing folder, which still does not count
    // as success.
    EXPECT_FALSE(folders.Create("data/sub/linked"));
    EXPECT_EQ(errno, ELOOP);
    EXPECT_TRUE(folders.Create("data/made/deeper"));
    EXPECT_TRUE(fs::is_directory(install / "data/made/deeper"));
    // An absolute path would leave the installation, so it is refused although the folder exists.
    EXPECT_FALSE(folders.Folder("/etc"));
    EXPECT_EQ(errno, EINVAL);

    AtomicFile file;
    EXPECT_FALSE(file.Open(folders, "linked/file.txt", "file.txt.part"));
    // These two calls are judged by their effect outside: the file must still be there and must
    // not have become executable.
    folders.RemoveRegularFile("linked/file.txt");
    folders.MakeExecutable("data/to-file");
    EXPECT_EQ(Read(outside / "file.txt"), "outside");
    EXPECT_EQ(fs::status(outside / "file.txt").permissions() & fs::perms::owner_exec, fs::perms::none);
    // The count of one is file.txt itself; a "new" folder or a "file.txt.part" made through the
    // link would raise it.
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
}

// A link, a FIFO and a device are no regular files: nothing is read from them, at once.
TEST_F(FolderHandlesTest, OnlyRegularFilesAreRead)
{
    EXPECT_TRUE(folders.IsRegularFile("data/own.txt"));
    // The path data/zero gives ELOOP, not NotARegularFile, because the link is refused before the
    // device behind it matters.
    const struct {
        const char* path;
        int error;
    } cases[] = {{"data/to-file", ELOOP}, {"data/zero", ELOOP}, {"data/fifo", NotARegularFile}, {"data/sub", NotARegularFile},
                 {"linked/file.txt", ELOOP}, {"data/none", ENOENT}};
    for (const auto& c : cases) {
        EXPECT_FALSE(folders.IsRegularFile(c.path)) << c.path;
        FileReader reader;
        EXPECT_FALSE(reader.Open(folders, c.path)) << c.path;
        EXPECT_EQ(errno, c.error) << c.path;
    }
    FileReader plain;
    // Opening by a plain path, without folder handles, must also return at once instead of waiting
    // for a writer.
    EXPECT_FALSE(plain.Open((install / "data/fifo").string()));
    EXPECT_EQ(errno, NotARegularFile);
    FileReader own;
    ASSERT_TRUE(own.Open(folders, "data/own.txt"));
    EXPECT_EQ(own.Size(), 3);
}

// A link in the target's place is replaced by the new file, never written through.
TEST_F(FolderHandlesTest, CommitReplacesALinkInTheTargetsPlace)
{
    for (const char* target : {"data/to-file", "data/fifo"}) {
        AtomicFile file;
        ASSERT_TRUE(file.Open(folders, target, "part"));
        ASSERT_TRUE(file.Write("new", 3));
        ASSERT_TRUE(file.Commit({.mode = 0644, .keepReplacedMode = true}));
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(install / target))) << target;
        EXPECT_EQ(Read(install / target), "new") << target;
    }
    EXPECT_EQ(Read(outside / "file.txt"), "outside");
    // A link in the temporary file's place is not written through either: it is replaced
    // by a file of its own.
    fs::create_symlink(outside / "file.txt", install / "data/own.txt.part");
    AtomicFile file;
    ASSERT_TRUE(file.Open(folders, "data/own.txt", "own.txt.part"));
    ASSERT_TRUE(file.Write("part", 4));
    file.Keep();
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(install / "data/own.txt.part")));
    EXPECT_EQ(Read(install / "data/own.txt.part"), "part");
    EXPECT_EQ(Read(outside / "file.txt"), "outside");
}

} // namespace

// Only an empty folder goes: one with content, a link to a folder and a file stay.
TEST_F(FolderHandlesTest, RemoveEmptyFolderRemovesOnlyAnEmptyFolder)
{
    fs::create_directories(install / "data/empty");
    // data/sub counts as filled because it holds the link made by the fixture.
    const struct {
        const char* path;
        bool removed;
    } cases[] = {{"data/empty", true}, {"data/sub", false}, {"linked", false}, {"data/own.txt", false}, {"data/missing", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(folders.RemoveEmptyFolder(c.path), c.removed);
        // The missing path is the one case that is neither removed nor there afterwards, hence the
        // exception.
        EXPECT_EQ(fs::exists(fs::symlink_status(install / c.path)), !c.removed && std::string(c.path) != "data/missing");
    }
    EXPECT_EQ(Read(outside / "file.txt"), "outside");
}

// A folder's regular files are listed; its links, FIFO and folders are not, and neither is
// what a link to a folder holds.
TEST_F(FolderHandlesTest, RegularFileNamesListsOnlyRegularFiles)
{
    std::vector<std::string> names = folders.RegularFileNames("data");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, std::vector<std::string>{"own.txt"});
    EXPECT_TRUE(folders.RegularFileNames("linked").empty());
    EXPECT_TRUE(folders.RegularFileNames("missing").empty());
}

// A folder removed and made again is the new one: files go into it, not into the removed one.
TEST_F(FolderHandlesTest, AFolderMadeAgainAfterItsRemovalIsTheNewOne)
{
    fs::create_directories(install / "data/again");
    ASSERT_TRUE(folders.Folder("data/again"));
    ASSERT_TRUE(folders.RemoveEmptyFolder("data/again"));
    ASSERT_TRUE(folders.Create("data/again"));
    AtomicFile file;
    ASSERT_TRUE(file.Open(folders, "data/again/new.txt", "new.txt.XXXXXX"));
    ASSERT_TRUE(file.Write("new", 3));
    ASSERT_TRUE(file.Commit({}));
    EXPECT_EQ(Read(install / "data/again/new.txt"), "new");
}
