// Which installations follow a candidate, and what the live game's pointers and state say.
#include "Units/engine/manifest/ReleaseChannel.h"
#include "Units/engine/manifest/ReleasePointers.h"
#include "Units/engine/manifest/Rollout.h"
#include "Units/engine/manifest/Sha256.h"
#include "Units/engine/run/LiveState.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace {

// 100 000 installations with identities as random as drawn ones, but the same in every run.
std::vector<std::string> Identities()
{
    // The digest's raw bytes serve as the identity. They may include zero bytes, so the string is
    // built from pointer and size, not as a C string.
    std::vector<std::string> identities;
    for (int i = 0; i < 100000; ++i) {
        const Sha256Digest digest = Sha256Of("installation " + std::to_string(i));
        identities.emplace_back(reinterpret_cast<const char*>(digest.data()), digest.size());
    }
    return identities;
}

// Shares count hundredths of a percent: 500 is 5 %, and 10000 would be everyone. The identities
// are fixed, so a failure here comes from a change in the hashing or the bucket arithmetic and not
// from chance.
TEST(RolloutTest, SharesOfOneHundredThousandInstallationsAndWideningKeepsEveryFollower)
{
    const std::vector<std::string> identities = Identities();
    const Sha256Digest candidate = Sha256Of("rollout/41D9000000000000/files.xml");
    std::vector<uint32_t> buckets;
    for (const std::string& identity : identities)
        buckets.push_back(RolloutBucket(identity, candidate));
    // The flags keep the order of the identities, so the same index means the same installation at
    // every share. The comparison of 5 % with 50 % below relies on that.
    const auto followers = [&](uint32_t share) {
        std::vector<bool> follows;
        for (const uint32_t bucket : buckets)
            follows.push_back(FollowsShare(bucket, share));
        return follows;
    };
    for (const uint32_t share : {100u, 500u, 5000u}) {
        const std::vector<bool> follows = followers(share);
        const double percent = 100.0 * static_cast<double>(std::count(follows.begin(), follows.end(), true)) / 100000.0;
        std::printf("rollout: share %s %% -> %.3f %% of 100000 installations follow (off by %.3f points)\n",
            SharePercentText(share).c_str(), percent, percent - share / 100.0);
        // The tolerance is in percentage points. For share 500, between 4.5 % and 5.5 % of the
        // installations may follow, which is 4500 to 5500 of them.
        EXPECT_NEAR(percent, share / 100.0, 0.5);
    }
    const std::vector<bool> five = followers(500);
    const std::vector<bool> fifty = followers(5000);
    // A bucket depends on identity and candidate but not on the share, so raising the share may
    // only add followers. Anyone counted in left would have been given the candidate and then lost
    // it.
    size_t kept = 0, left = 0;
    for (size_t i = 0; i < five.size(); ++i)
        if (five[i])
            (fifty[i] ? kept : left) += 1;
    std::printf("rollout: widening 5 %% -> 50 %% keeps %zu of the first %zu followers\n", kept, kept + left);
    EXPECT_EQ(left, 0u);

    // Another candidate draws other installations first.
    const Sha256Digest other = Sha256Of("rollout/41DA000000000000/files.xml");
    size_t both = 0;
    for (size_t i = 0; i < identities.size(); ++i)
        both += five[i] && FollowsShare(RolloutBucket(identities[i], other), 500) ? 1 : 0;
    // Independent draws of 5 % share about 5 % of 5 %, or 250 of the 100000. If the candidate did
    // not enter into the bucket, both draws would pick the same 5000 or so, far over this bound.
    EXPECT_LT(both, 1000u);
}

TEST(RolloutTest, SharesReadAsPercentagesWithTwoDecimals)
{
    const struct {
        const char* text;
        // An empty optional marks a text that must be refused: above 100, more than two decimals,
        // no digit on one side of the point, a sign or a percent sign.
        std::optional<uint32_t> share;
    } cases[] = {{"0", 0}, {"5", 500}, {"2.5", 250}, {"0.25", 25}, {"0.05", 5}, {"100", 10000}, {"100.5", std::nullopt},
        {"101", std::nullopt}, {"5.", std::nullopt}, {".5", std::nullopt}, {"0.125", std::nullopt}, {"-1", std::nullopt},
        {"5%", std::nullopt}, {"", std::nullopt}};
    for (const auto& c : cases) {
        EXPECT_EQ(ParseSharePercent(c.text), c.share) << c.text;
        if (c.share) {
            // Compares values, not spellings: the printed form may differ from the text in the
            // table as long as it reads back as the same share.
            EXPECT_EQ(ParseSharePercent(SharePercentText(*c.share)), c.share) << c.text;
        }
    }
}

