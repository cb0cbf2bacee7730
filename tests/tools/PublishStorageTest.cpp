// publish --to against a real S3-compatible server (moto_server), with awscli as a second
// opinion and a go-between that answers as each case needs.
#include "Units/engine/manifest/PackAttributes.h"
#include "Units/engine/manifest/Sha256.h"

#include "tests/support/ReleaseServer.h"
#include "tests/support/StorageServer.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <csignal>
#include <filesystem>
#include <random>
#include <set>

namespace {

// Bytes that do not compress, so that a file's pack is about its size.
std::string Noise(size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

// A small game: the updater (the self entry) and a few small files, whose bundle goes up in
// parts of 16 KiB. Version 2 changes two of them.
void WriteGame(const std::string& folder, int version)
{
    WriteTextFile(folder + "/updater", "updater " + std::to_string(version));
    WriteTextFile(folder + "/readme.txt", "version " + std::to_string(version));
    WriteTextFile(folder + "/data/maps/one.map", Noise(3000, 1));
    WriteTextFile(folder + "/data/maps/two words.map", Noise(5000, 2));
    WriteTextFile(folder + "/data/big.bin", Noise(36000, 10 + static_cast<unsigned>(version)));
}

constexpr const char* PartSize = "16384";

std::vector<std::string> PublishArgs(const std::string& game, const std::string& out, const std::string& to,
    const std::string& endpoint, std::vector<std::string> more = {})
{
    std::vector<std::string> argv{BuiltProgram("Tools/publish/publish"), game, out, "--self", "updater", "--to", to,
        "--endpoint", endpoint, "--part-size", PartSize};
    argv.insert(argv.end(), more.begin(), more.end());
    return argv;
}

// The objects a list's entries are fetched from (the self entry's too), below the prefix:
// its bundle or its own pack, with the least size it must have.
std::map<std::string, uint64_t> ObjectsOf(const std::string& list)
{
    pugi::xml_document document;
    EXPECT_TRUE(document.load_buffer(list.data(), list.size()));
    std::map<std::string, uint64_t> objects;
    for (pugi::xml_node entry : document.document_element().children()) {
        const uint64_t size = entry.attribute("packsize").as_ullong();
        if (entry.attribute("bundle")) {
            uint64_t& least = objects[std::string("bundles/") + entry.attribute("bundle").value()];
            least = std::max<uint64_t>(least, entry.attribute("bundleoffset").as_ullong() + size);
        } else if (entry.attribute("packtable")) {
            objects[std::string("tables/") + entry.attribute("packtable").value()] = entry.attribute("packtablesize").as_ullong();
        } else if (entry.attribute("pack")) {
            objects[std::string("packs/") + entry.attribute("pack").value()] = size;
        }
    }
    return objects;
}

// What a client reading prefix finds is whole: files.xml is one of the lists given, and
// every pack it names is in the bucket with its size, and so is the self entry's object.
void ExpectWhole(const StorageServer& storage, const std::string& prefix, const std::vector<std::string>& lists,
    const std::string& context)
{
    const std::optional<std::string> live = storage.Get(prefix + "files.xml");
    ASSERT_TRUE(live) << context;
    ASSERT_NE(std::find(lists.begin(), lists.end(), *live), lists.end()) << context << ": files.xml is neither release";
    for (const auto& [key, size] : ObjectsOf(*live)) {
        const std::optional<std::string> object = storage.Get(prefix + key);
        ASSERT_TRUE(object) << context << ": " << key << " is missing";
        if (key.starts_with("packs/") || key.starts_with("tables/"))
            EXPECT_EQ(object->size(), size) << context;
        else // a bundle is named by its bytes
            EXPECT_EQ("bundles/" + Sha256Text(Sha256Of(*object)), key) << context;
        EXPECT_GE(object->size(), size) << context;
    }
    EXPECT_TRUE(storage.Get(prefix + "updater.bz2")) << context;
}

size_t Count(const std::vector<std::string>& lines, const std::string& part)
{
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find(part) != std::string::npos;
    }));
}

