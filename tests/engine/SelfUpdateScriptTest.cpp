#include "Units/engine/SelfUpdateScript.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

TEST(SelfUpdateScriptTest, EightStepsWithTheRenameWhenTheNewFileWasWrittenAside)
{
    EXPECT_EQ(SelfUpdateScript(4242, "updater", "updater", true),
              "#!/bin/sh\n"
              "LC_ALL=C.UTF-8; export LC_ALL\n"
              "kill 4242 2>/dev/null\n"
              "sleep 2\n"
              "rm -f -- 'updater'\n"
              "mv -f -- 'updater.new' 'updater'\n"
              "'./updater' </dev/null &\n"
              "rm -f -- 'update.bat'\n");
}

TEST(SelfUpdateScriptTest, OtherNameStartsTheNewFileWithoutRename)
{
    const std::string script = SelfUpdateScript(7, "updater", "bin\\updater2", false);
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
