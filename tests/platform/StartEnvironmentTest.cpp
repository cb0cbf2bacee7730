// Programs the updater starts get the environment it was started with, whatever it changed
// for itself afterwards.
#include "Platform/StartDetached.h"
#include "Platform/StartEnvironment.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

TEST(StartEnvironmentTest, StartedProgramGetsTheKeptEnvironment)
{
    TempFolder dir;
    const std::string out = dir / "environment";
    setenv("UPDATER_TEST_KEPT", "as started", 1);
    unsetenv("UPDATER_TEST_ADDED");
    KeepStartEnvironment();
    setenv("UPDATER_TEST_KEPT", "changed", 1);
    setenv("UPDATER_TEST_ADDED", "later", 1);
    KeepStartEnvironment(); // the first copy stays

    // "sh" without a folder: looked up on PATH.
    ASSERT_TRUE(StartDetached({"sh", "-c", "env >\"$0.part\" && mv \"$0.part\" \"$0\"", out}));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!std::filesystem::exists(out) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::ifstream file(out);
    std::stringstream text;
    text << '\n' << file.rdbuf();

    EXPECT_NE(text.str().find("\nUPDATER_TEST_KEPT=as started\n"), std::string::npos) << text.str();
    EXPECT_EQ(text.str().find("UPDATER_TEST_ADDED"), std::string::npos) << text.str();
}
