// Signed releases end to end: publish --keygen/--sign/--expires, packwright --trust and
// updater-cli against the reference endpoint. An updater that trusts a key acts only on a
// list its publisher signed; every refusal leaves the installation exactly as it was.

#include "tests/support/EnvironmentOverride.h"
#include "tests/support/ReleaseKey.h"
#include "tests/support/UpdaterCliRun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace fs = std::filesystem;

namespace {

constexpr const char* OldTime = "41D0000000000000";
constexpr const char* ReleaseTime = "41D0000000000010";
constexpr const char* NewerTime = "41D0000000000020";

const char* const NotSigned = "Tervala: The update list is not signed by the publisher.";
const char* const Older = "Tervala: The update list is older than the installed release.";
const char* const Expired = "Tervala: The update list has expired.";

std::string Bytes(const char* hex)
{
    const uint64_t value = std::stoull(hex, nullptr, 16);
    std::string bytes;
    for (int i = 0; i < 8; ++i)
        bytes += static_cast<char>(value >> (8 * i) & 0xFF);
    return bytes;
}

// Every file under folder with its content.
std::map<std::string, std::string> Snapshot(const std::string& folder)
{
    std::map<std::string, std::string> files;
    for (const std::string& path : FilesUnder(folder))
        files[path] = ReadTextFile(folder + "/" + path);
    return files;
}

size_t Count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

std::string SignatureLine(const std::string& list)
{
    return list.substr(list.rfind("<!-- signature"));
}

std::string WithoutSignature(const std::string& list)
{
    return list.substr(0, list.rfind("<!-- signature"));
}

// The cases of the table prepare their release through these members.
class SignedReleaseTest : public ::testing::Test {
public:
    SignedReleaseTest()
    {
        WriteTextFile(dir / "game/game.sh", "#!/bin/sh\necho playing\n");
        WriteTextFile(dir / "game/a.txt", "new a\n");
        WriteTextFile(dir / "game/data/level.dat", Noise(70000, 3));
        for (const char* keys : {"keys", "other-keys"}) {
            const ProcessResult made = RunProgram({BuiltProgram("Tools/publish/publish"), "--keygen", dir / keys});
            EXPECT_EQ(made.exitCode, 0) << made.errors;
        }
        Publish("release", ReleaseTime);

        // An installation of an older release, with a backup folder that a start-up run
        // with a newer list would clear.
        WriteTextFile(dir / "install/a.txt", "old a\n");
        fs::copy_file(BuiltProgram("updater-cli"), dir / "install/updater-cli");
        WriteTextFile(dir / "install/backup/kept.txt", "kept\n");
        WriteTextFile(dir / "install/data.dat", Bytes(OldTime));
        Trust("keys");
    }

    void Publish(const std::string& release, const char* timestamp, std::vector<std::string> extra = {})
    {
        std::vector<std::string> options{"--timestamp", timestamp, "--sign", dir / "keys/release-key.pem"};
        options.insert(options.end(), extra.begin(), extra.end());
        PublishRelease(dir / "game", dir / release, options);
    }

    void Trust(const std::string& keys, const std::optional<std::string>& product = std::nullopt)
    {
        std::vector<std::string> argv{BuiltProgram("Tools/packwright/packwright"), dir / "install/updater-cli", "--trust",
            dir / (keys + "/release-key.pub")};
        if (product)
            argv.insert(argv.end(), {"--product", *product});
        const ProcessResult trusted = RunProgram(argv);
        ASSERT_EQ(trusted.exitCode, 0) << trusted.errors;
    }

    ProcessResult Run(const std::string& release)
    {
        ReleaseServer server(dir / release);
        return RunUpdaterCli(dir / "install", {"--server", server.Url(), "--game", "game.sh", "--backup"});
    }

    // The release served in a case: a copy of "release" whose list edit may change.
    void Serve(const std::function<std::string(const std::string&)>& edit)
    {
        fs::copy(dir / "release", dir / "served", fs::copy_options::recursive);
        WriteTextFile(dir / "served/files.xml", edit(ReadTextFile(dir / "served/files.xml")));
    }

    void ExpectInstalled(const std::string& release)
    {
        EXPECT_EQ(ReadTextFile(dir / "install/a.txt"), "new a\n");
        EXPECT_EQ(ReadTextFile(dir / "install/data/level.dat"), ReadTextFile(dir / "game/data/level.dat"));
        EXPECT_EQ(ReadTextFile(dir / "install/data.dat"), TimestampBytes(dir / release));
    }