// Wrong addresses, options and credentials are refused before anything is compressed or sent.
TEST(PublishStorageArguments, AreRefusedWithAMessage)
{
    TempFolder dir;
    WriteGame(dir / "game", 1);
    EnvironmentOverride key("AWS_ACCESS_KEY_ID", "key");
    EnvironmentOverride secret("AWS_SECRET_ACCESS_KEY", "secret");
    const ClosedPort closed;
    const std::string endpoint = closed.Url();
    const struct {
        std::vector<std::string> options;
        const char* message;
    } cases[] = {
        {{"--to", "http://bucket/game"}, "--to needs an address s3://BUCKET/PREFIX"},
        {{"--to", "s3://Big_Bucket/game"}, "\"Big_Bucket\" is not a bucket name"},
        {{"--to", "s3://bucket/a/../b"}, "has an empty, \".\" or \"..\" name"},
        {{"--to", "s3://bucket/a//b"}, "has an empty"},
        {{"--endpoint", endpoint}, "--endpoint, --part-size, --upload-jobs and --grace need --to"},
        {{"--to", "s3://bucket/game", "--no-packs"}, "--to needs packs"},
        {{"--to", "s3://bucket/game", "--share", "10"}, "--share PERCENT takes OUT_DIR alone"},
        {{"--to", "s3://bucket/game", "--endpoint", "ftp://127.0.0.1/"}, "--endpoint needs an http:// or https:// address"},
        {{"--to", "s3://bucket/game", "--endpoint", endpoint, "--part-size", "100"}, "--part-size needs a whole number"},
        {{"--to", "s3://bucket/game", "--endpoint", endpoint, "--upload-jobs", "0"}, "--upload-jobs needs a whole number"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv{BuiltProgram("Tools/publish/publish"), dir / "game", dir / "release"};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        const ProcessResult refused = RunProgram(argv);
        EXPECT_EQ(refused.exitCode, 1) << c.message;
        EXPECT_NE(refused.errors.find(c.message), std::string::npos) << refused.errors;
        EXPECT_FALSE(std::filesystem::exists(dir / "release/files.xml")) << c.message;
    }
    // Without credentials nothing is compressed; an unreachable service is told as such.
    {
        EnvironmentOverride none("AWS_SECRET_ACCESS_KEY", std::nullopt);
        const ProcessResult refused = RunProgram({BuiltProgram("Tools/publish/publish"), dir / "game", dir / "release",
            "--to", "s3://bucket/game", "--endpoint", endpoint});
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_NE(refused.errors.find("--to needs credentials: set AWS_ACCESS_KEY_ID and AWS_SECRET_ACCESS_KEY"),
            std::string::npos) << refused.errors;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "release/files.xml"));
}

class PublishStorageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const auto missing = StorageServer::Missing())
            GTEST_SKIP() << *missing;
        storage = std::make_unique<StorageServer>();
        WriteGame(dir / "game1", 1);
        WriteGame(dir / "game2", 2);
    }

    // Publishes version into its own folder and the bucket directly; returns files.xml.
    std::string PublishDirect(int version, const std::string& prefix)
    {
        const std::string out = dir / ("out-" + prefix + std::to_string(version));
        const ProcessResult result = RunProgram(PublishArgs(dir / ("game" + std::to_string(version)), out,
            "s3://release/" + prefix, storage->Endpoint()));
        EXPECT_EQ(result.exitCode, 0) << result.output << result.errors;
        return ReadTextFile(out + "/files.xml");
    }

    TempFolder dir;
    std::unique_ptr<StorageServer> storage;
};

