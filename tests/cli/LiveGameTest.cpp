// The live game end to end: channels and beta codes, a candidate release followed by a
// share of the installations, widened and halted with publish --share, as updater-cli
// installs them from the reference endpoint. Each installation keeps its channel, identity
// and followed candidate in its state folder.
#include "Units/engine/manifest/FileRecord.h"
#include "Units/engine/manifest/PackAttributes.h"
#include "Units/engine/manifest/Rollout.h"
#include "Units/engine/manifest/Sha256.h"
#include "Units/engine/run/LiveState.h"

#include "tests/support/EnvironmentOverride.h"
#include "tests/support/ReleaseKey.h"
#include "tests/support/UpdaterCliRun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

namespace fs = std::filesystem;

namespace {

constexpr const char* MainTime = "41D0000000000010";
constexpr const char* CandidateTime = "41D0000000000020";
constexpr const char* LaterTime = "41D0000000000030";

const char* const NotSigned = "Tervala: The update list is not signed by the publisher.";
const char* const WrongCode = "Tervala: The beta code is not right: no test channel opens with it.";

std::string Publish() { return BuiltProgram("Tools/publish/publish"); }

// The value of a release attribute of a list (its first occurrence).
std::string Attribute(const std::string& list, const std::string& name)
{
    const size_t at = list.find(" " + name + "=\"") + name.size() + 3;
    return list.substr(at, list.find('"', at) - at);
}

std::string UnsignedPart(const std::string& list)
{
    return list.substr(0, list.find("<!-- signature"));
}

class LiveGameTest : public ::testing::Test {
public:
    LiveGameTest()
    {
        WriteGame("main");
        WriteGame("candidate");
        WriteTextFile(dir / "install/a.txt", "old\n");
        fs::copy_file(BuiltProgram("updater-cli"), dir / "install/updater-cli");
    }

    // A release's game folder whose a.txt names the release.
    void WriteGame(const std::string& name)
    {
        WriteTextFile(dir / (name + "/a.txt"), name + "\n");
        WriteTextFile(dir / (name + "/game.sh"), "#!/bin/sh\n");
    }

    void MakeKeys()
    {
        for (const char* keys : {"keys", "other-keys"}) {
            const ProcessResult made = RunProgram({Publish(), "--keygen", dir / keys});
            ASSERT_EQ(made.exitCode, 0) << made.errors;
        }
        const ProcessResult trusted = RunProgram(
            {BuiltProgram("Tools/packwright/packwright"), dir / "install/updater-cli", "--trust", dir / "keys/release-key.pub"});
        ASSERT_EQ(trusted.exitCode, 0) << trusted.errors;
        signing = {"--sign", dir / "keys/release-key.pem"};
    }

    void Tool(std::vector<std::string> args)
    {
        args.insert(args.begin(), Publish());
        args.insert(args.end(), signing.begin(), signing.end());
        const ProcessResult published = RunProgram(args);
        ASSERT_EQ(published.exitCode, 0) << published.output << published.errors;
    }

    ProcessResult Update(std::vector<std::string> extra = {})
    {
        std::vector<std::string> args{"--server", server->Url(), "--game", "game.sh", "--retry-for", "1"};
        args.insert(args.end(), extra.begin(), extra.end());
        return RunUpdaterCli(dir / "install", args);
    }

    std::string Status()
    {
        const ProcessResult status = Update({"--status"});
        EXPECT_EQ(status.exitCode, 0) << status.errors;
        return status.output;
    }

    std::string Installed() { return ReadTextFile(dir / "install/a.txt"); }

    // An identity whose bucket for the candidate lies in [low, high) basis points.
    std::string IdentityInBuckets(uint32_t low, uint32_t high)
    {
        const std::optional<Sha256Digest> candidate = Sha256FromText(Attribute(ReadTextFile(dir / "release/files.xml"), "candidate_sha256"));
        EXPECT_TRUE(candidate);
        for (int i = 0;; ++i) {
            const Sha256Digest digest = Sha256Of("identity " + std::to_string(i));
            const std::string identity(reinterpret_cast<const char*>(digest.data()), digest.size());
            const uint32_t bucket = RolloutBucket(identity, *candidate);
            if (bucket >= low && bucket < high)
                return identity;
        }
    }

    void SetIdentity(const std::string& identity)
    {
        const std::string path = LiveStatePath(dir / "install/");
        LiveState live = ReadLiveState(path);
        live.identity = identity;
        WriteLiveState(path, live);
    }