    // The files of a kind ("rollback-" the floors, "verified-" the newest lists verified) in
    // the player's state folder, one per installation and key.
    std::vector<std::string> Floors(const std::string& stateFolder, const std::string& kind = "rollback-")
    {
        std::vector<std::string> floors;
        if (fs::exists(stateFolder))
            for (const std::string& name : FilesUnder(stateFolder))
                if (name.starts_with(kind))
                    floors.push_back(name);
        return floors;
    }

    TempFolder dir;
    // Where a trusting updater keeps its rollback floor during the test.
    EnvironmentOverride state{"XDG_STATE_HOME", dir / "state"};
};

// A newer release installed, then data.dat lowered by whoever can write the installation.
void NewerInstalledThenDataDatLowered(SignedReleaseTest& t, const std::optional<std::string>& dataDat)
{
    t.Publish("release2", NewerTime);
    const ProcessResult newer = t.Run("release2");
    ASSERT_EQ(newer.exitCode, 0) << newer.output << newer.errors;
    if (dataDat)
        WriteTextFile(t.dir / "install/data.dat", *dataDat);
    else
        fs::remove(t.dir / "install/data.dat");
    t.Serve([](const std::string& l) { return l; });
}

// The release served as the studio signed it after edit: a list that an older publish, or
// another tool, wrote and signed.
void ServeSigned(SignedReleaseTest& t, const std::function<std::string(std::string)>& edit)
{
    const std::string key = t.dir / "keys/release-key.pem";
    t.Serve([&](const std::string& l) { return SignedWith(key, edit(WithoutSignature(l))); });
}

// The list with the attribute name of the first element from `within` on set to value, or
// removed when value is null.
std::string WithAttribute(std::string list, const std::string& within, const std::string& name, const char* value)
{
    const size_t at = list.find(" " + name + "=\"", list.find(within));
    const size_t valueAt = at + name.size() + 3;
    const size_t end = list.find('"', valueAt);
    if (value)
        list.replace(valueAt, end - valueAt, value);
    else
        list.erase(at, end + 1 - at);
    return list;
}

const std::string NaN = Bytes("7FF8000000000000");
const std::string Infinity = Bytes("7FF0000000000000");

struct Case {
    const char* name;
    // Prepares dir/served (and may change the installation); runs before the snapshot.
    std::function<void(SignedReleaseTest&)> prepare;
    const char* refusal; // nullptr: the release installs
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

} // namespace

// The table of cases; each runs in a fresh fixture.
class SignedReleaseCases : public SignedReleaseTest, public ::testing::WithParamInterface<Case> {
public:
    static std::vector<Case> All()
    {
        return {
            {"SignedListAccepted", [](SignedReleaseTest& t) { t.Serve([](const std::string& l) { return l; }); }, nullptr},
            {"OneByteOfTheListChanged",
                [](SignedReleaseTest& t) {
                    t.Serve([](std::string l) {
                        l[l.find("size=\"") + 6] ^= 1;
                        return l;
                    });
                },
                NotSigned},
            {"OneByteOfTheSignatureChanged",
                [](SignedReleaseTest& t) {
                    t.Serve([](std::string l) {
                        char& c = l[l.rfind("ed25519 ") + 8];
                        c = c == 'A' ? 'B' : 'A';
                        return l;
                    });
                },
                NotSigned},
            {"SignatureOfAnotherRelease",
                [](SignedReleaseTest& t) {
                    t.Publish("release2", NewerTime);
                    const std::string other = SignatureLine(ReadTextFile(t.dir / "release2/files.xml"));
                    t.Serve([&](const std::string& l) { return WithoutSignature(l) + other; });
                },
                NotSigned},
            {"MissingSignature", [](SignedReleaseTest& t) { t.Serve(WithoutSignature); }, NotSigned},
            {"DifferentKey",
                [](SignedReleaseTest& t) {
                    t.Trust("other-keys");
                    t.Serve([](const std::string& l) { return l; });
                },
                NotSigned},
            {"OlderListReplayedAfterANewerOneWasInstalled",
                [](SignedReleaseTest& t) {
                    t.Publish("release2", NewerTime);
                    const ProcessResult newer = t.Run("release2");
                    ASSERT_EQ(newer.exitCode, 0) << newer.output << newer.errors;
                    t.Serve([](const std::string& l) { return l; });
                },
                Older},
            {"OlderListAfterDataDatWasSetToAnOldTime", [](SignedReleaseTest& t) { NewerInstalledThenDataDatLowered(t, Bytes(OldTime)); }, Older},
            {"OlderListAfterDataDatWasSetToNaN", [](SignedReleaseTest& t) { NewerInstalledThenDataDatLowered(t, NaN); }, Older},
            {"OlderListAfterDataDatWasRemoved", [](SignedReleaseTest& t) { NewerInstalledThenDataDatLowered(t, std::nullopt); }, Older},
            // Neither is a time: read as no data.dat, and rewritten by the run.
            {"NaNInDataDat",
                [](SignedReleaseTest& t) {
                    WriteTextFile(t.dir / "install/data.dat", NaN);
                    t.Serve([](const std::string& l) { return l; });
                },
                nullptr},
            {"InfinityInDataDat",
                [](SignedReleaseTest& t) {
                    WriteTextFile(t.dir / "install/data.dat", Infinity);
                    t.Serve([](const std::string& l) { return l; });
                },
                nullptr},
            // A time no list could have put there is not taken: the run checks every file and
            // records the list's time.
            {"LargestFiniteTimeInDataDat",
                [](SignedReleaseTest& t) {
                    WriteTextFile(t.dir / "install/data.dat", Bytes("7FEFFFFFFFFFFFFF"));
                    t.Serve([](const std::string& l) { return l; });
                },
                nullptr},
            {"TimeInDataDatPastTheNewestListVerified",
                [](SignedReleaseTest& t) {
                    const ProcessResult first = t.Run("release");
                    ASSERT_EQ(first.exitCode, 0) << first.output << first.errors;
                    WriteTextFile(t.dir / "install/data.dat", Bytes(NewerTime));
                    WriteTextFile(t.dir / "install/a.txt", "changed a\n");
                    t.Serve([](const std::string& l) { return l; });
                },
                nullptr},
            {"ExpiredList",
                [](SignedReleaseTest& t) {
                    t.Publish("release", ReleaseTime, {"--expires", "0"});
                    t.Serve([](const std::string& l) { return l; });
                },
                Expired},
            {"ExpiredListReSignedWithALaterTime",
                [](SignedReleaseTest& t) {
                    t.Publish("release", ReleaseTime, {"--expires", "0"});
                    t.Publish("release", ReleaseTime, {"--expires", "30"});
                    t.Serve([](const std::string& l) { return l; });
                },
                nullptr},
            {"ListSignedWithTheOldAndTheNewKeyForAnUpdaterTrustingTheNewOne",
                [](SignedReleaseTest& t) {
                    t.Trust("other-keys");
                    t.Publish("release", ReleaseTime, {"--sign", t.dir / "other-keys/release-key.pem"});
                    t.Serve([](const std::string& l) { return l; });
                },
                nullptr},
            {"UnsignedUpdaterAgainstASignedRelease",
                [](SignedReleaseTest& t) {
                    fs::remove(t.dir / "install/updater-cli");
                    fs::copy_file(BuiltProgram("updater-cli"), t.dir / "install/updater-cli");
                    t.Serve([](const std::string& l) { return l; });
                },
                nullptr},
            {"SelfEntryOfATamperedListNeverUsed",
                [](SignedReleaseTest& t) {
                    WriteTextFile(t.dir / "game/updater-cli", "#!/bin/sh\necho an updater that is not the studio's\n");
                    t.Publish("release", ReleaseTime, {"--self", "updater-cli"});
                    t.Serve([](std::string l) {
                        l[l.find("size=\"", l.find("<self ")) + 6] ^= 1;
                        return l;
                    });
                },
                NotSigned},
            // A trusting updater takes only entries bound to the publisher's bytes: a
            // signed list that leaves out an entry's SHA-256 or size is refused whole.
            {"EntryWithoutSha256",
                [](SignedReleaseTest& t) {
                    ServeSigned(t, [](std::string l) { return WithAttribute(l, "path=\"a.txt\"", "sha256", nullptr); });
                },
                NotSigned},
            {"EntryWithoutBytes",
                [](SignedReleaseTest& t) {
                    ServeSigned(t, [](std::string l) { return WithAttribute(l, "path=\"a.txt\"", "bytes", nullptr); });
                },
                NotSigned},
            {"EntryWithMalformedBytes",
                [](SignedReleaseTest& t) {
                    ServeSigned(t, [](std::string l) { return WithAttribute(l, "path=\"data\\level.dat\"", "bytes", "7e4"); });
                },
                NotSigned},
            {"EntryWithMalformedSha256",
                [](SignedReleaseTest& t) {
                    ServeSigned(t, [](std::string l) { return WithAttribute(l, "path=\"a.txt\"", "sha256", "00"); });
                },
                NotSigned},
            {"SelfEntryWithoutBytes",
                [](SignedReleaseTest& t) {
                    WriteTextFile(t.dir / "game/updater-cli", "#!/bin/sh\necho the next updater\n");
                    t.Publish("release", ReleaseTime, {"--self", "updater-cli"});
                    ServeSigned(t, [](std::string l) { return WithAttribute(l, "<self ", "bytes", nullptr); });
                },
                NotSigned},
            // The product the list names against the one the updater expects.
            {"ProductListedAndExpected",
                [](SignedReleaseTest& t) {
                    t.Publish("release", ReleaseTime, {"--product", "Tervala"});
                    t.Trust("keys", "Tervala");
                    t.Serve([](const std::string& l) { return l; });
                },
                nullptr},
            {"ProductListedNoneExpected",
                [](SignedReleaseTest& t) {
                    t.Publish("release", ReleaseTime, {"--product", "Tervala"});
                    t.Serve([](const std::string& l) { return l; });
                },
                nullptr},
            {"AnotherProductListed",
                [](SignedReleaseTest& t) {
                    t.Publish("release", ReleaseTime, {"--product", "Tervala Demo"});
                    t.Trust("keys", "Tervala");
                    t.Serve([](const std::string& l) { return l; });
                },
                NotSigned},
            {"NoProductListed",
                [](SignedReleaseTest& t) {
                    t.Trust("keys", "Tervala");
                    t.Serve([](const std::string& l) { return l; });
                },
                NotSigned},
            {"ProductTrustedThenTrustedAway",
                [](SignedReleaseTest& t) {
                    t.Trust("keys", "Tervala");
                    t.Trust("keys");
                    t.Serve([](const std::string& l) { return l; });
                },
                nullptr},
        };
    }
};

TEST_P(SignedReleaseCases, EndToEnd)
{
    const Case& c = GetParam();
    c.prepare(*this);
    if (HasFatalFailure())
        return;
    const std::map<std::string, std::string> before = Snapshot(dir / "install");

    const ProcessResult run = Run("served");
    if (c.refusal) {
        EXPECT_EQ(run.exitCode, 1) << run.output << run.errors;
        EXPECT_NE(run.errors.find(c.refusal), std::string::npos) << run.errors;
        EXPECT_NE(run.output.find("Could not update files"), std::string::npos) << run.output;
        EXPECT_EQ(Count(run.output, "Downloading "), 1u) << "only the list: " << run.output;
        EXPECT_EQ(Snapshot(dir / "install"), before) << "a refused list writes and removes nothing";
    } else {
        EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
        EXPECT_EQ(run.errors, "");
        ExpectInstalled("served");
        EXPECT_FALSE(fs::exists(dir / "install/backup/kept.txt")) << "a newer list clears the backup folder";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SignedReleaseCases, ::testing::ValuesIn(SignedReleaseCases::All()),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST_F(SignedReleaseTest, TheRollbackFloorLiesInTheStateFolderPerInstallation)
{
    const ProcessResult run = Run("release");
    ASSERT_EQ(run.exitCode, 0) << run.output << run.errors;
    const std::vector<std::string> floors = Floors(dir / "state/tervala-updater");
    ASSERT_EQ(floors.size(), 1u);
    const std::string floor = dir / ("state/tervala-updater/" + floors[0]);
    EXPECT_EQ(ReadTextFile(floor), TimestampBytes(dir / "release"));
    EXPECT_EQ(fs::status(floor).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    const std::vector<std::string> verified = Floors(dir / "state/tervala-updater", "verified-");
    ASSERT_EQ(verified.size(), 1u);
    EXPECT_EQ(ReadTextFile(dir / ("state/tervala-updater/" + verified[0])), TimestampBytes(dir / "release"));

    // Without a usable XDG_STATE_HOME (a relative one is ignored): ~/.local/state. Another
    // installation has a floor of its own, so an older release is still its to install.
    const EnvironmentOverride relative("XDG_STATE_HOME", "state");
    const EnvironmentOverride home("HOME", dir / "home");
    Publish("release2", NewerTime);
    fs::copy(dir / "install", dir / "second", fs::copy_options::recursive);
    {
        ReleaseServer server(dir / "release2");
        const ProcessResult second = RunUpdaterCli(dir / "second", {"--server", server.Url(), "--game", "game.sh"});
        ASSERT_EQ(second.exitCode, 0) << second.output << second.errors;
    }
    const std::vector<std::string> homeFloors = Floors(dir / "home/.local/state/tervala-updater");
    ASSERT_EQ(homeFloors.size(), 1u);
    EXPECT_NE(homeFloors[0], floors[0]);
    EXPECT_EQ(ReadTextFile(dir / ("home/.local/state/tervala-updater/" + homeFloors[0])), TimestampBytes(dir / "release2"));
    EXPECT_EQ(ReadTextFile(floor), TimestampBytes(dir / "release")) << "the first installation's floor is its own";
}

TEST_F(SignedReleaseTest, AnEntryWhoseSha256DiffersIsNeverInstalled)
{
    // A list the studio signed, naming for a.txt the SHA-256 of other bytes; its MD5 matches.
    std::string list = WithoutSignature(ReadTextFile(dir / "release/files.xml"));
    const size_t entry = list.find("path=\"a.txt\"");
    const size_t digit = list.find("sha256=\"", entry) + 8;
    list[digit] = list[digit] == '0' ? '1' : '0';
    fs::copy(dir / "release", dir / "served", fs::copy_options::recursive);
    WriteTextFile(dir / "served/files.xml", SignedWith(dir / "keys/release-key.pem", list));

    const ProcessResult run = Run("served");
    EXPECT_EQ(run.exitCode, 1) << run.output << run.errors;
    EXPECT_NE(run.errors.find("a.txt: Hashes mismatch!\n"), std::string::npos) << run.errors;
    EXPECT_EQ(run.errors.find("Tervala: "), std::string::npos) << "no question after the box" << run.errors;
    EXPECT_NE(run.output.find("Could not update files"), std::string::npos) << run.output;
    EXPECT_EQ(ReadTextFile(dir / "install/a.txt"), "old a\n") << "the installed file stays";
    EXPECT_EQ(ReadTextFile(dir / "install/data/level.dat"), ReadTextFile(dir / "game/data/level.dat"))
        << "the other entries are installed";
    EXPECT_EQ(ReadTextFile(dir / "install/data.dat"), Bytes(OldTime));
    EXPECT_EQ(FilesUnder(dir / "install"),
        (std::vector<std::string>{"a.txt", "data.dat", "data/level.dat", "game.sh", "updater-cli"}))
        << "no temporary file is left";
}

TEST_F(SignedReleaseTest, PublishSignsEveryByteBeforeTheCommentAndListsEachSha256AndSize)
{
    const std::string list = ReadTextFile(dir / "release/files.xml");
    EXPECT_EQ(SignedWith(dir / "keys/release-key.pem", WithoutSignature(list)), list) << "Ed25519 signatures are deterministic";
    EXPECT_EQ(list.substr(list.rfind("</files>")).find("</files>\n<!-- signature ed25519 "), 0u);
    for (size_t at = list.find("<critical "); at != std::string::npos; at = list.find("<critical ", at + 1)) {
        EXPECT_NE(list.substr(at, list.find("/>", at) - at).find(" sha256=\""), std::string::npos);
        EXPECT_NE(list.substr(at, list.find("/>", at) - at).find(" bytes=\""), std::string::npos);
    }

    const ProcessResult again = RunProgram({BuiltProgram("Tools/publish/publish"), "--keygen", dir / "keys"});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_NE(again.errors.find("never overwritten"), std::string::npos) << again.errors;
    EXPECT_EQ(fs::status(dir / "keys/release-key.pem").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_NE(ReadTextFile(dir / "keys/release-key.pem").find("-----BEGIN PRIVATE KEY-----"), std::string::npos);
    EXPECT_NE(ReadTextFile(dir / "keys/release-key.pub").find("-----BEGIN PUBLIC KEY-----"), std::string::npos);
}