TEST_F(PublishStorageTest, UploadsWhatTheBucketLacksAndSwitchesTheListLast)
{
    StorageFaults faults(*storage);
    const std::string out = dir / "out";
    const ProcessResult first = RunProgram(PublishArgs(dir / "game1", out, "s3://release/game/live", faults.Endpoint()));
    ASSERT_EQ(first.exitCode, 0) << first.output << first.errors;
    const std::string list = ReadTextFile(out + "/files.xml");
    EXPECT_EQ(storage->Get("game/live/files.xml"), list);
    ExpectWhole(*storage, "game/live/", {list}, "first publish");
    EXPECT_EQ(storage->Get("game/live/lists/" + Sha256Text(Sha256Of(list)) + ".xml"), list);
    // Nothing but the packs, the self entry's object and the lists: the other bzip2 objects
    // are for the batch endpoint, which no bucket has.
    for (const std::string& key : storage->Keys("game/live/"))
        EXPECT_TRUE(key.starts_with("game/live/packs/") || key.starts_with("game/live/bundles/")
            || key.starts_with("game/live/lists/") || key == "game/live/files.xml" || key == "game/live/updater.bz2")
            << key;

    // The order: the bucket's list read first, every object before the list, files.xml last;
    // the bundle went up in parts.
    const std::vector<std::string> log = faults.Log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "HEAD /release/game/live/files.xml 404");
    EXPECT_NE(log.back().find("PUT /release/game/live/files.xml 200"), std::string::npos) << log.back();
    EXPECT_NE(log[log.size() - 2].find("PUT /release/game/live/lists/"), std::string::npos);
    EXPECT_EQ(Count(log, "?uploads="), 1u);
    EXPECT_EQ(Count(log, "partNumber="), 3u); // about 44 kB in parts of 16 KiB
    EXPECT_EQ(first.output.find(StorageServer::Secret()), std::string::npos);
    EXPECT_EQ(first.errors.find(StorageServer::Secret()), std::string::npos);

    // awscli, as a second opinion, reads what publish stored and how it is to be cached.
    if (OnPath("aws")) {
        const std::string bundle = "game/live/" + ObjectsOf(list).begin()->first;
        const ProcessResult listing = RunProgram({"/usr/bin/env", "aws", "--endpoint-url", storage->Endpoint(), "s3", "ls",
            "--recursive", "s3://release/game/live/"});
        ASSERT_EQ(listing.exitCode, 0) << listing.errors;
        EXPECT_NE(listing.output.find("game/live/files.xml"), std::string::npos);
        for (const auto& [key, size] : ObjectsOf(list)) {
            EXPECT_NE(listing.output.find(key), std::string::npos) << key;
            const ProcessResult copy = RunProgram({"/usr/bin/env", "aws", "--endpoint-url", storage->Endpoint(), "s3",
                "cp", "s3://release/game/live/" + key, dir / "copied"});
            ASSERT_EQ(copy.exitCode, 0) << copy.errors;
            EXPECT_EQ(ReadTextFile(dir / "copied"), ReadTextFile(out + "/" + key));
        }
        const ProcessResult pack = RunProgram({"/usr/bin/env", "aws", "--endpoint-url", storage->Endpoint(), "s3api",
            "head-object", "--bucket", "release", "--key", "game/live/files.xml"});
        EXPECT_NE(pack.output.find("\"CacheControl\": \"public, max-age=60\""), std::string::npos) << pack.output;
        const ProcessResult head = RunProgram({"/usr/bin/env", "aws", "--endpoint-url", storage->Endpoint(), "s3api",
            "head-object", "--bucket", "release", "--key", bundle});
        EXPECT_NE(head.output.find("\"CacheControl\": \"public, max-age=31536000, immutable\""), std::string::npos)
            << head.output;
    }

    // The same release again costs no object: only the new list and files.xml go up.
    faults.SetRules("{}");
    const size_t before = faults.Log().size();
    const ProcessResult again = RunProgram(PublishArgs(dir / "game1", out, "s3://release/game/live", faults.Endpoint()));
    ASSERT_EQ(again.exitCode, 0) << again.output << again.errors;
    EXPECT_NE(again.output.find("uploaded 0 objects (0.0 MB)"), std::string::npos) << again.output;
    const std::vector<std::string> log2 = faults.Log();
    const std::vector<std::string> writes(log2.begin() + static_cast<std::ptrdiff_t>(before), log2.end());
    EXPECT_EQ(Count(writes, "PUT "), 2u);
    EXPECT_EQ(Count(writes, "PUT /release/game/live/packs/"), 0u);

    // A new version sends its changed packs only, and switches with If-Match.
    const ProcessResult second = RunProgram(PublishArgs(dir / "game2", out, "s3://release/game/live", faults.Endpoint()));
    ASSERT_EQ(second.exitCode, 0) << second.output << second.errors;
    const std::string list2 = ReadTextFile(out + "/files.xml");
    ExpectWhole(*storage, "game/live/", {list2}, "second version");
    // The changed files' bundle, the updater's pack and its bzip2 object.
    EXPECT_NE(second.output.find("uploaded 3 objects"), std::string::npos) << second.output;
}

