#include "Units/engine/selfupdate/SelfUpdateScript.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

SelfUpdateSwitch Switch(long pid, const std::string& folder, const std::string& selfPath, bool renameNew)
{
    return SelfUpdateSwitch{.pid = pid,
                            .folder = folder,
                            .updaterName = "updater",
                            .selfPath = selfPath,
                            .renameNew = renameNew,
                            .digest = std::string(32, 'a'),
                            .trialSeconds = 1};
}

// The script waits for the old process to end (polling, not a fixed pause) and hands the
// new updater the locale it was started with.
TEST(SelfUpdateScriptTest, WaitsOnlyUntilTheOldProcessHasEnded)
{
    const TempFolder folder;
    const fs::path dir = folder.Path();
    const fs::path previous = fs::current_path();
    fs::current_path(dir);
    // The old updater says when it listens for the request: a request that came earlier
    // would end it at once, without its half second.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t old = fork();
    if (old == 0) {
        // The old updater takes half a second to end after the polite request.
        signal(SIGTERM, [](int) {
            usleep(500000);
            close(open("ended", O_WRONLY | O_CREAT, 0600));
            _exit(0);
        });
        close(ready[1]);
        for (;;)
            pause();
    }
    close(ready[1]);
    char none = 0;
    ASSERT_EQ(read(ready[0], &none, 1), 0);
    close(ready[0]);
    {
        // "started" appears whole (renamed into place), so it is never read half written.
        // The new copy marks itself healthy at once, as a good build does at its first request.
        std::ofstream(dir / "updater.new") << "#!/bin/sh\n{ [ -f ended ] && echo \"${LC_ALL-unset}\" || echo early; } > "
                                              "started.part && mv started.part started\n: > '.updater;self-healthy'\n";
        fs::permissions(dir / "updater.new", fs::perms::owner_all);
        std::ofstream(dir / "update.bat") << SelfUpdateScript(Switch(old, dir.string() + "/", "updater", true));
    }
    // Reaped at once, as the old updater's parent would: a zombie still counts as running.
    std::thread reaper([old] {
        int status = 0;
        waitpid(old, &status, 0);
    });
    fs::current_path(previous);
    // Started from another folder: the script changes to the installation itself.
    const std::string command = "env -u LC_ALL sh '" + (dir / "update.bat").string() + "'";
    const int result = std::system(command.c_str());
    reaper.join();
    EXPECT_EQ(result, 0);
    for (int i = 0; i < 100 && !fs::exists(dir / "started"); ++i)
        usleep(20000);
    std::ifstream started(dir / "started");
    std::string locale;
    std::getline(started, locale);
    EXPECT_EQ(locale, "unset");
    EXPECT_FALSE(fs::exists(dir / "update.bat")) << "the script removes itself";
    EXPECT_TRUE(fs::exists(dir / "updater")) << "the healthy copy took the updater's name";
    EXPECT_FALSE(fs::exists(dir / "updater.new"));
    EXPECT_FALSE(fs::exists(dir / ".updater;self-update")) << "the journal goes with the switch done";
    EXPECT_FALSE(fs::exists(previous / "started")) << "nothing happens where it was started";
}

TEST(SelfUpdateScriptTest, OtherNameStartsTheNewFileWithoutRename)
{
    const std::string script = SelfUpdateScript(Switch(7, "/opt/game/", "updater2", false));
    EXPECT_NE(script.find("trial='updater2'\nfinal='updater2'\nprevious='updater'\n"), std::string::npos) << script;
    EXPECT_EQ(script.find('\r'), std::string::npos);
}

TEST(SelfUpdateScriptTest, QuotingKeepsEveryNameLiteral)
{
    EXPECT_EQ(ShellQuote("it's"), "'it'\\''s'");
    // Run the quoted words through sh: whatever a name holds comes back unchanged.
    for (const std::string name : {"plain", "it's", "$(touch pwned)", "`id`;rm -rf x", "a b\tc", "\"%PATH%\"", "'"}) {
        const std::string command = "printf '%s' " + ShellQuote(name);
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string out;
        char buffer[256];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, n);
        EXPECT_EQ(pclose(pipe), 0);
        EXPECT_EQ(out, name);
    }
    EXPECT_FALSE(fs::exists("pwned"));
}

struct TrialCase {
    const char* name;
    const char* program; // the new copy's body after "#!/bin/sh"
    bool healthy;        // it takes the updater's name; otherwise the old updater is back
};

class SelfUpdateTrialTest : public ::testing::TestWithParam<TrialCase> {};

// The script alone, with programs for both updaters: the old one records that it was
// started again, the new one behaves as the case says.
TEST_P(SelfUpdateTrialTest, NewCopyIsKeptOnlyOnceItMarked)
{
    const TempFolder folder;
    const fs::path dir = folder.Path();
    std::ofstream(dir / "updater") << "#!/bin/sh\n: > previous-started\n";
    std::ofstream(dir / "updater.new") << "#!/bin/sh\n" << GetParam().program << "\n";
    fs::permissions(dir / "updater", fs::perms::owner_all);
    fs::permissions(dir / "updater.new", fs::perms::owner_all);
    const std::string newCopy = "#!/bin/sh\n" + std::string(GetParam().program) + "\n";
    // No old process to wait for: one that has ended already.
    const pid_t old = fork();
    if (old == 0)
        _exit(0);
    waitpid(old, nullptr, 0);
    std::ofstream(dir / "update.bat") << SelfUpdateScript(Switch(old, dir.string() + "/", "updater", true));
    const std::string command = "sh '" + (dir / "update.bat").string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::ifstream updater(dir / "updater");
    const std::string now((std::istreambuf_iterator<char>(updater)), std::istreambuf_iterator<char>());
    EXPECT_FALSE(fs::exists(dir / "updater.new"));
    EXPECT_FALSE(fs::exists(dir / "update.bat"));
    if (GetParam().healthy) {
        EXPECT_EQ(now, newCopy);
        EXPECT_FALSE(fs::exists(dir / ".updater;self-update"));
    } else {
        EXPECT_EQ(now, "#!/bin/sh\n: > previous-started\n");
        for (int i = 0; i < 100 && !fs::exists(dir / "previous-started"); ++i)
            usleep(20000);
        EXPECT_TRUE(fs::exists(dir / "previous-started")) << "the old updater is started again";
        std::ifstream journal(dir / ".updater;self-update");
        const std::string text((std::istreambuf_iterator<char>(journal)), std::istreambuf_iterator<char>());
        EXPECT_NE(text.find("digest=" + std::string(32, 'a') + "\n"), std::string::npos) << text;
        EXPECT_NE(text.find("state=failed\n"), std::string::npos) << text;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Copies, SelfUpdateTrialTest,
    ::testing::Values(TrialCase{"MarksAndRuns", ": > '.updater;self-healthy'\nsleep 0.3", true},
                      TrialCase{"MarksAndEndsAtOnce", ": > '.updater;self-healthy'", true},
                      TrialCase{"Segfault", "kill -SEGV $$", false},
                      TrialCase{"ExitsWithThree", "exit 3", false},
                      TrialCase{"EndsWellWithoutMark", "exit 0", false},
                      // The trial lasts a second here: a copy still without its mark is stopped.
                      TrialCase{"HangsWithoutMark", "exec sleep 30", false},
                      TrialCase{"IgnoresThePoliteRequest", "trap '' TERM\nwhile :; do sleep 1; done", false}),
    [](const auto& info) { return std::string(info.param.name); });
