// Metered connections: what NetworkManager's Metered property says (a fake NetworkManager,
// python3-dbusmock's template, on a private bus standing in for the system bus), and what a
// run with files to download does then: as the window's runs (ask, or download) and as
// updater-cli with updater.ini's metered=ask, with and without --allow-metered.
#include "Platform/MeteredConnection.h"

#include "Units/engine/run/DownloaderThread.h"
#include "Units/engine/texts/EveryPlayerMessages.h"

#include "tests/support/EnvironmentOverride.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/RecordingViews.h"
#include "tests/support/ReleaseServer.h"
#include "tests/support/UpdaterCliRun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

namespace {

// Gives each test its own bus and points the system bus variable at it, so the query under test
// never sees the machine's real network state. Members are destroyed in reverse order, so the
// override goes before the bus whose address it holds.
class MeteredTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!DbusmockInstalled())
            GTEST_SKIP() << "python3-dbusmock is not installed";
        bus = std::make_unique<PrivateBus>();
        systemBus = std::make_unique<EnvironmentOverride>("DBUS_SYSTEM_BUS_ADDRESS", bus->Address());
    }

    std::unique_ptr<PrivateBus> bus;
    std::unique_ptr<EnvironmentOverride> systemBus;
};

TEST_F(MeteredTest, WhatNetworkManagerSays)
{
    // Asked before the fake service exists: an absent service is an answer of Unknown, not an
    // error.
    EXPECT_EQ(QueryMeteredConnection(), MeteredState::Unknown) << "no NetworkManager on the bus";
    FakeNetworkManager manager(*bus);
    EXPECT_EQ(QueryMeteredConnection(), MeteredState::Unknown) << "a NetworkManager without the property";
    // 3 and 4 are NetworkManager's guesses and count like a plain yes or no. A value outside its
    // range, here 9, reads as Unknown.
    const struct {
        uint32_t metered;
        MeteredState state;
    } cases[] = {
        {0, MeteredState::Unknown}, {1, MeteredState::Yes}, {2, MeteredState::No},
        {3, MeteredState::Yes},     {4, MeteredState::No},  {9, MeteredState::Unknown},
    };
    for (const auto& c : cases) {
        manager.SetMetered(c.metered);
        EXPECT_EQ(QueryMeteredConnection(), c.state) << c.metered;
    }
}

// Adds a published release and a server for it, with an install folder that starts empty for each
// case.
class MeteredRunTest : public MeteredTest {
protected:
    void SetUp() override
    {
        MeteredTest::SetUp();
        // A skip in the base class returns only from the base's SetUp. Without this check the next
        // line would dereference a bus that was not created.
        if (IsSkipped())
            return;
        manager = std::make_unique<FakeNetworkManager>(*bus);
        WriteTextFile(dir / "game/game", "#!/bin/sh\n");
        // These 3000 bytes and the 10 of the script are what the question later rounds to 3 kB.
        WriteTextFile(dir / "game/data/level.dat", Noise(3000, 1));
        PublishRelease(dir / "game", dir / "release");
        server = std::make_unique<ReleaseServer>(dir / "release");
    }

    bool Installed() const { return std::filesystem::exists(dir / "install/data/level.dat"); }

    // Removes what the previous case installed, which would otherwise pass for this case's
    // download. The folder is created again because the runs work inside it.
    void Reset()
    {
        std::filesystem::remove_all(dir / "install");
        std::filesystem::create_directories(dir / "install");
    }

    // Declared first and so destroyed last: the server goes before the folder it serves from.
    TempFolder dir;
    std::unique_ptr<FakeNetworkManager> manager;
    std::unique_ptr<ReleaseServer> server;
};

struct RunCase {
    const char* name;
    uint32_t metered; // NMMetered
    MeteredPolicy policy;
    // 0 is Download and 1 is Not now, in the order of the buttons. Without a value the case
    // expects that no question is asked.
    std::optional<size_t> answer; // the button pressed, when the run asks
    RunOutcome outcome;
};