// A channel's release goes below the prefix as below OUT_DIR; a candidate (and a next
// release) goes below the prefix first, files.xml pointing to it last; a new share replaces
// files.xml alone. Each time the bucket holds what OUT_DIR holds, whole; a list replaced
// meanwhile stops the switch.
TEST_F(PublishStorageTest, ChannelsCandidatesAndSharesGoBelowThePrefixAndSwitchLast)
{
    const std::string out = dir / "out";
    const std::string to = "s3://release/live";
    const ProcessResult beta = RunProgram(PublishArgs(dir / "game2", out, to, storage->Endpoint(), {"--channel", "beta"}));
    ASSERT_EQ(beta.exitCode, 0) << beta.output << beta.errors;
    ExpectWhole(*storage, "live/channels/beta/", {ReadTextFile(out + "/channels/beta/files.xml")}, "channel");
    EXPECT_FALSE(storage->Get("live/files.xml"));

    ASSERT_EQ(RunProgram(PublishArgs(dir / "game1", out, to, storage->Endpoint(), {"--timestamp", "41D0000000000001"})).exitCode, 0);
    const ProcessResult candidate = RunProgram(PublishArgs(dir / "game2", out, to, storage->Endpoint(),
        {"--timestamp", "41D0000000000002", "--candidate", "10"}));
    ASSERT_EQ(candidate.exitCode, 0) << candidate.output << candidate.errors;
    const std::string main = ReadTextFile(out + "/files.xml");
    EXPECT_NE(main.find("candidate=\"rollout/41D0000000000002/files.xml\""), std::string::npos) << main;
    EXPECT_EQ(storage->Get("live/files.xml"), main);
    ExpectWhole(*storage, "live/rollout/41D0000000000002/", {ReadTextFile(out + "/rollout/41D0000000000002/files.xml")},
        "candidate");
    ExpectWhole(*storage, "live/", {main}, "candidate's main list");

    const std::vector<std::string> share{BuiltProgram("Tools/publish/publish"), "--share", "50", out, "--to", to};
    StorageFaults faults(*storage);
    std::vector<std::string> raced = share;
    raced.insert(raced.end(), {"--endpoint", faults.Endpoint()});
    faults.SetRules(R"({"rules": [{"method": "PUT", "path": "files\\.xml$", "status": 412}]})");
    const ProcessResult lost = RunProgram(raced);
    EXPECT_EQ(lost.exitCode, 1) << lost.output;
    EXPECT_NE(lost.errors.find("was replaced by another publish since this one began"), std::string::npos) << lost.errors;
    EXPECT_EQ(storage->Get("live/files.xml"), main);
    faults.SetRules("");
    raced.back() = storage->Endpoint();
    const ProcessResult shared = RunProgram(raced);
    ASSERT_EQ(shared.exitCode, 0) << shared.output << shared.errors;
    const std::string halfway = ReadTextFile(out + "/files.xml");
    EXPECT_NE(halfway.find("share=\"5000\""), std::string::npos) << halfway;
    EXPECT_EQ(storage->Get("live/files.xml"), halfway);
}

// What the storage answers, and what publish then leaves in the bucket.
struct Answer {
    const char* name;
    const char* rules;
    bool succeeds;
    const char* message; // in the output of a failed publish
};

