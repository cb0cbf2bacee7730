// Many paths asked whether they name folders, one listing per folder: the answers are
// DirectoryExists' for every kind of name.
#include "Platform/FolderKinds.h"
#include "Platform/Files.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

TEST(FolderKinds, AnswersAsDirectoryExistsDoes)
{
    TempFolder temp;
    const fs::path dir = temp.Path();
    fs::create_directories(dir / "a/sub");
    std::ofstream(dir / "a/file") << "x";
    // The three links lead to a folder, to a file and to nothing. A link's own kind settles none
    // of them: only its target can tell whether the name counts as a folder.
    fs::create_directory_symlink(dir / "a/sub", dir / "a/to-sub");
    fs::create_symlink(dir / "a/file", dir / "a/to-file");
    fs::create_symlink(dir / "a/none", dir / "a/dangling");
    std::ofstream(dir / "plain") << "x";

    FolderKinds folders;
    for (const char* name : {"a", "a/sub", "a/file", "a/to-sub", "a/to-file", "a/dangling", "a/none", "a/sub/x",
             "missing/x", "plain", "plain/x", "a/sub/", "a/."}) {
        const std::string path = (dir / name).string();
        EXPECT_EQ(folders.IsFolder(path), DirectoryExists(path)) << name;
    }
    // The loop proves only that the two functions agree. These two fixed answers, yes for a link
    // to a folder and no for a plain file, fail if both were wrong alike.
    EXPECT_TRUE(folders.IsFolder((dir / "a/to-sub").string()));
    EXPECT_FALSE(folders.IsFolder((dir / "a/file").string()));
}

} // namespace