// A candidate counts only with its path, digest and share all present and valid. A share of 10001
// is already over 100 %, and a path that climbs, starts at the root, names another host, has an
// empty folder or ends in another file name is refused.
TEST(RolloutTest, PointersAreAllOrNothingAndStayInTheChannelsFolder)
{
    const std::string sha = std::string(64, 'a');
    const struct {
        const char* attributes;
        bool candidate;
    } cases[] = {
        {"candidate='rollout/41D9/files.xml' candidate_sha256='SHA' share='500'", true},
        {"candidate='rollout/41D9/files.xml' candidate_sha256='SHA'", false},
        {"candidate='rollout/41D9/files.xml' share='500'", false},
        {"candidate='rollout/41D9/files.xml' candidate_sha256='SHA' share='10001'", false},
        {"candidate='../rollout/files.xml' candidate_sha256='SHA' share='500'", false},
        {"candidate='/rollout/files.xml' candidate_sha256='SHA' share='500'", false},
        {"candidate='https://elsewhere.example/files.xml' candidate_sha256='SHA' share='500'", false},
        {"candidate='rollout/41D9/other.xml' candidate_sha256='SHA' share='500'", false},
        {"candidate='rollout//files.xml' candidate_sha256='SHA' share='500'", false},
    };
    for (const auto& c : cases) {
        std::string text = std::string("<files><release timestamp='1' ") + c.attributes + "/></files>";
        // The search is case-sensitive, so it finds the placeholder and not the attribute name
        // candidate_sha256. The row without a digest stays as it is.
        if (const size_t at = text.find("SHA"); at != std::string::npos)
            text.replace(at, 3, sha);
        pugi::xml_document document;
        // Stops the test if the text is not well-formed, so that a missing candidate below can
        // only be ReadCandidate's refusal.
        ASSERT_TRUE(document.load_string(text.c_str()));
        const std::optional<CandidatePointer> candidate = ReadCandidate(document.document_element().first_child());
        EXPECT_EQ(candidate.has_value(), c.candidate) << c.attributes;
        if (candidate) {
            EXPECT_EQ(candidate->Folder(), "rollout/41D9/");
        }
    }
}

TEST(RolloutTest, CodeChannelsDependOnProductAndCodeAndCannotBeNamedOtherwise)
{
    const std::string channel = CodeChannel("Tervala", "s3cret");
    EXPECT_TRUE(IsCodeChannel(channel)) << channel;
    EXPECT_TRUE(ChannelNameFault(channel).empty());
    EXPECT_EQ(CodeChannel("Tervala", "s3cret"), channel);
    EXPECT_NE(CodeChannel("Tervala", "s3cres"), channel);
    EXPECT_NE(CodeChannel("Other game", "s3cret"), channel);
    EXPECT_EQ(CodeChannel("Tervala", ""), "");
    EXPECT_EQ(ChannelFolder(""), "");
    EXPECT_EQ(ChannelFolder("beta"), "channels/beta/");
    // The name becomes a folder in ChannelFolder's path, so capitals, a leading dash, slashes,
    // double dots and a trailing line break are all faults.
    for (const char* bad : {"", "Beta", "-beta", "be/ta", "be..ta", "beta\n"})
        EXPECT_FALSE(ChannelNameFault(bad).empty()) << bad;
}

TEST(RolloutTest, LiveStateKeepsWhatItSaysRightAndDropsTheRest)
{
    LiveState state;
    state.identity = std::string(IdentitySize, '\x5a');
    EnterBetaCode(state, "Tervala", "s3cret");
    state.installedChannel = "beta";
    state.candidates[""] = Sha256Of("a");
    state.candidates["beta"] = Sha256Of("b");
    EXPECT_EQ(ParseLiveState(LiveStateText(state)), state);
    EXPECT_TRUE(state.codePending);

    // Each line is wrong in its own way: an identity too short, a plain name where a code's
    // channel belongs, a path as channel, a digest that is not hex, a good digest under a bad
    // channel name, and an unknown key. None may leave a trace or make the parse fail.
    const LiveState damaged = ParseLiveState("identity=12\ncode_channel=beta\ncode_pending=1\ninstalled_channel=../x\n"
                                             "candidate=zz\ncandidate@Bad=" + std::string(64, 'a') + "\nlater_key=1\n");
    EXPECT_EQ(damaged, LiveState());
    // Leaving with an empty code.
    EnterBetaCode(state, "Tervala", "");
    EXPECT_EQ(state.codeChannel, "");
    // The flag was checked as set above, so this shows that it is cleared.
    EXPECT_FALSE(state.codePending);
}

} // namespace