const Answer Answers[] = {
    // Another publisher stored the same pack a moment earlier: it is there, so publish goes on.
    {"ObjectStoredByAnother", R"({"rules": [{"method": "PUT", "path": "/packs/", "status": 412, "forward": true, "times": 1}]})",
        true, ""},
    {"PartsStoredByAnother", R"({"rules": [{"method": "POST", "query": "uploadId=", "status": 412, "forward": true}]})",
        true, ""},
    // A 412 for an object that is not there is no such case: publish stops.
    {"ObjectRefused412", R"({"rules": [{"method": "PUT", "path": "/packs/", "status": 412, "times": 1}]})", false,
        ": 412"},
    {"ListReplacedMeanwhile", R"({"rules": [{"method": "PUT", "path": "files\\.xml$", "status": 412}]})", false,
        "was replaced by another publish since this one began"},
    {"Forbidden", R"({"rules": [{"method": "PUT", "path": "/packs/", "status": 403}]})", false, "403 (Forbidden)"},
    {"ServerErrorThenSuccess", R"({"rules": [{"method": "PUT", "path": "/packs/", "status": 500, "times": 1},
        {"method": "PUT", "query": "partNumber=2", "status": 500, "times": 1},
        {"method": "PUT", "path": "files\\.xml$", "status": 503, "times": 1}]})", true, ""},
    {"PartFails", R"({"rules": [{"method": "PUT", "query": "partNumber=2", "status": 400}]})", false,
        "part 2"},
};

TEST_F(PublishStorageTest, EachStorageAnswerLeavesOneWholeRelease)
{
    StorageFaults faults(*storage);
    for (const Answer& answer : Answers) {
        const std::string prefix = std::string("answers/") + answer.name + "/";
        const std::string old = PublishDirect(1, prefix);
        faults.SetRules(answer.rules);
        const std::string out = dir / ("out-" + prefix + "1"); // the studio's folder, as the old release left it
        const ProcessResult result = RunProgram(PublishArgs(dir / "game2", out, "s3://release/" + prefix, faults.Endpoint()));
        const std::string fresh = ReadTextFile(out + "/files.xml");
        if (answer.succeeds) {
            EXPECT_EQ(result.exitCode, 0) << answer.name << ": " << result.output << result.errors;
            ExpectWhole(*storage, prefix, {fresh}, answer.name);
        } else {
            EXPECT_NE(result.exitCode, 0) << answer.name;
            EXPECT_NE(result.errors.find(answer.message), std::string::npos) << answer.name << ": " << result.errors;
            ExpectWhole(*storage, prefix, {old}, answer.name);
        }
        EXPECT_EQ(result.errors.find(StorageServer::Secret()), std::string::npos) << answer.name;
        EXPECT_EQ(storage->OpenUploads(), 0u) << answer.name << ": a multipart upload was left open";
    }
    // A refusal is not retried (each object refused once, the others stopped); a 5xx is.
    const std::vector<std::string> log = faults.Log();
    const std::set<std::string> refused(log.begin(), log.end());
    EXPECT_GE(Count(log, " 403"), 1u);
    EXPECT_EQ(Count(log, " 403"), Count({refused.begin(), refused.end()}, " 403"));
    EXPECT_EQ(Count(log, " 500"), 2u);
}

TEST_F(PublishStorageTest, KilledBetweenAnyTwoWritesLeavesTheOldReleaseOrTheNew)
{
    StorageFaults faults(*storage);
    bool completed = false;
    for (int writes = 0; !completed && writes < 40; ++writes) {
        const std::string prefix = "killed/" + std::to_string(writes) + "/";
        const std::string context = "killed after " + std::to_string(writes) + " writes";
        const std::string old = PublishDirect(1, prefix);
        faults.SetRules(R"({"hold_writes_after": )" + std::to_string(writes) + "}");
        const std::string out = dir / ("out-" + prefix + "1");
        const size_t mark = faults.Log().size();
        BackgroundProgram publish(PublishArgs(dir / "game2", out, "s3://release/" + prefix, faults.Endpoint()));
        // Either every write it was let through is answered and the next one is held, or it
        // has finished.
        ASSERT_TRUE(WaitUntil(30000, [&] {
            const std::vector<std::string> all = faults.Log();
            const std::vector<std::string> log(all.begin() + static_cast<std::ptrdiff_t>(mark), all.end());
            const size_t answered = Count(log, "PUT /") + Count(log, "POST /") + Count(log, "DELETE /")
                - Count(log, "held ");
            return (Count(log, "held ") > 0 && answered >= static_cast<size_t>(writes))
                || publish.WaitForExit(0).has_value();
        })) << context;
        const std::optional<int> exited = publish.WaitForExit(0);
        if (exited) {
            EXPECT_EQ(*exited, 0) << context << publish.Output() << "\n" << ::testing::PrintToString(faults.Log());
            completed = true;
        } else {
            kill(publish.Pid(), SIGKILL);
            publish.WaitForExit(10000);
        }
        const std::string fresh = ReadTextFile(out + "/files.xml");
        ExpectWhole(*storage, prefix, {old, fresh}, context);
        if (completed)
            EXPECT_EQ(storage->Get(prefix + "files.xml"), fresh) << context;
        else
            EXPECT_EQ(storage->Get(prefix + "files.xml"), old) << context << ": switched before its last write";
        faults.SetRules("");
    }
    EXPECT_TRUE(completed);
}

