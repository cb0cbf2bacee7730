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

TEST(SelfUpdateScriptTest, StepsWithTheRenameWhenTheNewFileWasWrittenAside)
{
    EXPECT_EQ(SelfUpdateScript(4242, "/opt/it's/", "updater", "updater", true),
              "#!/bin/sh\n"
              "cd -- '/opt/it'\\''s/' || exit 1\n"
              "locale_set=${LC_ALL+x}; locale=${LC_ALL-}\n"
              "LC_ALL=C.UTF-8; export LC_ALL\n"
              "kill 4242 2>/dev/null\n"
              "tries=0\n"
              "while kill -0 4242 2>/dev/null && [ $tries -lt 100 ]; do sleep 0.1; tries=$((tries + 1)); done\n"
              "rm -f -- 'updater'\n"
              "mv -f -- 'updater.new' 'updater'\n"
              "if [ -n \"$locale_set\" ]; then LC_ALL=$locale; else unset LC_ALL; fi\n"
              "'./updater' </dev/null &\n"
              "rm -f -- 'update.bat'\n");
}

// The script waits for the old process to end (polling, not a fixed pause) and hands the
// new updater the locale it was started with.
TEST(SelfUpdateScriptTest, WaitsOnlyUntilTheOldProcessHasEnded)
{
    const TempDir folder;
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
        std::ofstream(dir / "updater.new")
            << "#!/bin/sh\n{ [ -f ended ] && echo \"${LC_ALL-unset}\" || echo early; } > started.part && mv started.part started\n";
        fs::permissions(dir / "updater.new", fs::perms::owner_all);
        std::ofstream(dir / "update.bat") << SelfUpdateScript(old, dir.string(), "updater", "updater", true);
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
    EXPECT_FALSE(fs::exists(previous / "started")) << "nothing happens where it was started";
}

TEST(SelfUpdateScriptTest, OtherNameStartsTheNewFileWithoutRename)
{
    const std::string script = SelfUpdateScript(7, "/opt/game/", "updater", "bin\\updater2", false);
    EXPECT_EQ(script.find("mv "), std::string::npos);
    EXPECT_NE(script.find("rm -f -- 'updater'\n"), std::string::npos);
    EXPECT_NE(script.find("'./bin/updater2' </dev/null &\n"), std::string::npos);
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