    TempFolder dir;
    const EnvironmentOverride state{"XDG_STATE_HOME", dir / "state"};
    std::vector<std::string> signing;
    std::optional<ReleaseServer> server;
};

enum class Tamper { None, CandidateBytes, CandidateKey };
enum class Shown { Main, Candidate, Old };

struct Case {
    const char* name;
    bool sign;
    const char* share;            // the share the run meets
    uint32_t low, high;           // the installation's bucket lies in [low, high)
    bool followedBefore;          // installed the candidate at 100 % first
    Tamper tamper;
    Shown expect;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class RolloutCases : public LiveGameTest, public ::testing::WithParamInterface<Case> {};

TEST_P(RolloutCases, InstalledRelease)
{
    const Case& c = GetParam();
    if (c.sign)
        MakeKeys();
    Tool({dir / "main", dir / "release", "--timestamp", MainTime});
    Tool({dir / "candidate", dir / "release", "--candidate", c.followedBefore ? "100" : c.share, "--timestamp", CandidateTime});
    SetIdentity(IdentityInBuckets(c.low, c.high));
    server.emplace(dir / "release");
    if (c.followedBefore) {
        ASSERT_EQ(Update().exitCode, 0);
        ASSERT_EQ(Installed(), "candidate\n");
        Tool({"--share", c.share, dir / "release"});
    }
    const std::string candidateList = dir / ("release/rollout/" + std::string(CandidateTime) + "/files.xml");
    if (c.tamper == Tamper::CandidateBytes) {
        // Blank space after the signature: the signature still verifies; the pointer does not.
        WriteTextFile(candidateList, ReadTextFile(candidateList) + "\n");
    } else if (c.tamper == Tamper::CandidateKey) {
        // The candidate signed with another key, and the pointer following it, signed with the
        // studio's: the candidate's own signature is checked too.
        const std::string resigned = SignedWith(dir / "other-keys/release-key.pem", UnsignedPart(ReadTextFile(candidateList)));
        WriteTextFile(candidateList, resigned);
        std::string main = UnsignedPart(ReadTextFile(dir / "release/files.xml"));
        const std::string old = Attribute(main, "candidate_sha256");
        main.replace(main.find(old), old.size(), Sha256Text(Sha256Of(resigned)));
        WriteTextFile(dir / "release/files.xml", SignedWith(dir / "keys/release-key.pem", main));
    }

    const ProcessResult run = Update();
    const char* expected = c.expect == Shown::Main ? "main\n" : c.expect == Shown::Candidate ? "candidate\n" : "old\n";
    EXPECT_EQ(Installed(), expected) << run.output << run.errors;
    EXPECT_EQ(run.exitCode, c.expect == Shown::Old ? 1 : 0) << run.errors;
    if (c.expect == Shown::Old)
        EXPECT_NE(run.errors.find(NotSigned), std::string::npos) << run.errors;
    else
        EXPECT_EQ(run.errors, "");
    const bool follows = c.expect != Shown::Main;
    EXPECT_NE(Status().find(follows ? "following=yes\n" : "following=no\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Table, RolloutCases,
    ::testing::Values(
        Case{"InsideTheShare", false, "5", 0, 500, false, Tamper::None, Shown::Candidate},
        Case{"OutsideTheShare", false, "5", 500, 10000, false, Tamper::None, Shown::Main},
        Case{"SignedWidenedShare", true, "50", 500, 5000, false, Tamper::None, Shown::Candidate},
        Case{"HaltedReachesNoOneElse", true, "0", 0, 1, false, Tamper::None, Shown::Main},
        Case{"HaltedFollowerKeepsIt", true, "0", 500, 10000, true, Tamper::None, Shown::Candidate},
        Case{"UnsignedHaltedFollowerKeepsIt", false, "0", 500, 10000, true, Tamper::None, Shown::Candidate},
        Case{"NarrowedFollowerKeepsIt", true, "1", 5000, 10000, true, Tamper::None, Shown::Candidate},
        Case{"CandidateBytesDifferFromThePointer", true, "100", 0, 10000, false, Tamper::CandidateBytes, Shown::Old},
        Case{"UnsignedCandidateBytesDiffer", false, "100", 0, 10000, false, Tamper::CandidateBytes, Shown::Old},
        Case{"CandidateSignedWithAnotherKey", true, "100", 0, 10000, false, Tamper::CandidateKey, Shown::Old}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A halted candidate is rolled back by publishing the good release again with a later time:
// its followers install it, and the list no longer names a candidate.
TEST_F(LiveGameTest, RollbackIsTheGoodReleaseRepublishedLater)
{
    MakeKeys();
    Tool({dir / "main", dir / "release", "--timestamp", MainTime});
    Tool({dir / "candidate", dir / "release", "--candidate", "100", "--timestamp", CandidateTime});
    server.emplace(dir / "release");
    ASSERT_EQ(Update().exitCode, 0);
    ASSERT_EQ(Installed(), "candidate\n");
    Tool({"--share", "0", dir / "release"});
    Tool({dir / "main", dir / "release", "--timestamp", LaterTime});
    const ProcessResult run = Update();
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(Installed(), "main\n");
    EXPECT_EQ(Status(), "channel=\ncandidate=\nshare=\nfollowing=no\nstaged_bytes=0\n");
}

// A candidate that replaces a halted one reaches the installations on the halted one
// whatever their bucket (they cannot go back to the older release), unless it is halted too.
TEST_F(LiveGameTest, FollowersOfAHaltedCandidateFollowTheOneThatReplacesIt)
{
    MakeKeys();
    WriteGame("fixed");
    Tool({dir / "main", dir / "release", "--timestamp", MainTime});
    Tool({dir / "candidate", dir / "release", "--candidate", "100", "--timestamp", CandidateTime});
    server.emplace(dir / "release");
    ASSERT_EQ(Update().exitCode, 0);
    ASSERT_EQ(Installed(), "candidate\n");
    Tool({"--share", "0", dir / "release"});
    Tool({dir / "fixed", dir / "release", "--candidate", "0", "--timestamp", LaterTime});
    SetIdentity(IdentityInBuckets(9999, 10000));
    EXPECT_EQ(Update().exitCode, 1) << "the fix is halted, and the release older than the candidate";
    EXPECT_EQ(Installed(), "candidate\n");
    Tool({"--share", "0.01", dir / "release"});
    const ProcessResult run = Update();
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(Installed(), "fixed\n");
    EXPECT_NE(Status().find("following=yes\n"), std::string::npos);
}

// A beta code opens a channel of its own; a wrong one says so and changes nothing; leaving
// returns to the default channel's release, older than the beta's, which a trusting updater
// takes in this one case.
TEST_F(LiveGameTest, BetaCodeJoinsAndLeavesItsChannel)
{
    MakeKeys();
    WriteGame("beta");
    Tool({dir / "main", dir / "release", "--timestamp", MainTime});
    const ProcessResult channel = RunProgram({Publish(), "--code-channel", "Tervala", "open sesame"});
    ASSERT_EQ(channel.exitCode, 0);
    const std::string name = channel.output.substr(0, channel.output.size() - 1);
    Tool({dir / "beta", dir / "release", "--channel", name, "--timestamp", LaterTime});
    server.emplace(dir / "release");

    const ProcessResult wrong = Update({"--beta-code", "open sesam"});
    EXPECT_EQ(wrong.exitCode, 0) << wrong.errors;
    EXPECT_EQ(wrong.errors, std::string(WrongCode) + "\n");
    EXPECT_EQ(Installed(), "main\n");
    EXPECT_NE(Status().find("channel=\n"), std::string::npos);

    const ProcessResult right = Update({"--beta-code", "open sesame"});
    EXPECT_EQ(right.exitCode, 0) << right.errors;
    EXPECT_EQ(right.errors, "");
    EXPECT_EQ(Installed(), "beta\n");
    EXPECT_NE(Status().find("channel=" + name + "\n"), std::string::npos);
    // The code itself is kept nowhere.
    EXPECT_EQ(ReadTextFile(LiveStatePath(dir / "install/")).find("sesame"), std::string::npos);

    const ProcessResult left = Update({"--leave-beta"});
    EXPECT_EQ(left.exitCode, 0) << left.errors;
    EXPECT_EQ(left.errors, "");
    EXPECT_EQ(Installed(), "main\n");
    EXPECT_EQ(ReadTextFile(dir / "install/data.dat"), TimestampBytes(dir / "release"));
    // Back on the default channel, its floor holds as before.
    const ProcessResult again = Update();
    EXPECT_EQ(again.exitCode, 0) << again.errors;
    EXPECT_EQ(again.errors, "");
}

// packwright --channel gives the updater its channel, whose release it installs; the
// default channel's floor does not hold there, nor the channel's on the default one.
TEST_F(LiveGameTest, PackwrightChannelAndItsOwnFloor)
{
    MakeKeys();
    WriteGame("beta");
    Tool({dir / "main", dir / "release", "--timestamp", LaterTime});
    Tool({dir / "beta", dir / "release", "--channel", "beta", "--timestamp", MainTime});
    server.emplace(dir / "release");
    ASSERT_EQ(Update().exitCode, 0);
    ASSERT_EQ(Installed(), "main\n");
    const ProcessResult set = RunProgram({BuiltProgram("Tools/packwright/packwright"), dir / "install/updater-cli", "--server",
        server->Url(), "--game", "game.sh", "--channel", "beta"});
    ASSERT_EQ(set.exitCode, 0) << set.errors;
    const ProcessResult run = Update();
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(Installed(), "beta\n");
    EXPECT_NE(Status().find("channel=beta\n"), std::string::npos);
    const ProcessResult shown = RunProgram({BuiltProgram("Tools/packwright/packwright"), dir / "install/updater-cli", "--show"});
    EXPECT_NE(shown.output.find("channel=beta\n"), std::string::npos);
}

} // namespace
