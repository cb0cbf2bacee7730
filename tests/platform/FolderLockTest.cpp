// One updater per installation: the lock lives in a file of the player's own inside the
// folder, which nobody else can open, so nobody else can hold it.
#include "Platform/FolderLock.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Uses lstat, not stat, so a link left under the name is reported as a link and fails the S_ISREG
// checks instead of being judged by its target. On failure it records a non-fatal error and
// returns a zeroed struct.
struct stat StatOf(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st;
}

class FolderLockTest : public ::testing::Test {
protected:
    void WriteOutside()
    {
        std::ofstream(outside) << "elsewhere";
        // Sets the mode exactly, whatever the umask; a later check for 0644 shows the lock did not
        // change this file through the link.
        chmod(outside.c_str(), 0644);
    }

    // Must stay declared before the two paths, whose initializers use it.
    TempFolder dir;
    const std::string lockFile = dir / FolderLockFileName;
    const std::string outside = dir / "elsewhere.txt";
};

TEST_F(FolderLockTest, ASecondLockOnTheFolderIsBusyUntilTheFirstEnds)
{
    {
        const FolderLock first(dir.Path());
        EXPECT_FALSE(first.Busy());
        const struct stat st = StatOf(lockFile);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        // Both locks live in one process, so the lock has to work between two objects and not just
        // between two programs.
        const FolderLock second(dir.Path());
        EXPECT_TRUE(second.Busy());
    }
    // Leaving the inner block destroyed both locks, so the folder must be free again.
    const FolderLock again(dir.Path());
    EXPECT_FALSE(again.Busy());
}

TEST_F(FolderLockTest, ALockOnTheFolderItselfLocksNobodyOut)
{
    // What anybody who may read the folder can take.
    const int folder = open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder, 0);
    ASSERT_EQ(flock(folder, LOCK_EX | LOCK_NB), 0);
    const FolderLock lock(dir.Path());
    EXPECT_FALSE(lock.Busy());
    close(folder);
}

TEST_F(FolderLockTest, WhateverElseLiesUnderTheNameIsReplacedByAPrivateFile)
{
    WriteOutside();
    struct Case {
        const char* name;
        void (*plant)(const std::string& lockFile, const std::string& outside);
    };
    const Case cases[] = {
        {"a file others may read, held locked through a handle opened while they could",
            [](const std::string& lockFile, const std::string&) {
                std::ofstream(lockFile) << "";
                chmod(lockFile.c_str(), 0644);
            }},
        {"a link to a file elsewhere", [](const std::string& lockFile, const std::string& outside) { symlink(outside.c_str(), lockFile.c_str()); }},
        {"a FIFO", [](const std::string& lockFile, const std::string&) { mkfifo(lockFile.c_str(), 0600); }},
    };
    for (const Case& c : cases) {
        // Clears the previous round's entry, since symlink and mkfifo fail on an existing name. A
        // link is removed itself, not its target.
        fs::remove(lockFile);
        c.plant(lockFile, outside);
        // The other party's handle and lock, where a handle can be had without blocking.
        const int held = open(lockFile.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
        // O_NOFOLLOW makes the open fail for the link, so that round runs without a held lock;
        // O_NONBLOCK lets the FIFO open without a writer.
        if (held >= 0) {
            EXPECT_EQ(flock(held, LOCK_EX | LOCK_NB), 0) << c.name;
        }
        {
            // The held flock belongs to the file that was planted, so it cannot block a lock taken
            // on a new file under the same name.
            const FolderLock lock(dir.Path());
            EXPECT_FALSE(lock.Busy()) << c.name;
            const struct stat st = StatOf(lockFile);
            EXPECT_TRUE(S_ISREG(st.st_mode)) << c.name;
            EXPECT_EQ(st.st_mode & 07777, 0600u) << c.name;
            EXPECT_TRUE(FolderLock(dir.Path()).Busy()) << c.name << ": the new file holds the lock";
        }
        if (held >= 0)
            close(held);
        // Had the lock opened the link for writing or tightened its mode, the text or the 0644
        // here would have changed.
        std::ifstream kept(outside);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "elsewhere") << c.name;
        EXPECT_EQ(StatOf(outside).st_mode & 07777, 0644u) << c.name;
    }
}

TEST_F(FolderLockTest, AnotherUserCanNeitherOpenTheLockFileNorKeepItsOwnThere)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    // Opens the folder to everyone, so that the child's failure below comes from the lock file's
    // own mode and not from the folder's.
    chmod(dir.Path().c_str(), 0777);
    // Another user's file under the name, locked by them.
    std::ofstream(lockFile) << "";
    ASSERT_EQ(chown(lockFile.c_str(), 65534, 65534), 0);
    chmod(lockFile.c_str(), 0600);
    const int theirs = open(lockFile.c_str(), O_RDONLY);
    ASSERT_GE(theirs, 0);
    ASSERT_EQ(flock(theirs, LOCK_EX | LOCK_NB), 0);

    const FolderLock lock(dir.Path());
    EXPECT_FALSE(lock.Busy());
    // The file planted above belonged to 65534; our own id here shows it was replaced, not reused.
    EXPECT_EQ(StatOf(lockFile).st_uid, geteuid());
    close(theirs);

    // The player's file is closed to them.
    const pid_t child = fork();
    // The group is changed first, because after setuid the child may no longer do so. It leaves
    // through _exit so that the fixture's destructors and gtest's exit work run only in the
    // parent. Exit code 0 means the open was refused, 1 that it succeeded, 2 that the user could
    // not be changed; only 0 passes.
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(2);
        _exit(open(lockFile.c_str(), O_RDONLY) < 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "another user opened the lock file";
}

} // namespace