// Only Ask on a metered connection opens the question. Wait postpones without asking, and Download
// goes ahead without asking.
TEST_F(MeteredRunTest, WhatTheWindowsRunsDo)
{
    const RunCase cases[] = {
        {"start-up run, metered, Download", 1, MeteredPolicy::Ask, 0, RunOutcome::MayStart},
        {"start-up run, metered, Not now", 1, MeteredPolicy::Ask, 1, RunOutcome::Postponed},
        {"start-up run, guess-yes, Not now", 3, MeteredPolicy::Ask, 1, RunOutcome::Postponed},
        {"start-up run, not metered", 2, MeteredPolicy::Ask, std::nullopt, RunOutcome::MayStart},
        {"start-up run, guess-no", 4, MeteredPolicy::Ask, std::nullopt, RunOutcome::MayStart},
        {"start-up run, unknown", 0, MeteredPolicy::Ask, std::nullopt, RunOutcome::MayStart},
        {"metered=ask not written, metered", 1, MeteredPolicy::Download, std::nullopt, RunOutcome::MayStart},
        {"waiting run, metered", 1, MeteredPolicy::Wait, std::nullopt, RunOutcome::Postponed},
    };
    for (const RunCase& c : cases) {
        Reset();
        manager->SetMetered(c.metered);
        const WorkingDirectory cwd(dir / "install");
        RecordingPresenter presenter;
        if (c.answer)
            presenter.Answer({*c.answer});
        RecordingWindow window;
        DownloadSettings settings = window.Settings(server->Url(), GamePathFromExecutable(dir / "install", "game"));
        settings.metered = c.policy;
        // Only a Yes counts as metered, so an Unknown connection downloads without a question.
        settings.meteredConnection = [] { return QueryMeteredConnection() == MeteredState::Yes; };
        int64_t storedTime = 0;
        const FinishedRun run = RunUpdate(settings, storedTime);

        EXPECT_EQ(run.outcome, c.outcome) << c.name;
        EXPECT_EQ(Installed(), c.outcome == RunOutcome::MayStart) << c.name;
        // START is disabled once and enabled again at the end, also when the run was postponed and
        // nothing was installed.
        EXPECT_EQ(window.startButton.states, (std::vector<bool>{false, true})) << c.name << ": START ends enabled";
        const std::vector<RecordedQuestion> questions = presenter.Questions();
        // Has to stop the test on a mismatch, as the first question is indexed right after it.
        ASSERT_EQ(questions.size(), c.answer ? 1u : 0u) << c.name;
        if (c.answer) {
            EXPECT_EQ(questions[0].text, "Update available: 3 kB. You are on a metered connection.") << c.name;
            EXPECT_EQ(questions[0].buttons, (std::vector<std::string>{"Download", "Not now"})) << c.name;
        }
        if (c.outcome == RunOutcome::Postponed) {
            EXPECT_EQ(window.statusLabel.Tag(), MsgMeteredWaits) << c.name;
            // The stored time stays untouched when postponed, so a later run still finds the
            // release newer.
            EXPECT_EQ(storedTime, 0) << c.name;
        }
    }
}

// Exit code 4 means the update waits and 0 that it was installed. The flag overrides metered=ask,
// and without that setting a metered connection does not hold the update back.
TEST_F(MeteredRunTest, UpdaterCliDownloadsNothingOnAMeteredConnectionUnlessAllowed)
{
    const struct {
        const char* name;
        uint32_t metered;
        const char* ini;
        bool allow;
        int exitCode;
    } cases[] = {
        {"metered=ask, metered", 1, "metered=ask\n", false, 4},
        {"metered=ask, guess-yes", 3, "metered=ask\n", false, 4},
        {"metered=ask, metered, --allow-metered", 1, "metered=ask\n", true, 0},
        {"metered=ask, not metered", 2, "metered=ask\n", false, 0},
        {"not written, metered", 1, "", false, 0},
    };
    for (const auto& c : cases) {
        Reset();
        manager->SetMetered(c.metered);
        // Written after Reset, which deletes the whole folder. An empty ini text leaves the
        // section without the key.
        WriteTextFile(dir / "install/updater.ini", std::string("[updater]\n") + c.ini);
        std::vector<std::string> args{"--server", server->Url(), "--game", "game"};
        if (c.allow)
            args.push_back("--allow-metered");
        const ProcessResult run = RunUpdaterCli(dir / "install", args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.name << "\n" << run.output << run.errors;
        EXPECT_EQ(Installed(), c.exitCode == 0) << c.name;
        // The message and exit code 4 must come together: neither may appear without the other.
        EXPECT_EQ(run.output.find("The update waits: you are on a metered connection.") != std::string::npos, c.exitCode == 4)
            << c.name << "\n" << run.output;
    }
}

} // namespace