TEST_F(PublishStorageTest, OfTwoPublishersRacingExactlyOneSwitches)
{
    StorageFaults faults(*storage);
    PublishDirect(1, "race/");
    WriteGame(dir / "game3", 3);
    // Both have read files.xml's ETag and uploaded their packs when their first writes under
    // fixed names meet: the new updater's object, which older updaters fetch first.
    faults.SetRules(R"({"serialise": "(files\\.xml|updater\\.bz2)$"})");
    BackgroundProgram a(PublishArgs(dir / "game2", dir / "out-a", "s3://release/race/", faults.Endpoint()));
    BackgroundProgram b(PublishArgs(dir / "game3", dir / "out-b", "s3://release/race/", faults.Endpoint()));
    const std::optional<int> aExit = a.WaitForExit(60000);
    const std::optional<int> bExit = b.WaitForExit(60000);
    ASSERT_TRUE(aExit && bExit);
    ASSERT_NE(*aExit == 0, *bExit == 0) << a.Output() << b.Output();
    const BackgroundProgram& loser = *aExit == 0 ? b : a;
    EXPECT_NE(loser.Output().find("was replaced by another publish since this one began"), std::string::npos)
        << loser.Output();
    const std::string winnerOut = dir / (*aExit == 0 ? "out-a" : "out-b");
    const std::string winner = ReadTextFile(winnerOut + "/files.xml");
    EXPECT_EQ(storage->Get("race/files.xml"), winner);
    // The self entry's object, under its fixed name, is the winner's too.
    EXPECT_EQ(storage->Get("race/updater.bz2"), ReadTextFile(winnerOut + "/updater.bz2"));
    ExpectWhole(*storage, "race/", {winner}, "race");
}

} // namespace

namespace {

TEST_F(PublishStorageTest, PruneRemovesWhatNoKeptListNamesOnceOlderThanTheGrace)
{
    const std::string out = dir / "out";
    const auto publish = [&](int version, std::vector<std::string> more = {}) {
        const ProcessResult result = RunProgram(PublishArgs(dir / ("game" + std::to_string(version)), out,
            "s3://release/prune/", storage->Endpoint(), std::move(more)));
        EXPECT_EQ(result.exitCode, 0) << result.output << result.errors;
        return result;
    };
    publish(1);
    const std::map<std::string, uint64_t> first = ObjectsOf(ReadTextFile(out + "/files.xml"));
    publish(2);
    const std::string list2 = ReadTextFile(out + "/files.xml");
    // Within the grace period nothing goes.
    const size_t before = storage->Keys("prune/").size();
    publish(2, {"--prune", "1"});
    EXPECT_EQ(storage->Keys("prune/").size(), before + 1); // the new list
    // Without it, what only the first release named goes, and every list but the live one.
    const ProcessResult pruned = publish(2, {"--prune", "1", "--grace", "0"});
    EXPECT_NE(pruned.output.find("pruned "), std::string::npos) << pruned.output;
    const std::string live = ReadTextFile(out + "/files.xml");
    ExpectWhole(*storage, "prune/", {live}, "pruned");
    const std::map<std::string, uint64_t> kept = ObjectsOf(live);
    for (const auto& [key, size] : first)
        EXPECT_EQ(storage->Get("prune/" + key).has_value(), kept.contains(key)) << key;
    std::vector<std::string> lists;
    for (const std::string& key : storage->Keys("prune/lists/"))
        lists.push_back(key);
    EXPECT_EQ(lists, std::vector<std::string>{"prune/lists/" + Sha256Text(Sha256Of(live)) + ".xml"});
    EXPECT_NE(list2, live);
}

} // namespace
