/*
 * Runs the built packwright program on a copy of the updater and checks which settings, keys,
 * product names and websites end up inside that executable. What was stored is read back through
 * packwright's own --show, through ResourceArchive and the updater's decoders, or by running the
 * updater and reading its errors. The executable carries the state from one call to the next, so
 * the steps of a test build on each other and their order matters. Damaged values are put in with
 * ResourceArchive directly, without going through packwright's checks.
 */
#include "Platform/ResourceArchive.h"
#include "Units/engine/run/Settings.h"

#include "tests/support/ReleaseServer.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// GoogleTest builds a new fixture object for each test, so no test sees the resources that another
// one stored.
class PackwrightTest : public ::testing::Test {
protected:
    PackwrightTest()
    {
        // This overload of copy_file throws when the source is missing or the copy fails, so a
        // test body never starts without its executable. The built updater itself is only read;
        // all writing goes to the copy.
        std::filesystem::copy_file(BuiltProgram("updater-cli"), exe);
    }

    // Takes the arguments by value because it puts two more in front: the program to run and the
    // executable to work on. Packwright({"--show"}) thus runs packwright EXE --show. A call that
    // needs another target, or none, has to use RunProgram itself.
    ProcessResult Packwright(std::vector<std::string> args)
    {
        args.insert(args.begin(), {BuiltProgram("Tools/packwright/packwright"), exe});
        return RunProgram(args);
    }

    // Must stay declared before exe: members are initialised in the order of their declaration,
    // and exe is built from this folder's path.
    TempFolder dir;
    const std::string exe = dir / "updater-cli";
};

TEST_F(PackwrightTest, WritesSettingsThatShowAndTheUpdaterReads)
{
    const ProcessResult written = Packwright({"--server", "https://updates.example/game/", "--game", "bin/game",
        "--shortcut", "My Game", "--backup", "--spare", "note"});
    ASSERT_EQ(written.exitCode, 0) << written.errors;
    // The eight bytes are 42 as a little-endian number (0x2A, then seven zeros), which --show must
    // report as lastTimestamp. The file lies in bin because the game path is bin/game. The
    // explicit length is needed, since a string built from the bare literal would end at the first
    // zero byte.
    WriteTextFile(dir / "bin/data.dat", std::string("\x2A\0\0\0\0\0\0\0", 8));

    const ProcessResult shown = Packwright({"--show"});
    ASSERT_EQ(shown.exitCode, 0) << shown.errors;
    // Compares the whole output, so a field that is added, renamed or moved in --show fails here.
    // Values that were not given still get a line: trustedKey, trustedProduct and channel are
    // empty, and website shows a default. The game path given as bin/game comes back with a
    // backslash.
    EXPECT_EQ(shown.output,
        "spareText=note\n"
        "serverUrl=https://updates.example/game/\n"
        "shortcutName=My Game\n"
        "gamePath=bin\\game\n"
        "skipShortcut=0\n"
        "makeBackup=1\n"
        "lastTimestamp=42\n"
        "trustedKey=\n"
        "trustedProduct=\n"
        "website=https://tervala.example.com/\n"
        "channel=\n");

    // The other resources stay, and the executable still runs.
    const ResourceArchive archive = ResourceArchive::ReadFrom(exe);
    // Find returns a null pointer for an absent resource, so this has to stop the test before the
    // next line dereferences it.
    ASSERT_NE(archive.Find(ResourceKey::Str(1)), nullptr);
    EXPECT_EQ(*archive.Find(ResourceKey::Str(1)), "Checking files, please wait...");
    // Decodes the stored record with the updater's own function, so the writer and the reader are
    // checked against each other and not only against --show.
    const std::optional<Settings> settings = DecodeSettings(*archive.Find(ResourceKey::Raw(SettingsResourceId)), 0);
    ASSERT_TRUE(settings);
    EXPECT_TRUE(settings->makeBackup);
    EXPECT_EQ(RunProgram({exe, "--help"}).exitCode, 0);

    // A second write replaces the first. This one names --skip-shortcut and moves the game from
    // bin to the folder itself.
    ASSERT_EQ(Packwright({"--server", "http://other/", "--game", "game", "--skip-shortcut"}).exitCode, 0);
    const ProcessResult rewritten = Packwright({"--show"});
    EXPECT_NE(rewritten.output.find("serverUrl=http://other/\n"), std::string::npos);
    EXPECT_NE(rewritten.output.find("skipShortcut=1\n"), std::string::npos);
    // bin/data.dat still holds 42, but the game path is now plain game and no data.dat lies in
    // that folder, so the timestamp falls to 0.
    EXPECT_NE(rewritten.output.find("lastTimestamp=0\n"), std::string::npos);
}

TEST_F(PackwrightTest, TrustsAReleaseKeyThatShowsAndTheUpdaterReads)
{
    // Creates the key pair in the folder keys. The test needs only the public half,
    // release-key.pub.
    ASSERT_EQ(RunProgram({BuiltProgram("Tools/publish/publish"), "--keygen", dir / "keys"}).exitCode, 0);
    ASSERT_EQ(Packwright({"--server", "http://127.0.0.1:9/", "--game", "game"}).exitCode, 0);
    const ProcessResult trusted = Packwright({"--trust", dir / "keys/release-key.pub"});
    ASSERT_EQ(trusted.exitCode, 0) << trusted.errors;

    // An Ed25519 SubjectPublicKeyInfo is a 12-byte header and the raw key, so the PEM's
    // base64 from its 17th character on is the raw key's.
    const std::string pem = ReadTextFile(dir / "keys/release-key.pub");
    // Skips the PEM's first line, the BEGIN marker; body is the index of the first base64
    // character.
    const size_t body = pem.find('\n') + 1;
    // The 12 header bytes fill exactly 16 base64 characters (12 / 3 * 4), so the cut shares no
    // bits with the key. All 44 bytes make 60 characters, which fit on one PEM line; the length is
    // therefore 60 - 16 = 44, the base64 of 32 bytes with its padding.
    const std::string rawBase64 = pem.substr(body + 16, pem.find('\n', body) - body - 16);
    const ProcessResult shown = Packwright({"--show"});
    EXPECT_NE(shown.output.find("serverUrl=http://127.0.0.1:9/\n"), std::string::npos) << "the settings stay";
    // The leading line break ties the match to the start of a line, and the trailing one makes
    // sure that nothing follows the key.
    EXPECT_NE(shown.output.find("\ntrustedKey=" + rawBase64 + "\n"), std::string::npos) << shown.output;
    // The resource holds the raw 32 bytes, neither the PEM text nor its base64.
    EXPECT_EQ(ResourceArchive::ReadFrom(exe).Find(ResourceKey::Raw(TrustedKeyResourceId))->size(), 32u);

    // With a product, it is stored beside the key and shown; trusting without one removes it.
    ASSERT_EQ(Packwright({"--trust", dir / "keys/release-key.pub", "--product", "Tervala"}).exitCode, 0);
    // One search string spans both lines, so it also fixes that the product comes directly after
    // the key.
    EXPECT_NE(Packwright({"--show"}).output.find("\ntrustedKey=" + rawBase64 + "\ntrustedProduct=Tervala\n"), std::string::npos);
    EXPECT_EQ(*ResourceArchive::ReadFrom(exe).Find(ResourceKey::Raw(TrustedProductResourceId)), "Tervala");
    ASSERT_EQ(Packwright({"--trust", dir / "keys/release-key.pub"}).exitCode, 0);
    EXPECT_NE(Packwright({"--show"}).output.find("\ntrustedProduct=\n"), std::string::npos);
    // The resource itself must be gone. An empty line in --show alone would not tell a removed
    // product from one stored empty.
    EXPECT_EQ(ResourceArchive::ReadFrom(exe).Find(ResourceKey::Raw(TrustedProductResourceId)), nullptr);

    // A damaged product, like a damaged key, never lets the updater take any list.
    {
        // The inner scope keeps this archive apart from the one read below, which has to see the
        // executable as this block leaves it.
        ResourceArchive archive = ResourceArchive::ReadFrom(exe);
        // The line break is what makes this name damaged. The valid key from the call before is
        // still stored, so the product is the only thing wrong.
        archive.Put(ResourceKey::Raw(TrustedProductResourceId), "Ter\nvala");
        archive.WriteTo(exe);
        const ProcessResult run = RunProgram({exe, "--server", "http://127.0.0.1:9/", "--game", "game"}, dir.Path());
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.errors.find("Tervala: The trusted product name is damaged."), std::string::npos) << run.errors;
        EXPECT_EQ(Packwright({"--show"}).exitCode, 1);
        // Takes the damaged name out again before the key is damaged. Otherwise the next run could
        // fail because of the product and prove nothing about the key.
        archive.Remove(ResourceKey::Raw(TrustedProductResourceId));
        archive.WriteTo(exe);
    }

    // A damaged key never lets the updater fall back to trusting any list.
    ResourceArchive archive = ResourceArchive::ReadFrom(exe);
    // One byte short of the 32 that a raw key has.
    archive.Put(ResourceKey::Raw(TrustedKeyResourceId), std::string(31, 'k'));
    archive.WriteTo(exe);
    const ProcessResult run = RunProgram({exe, "--server", "http://127.0.0.1:9/", "--game", "game"}, dir.Path());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.errors.find("Tervala: The trusted release key is damaged."), std::string::npos) << run.errors;
    EXPECT_EQ(Packwright({"--show"}).exitCode, 1);
}

// The settings and the key in one call, in either order; what a call does not name stays.
TEST_F(PackwrightTest, WritesSettingsAndTrustInOneCall)
{
    ASSERT_EQ(RunProgram({BuiltProgram("Tools/publish/publish"), "--keygen", dir / "keys"}).exitCode, 0);
    // The options of the settings and of the key are mixed on purpose: --skip-shortcut belongs to
    // the settings but comes after --trust and --product.
    const ProcessResult written = Packwright({"--server", "http://127.0.0.1:9/", "--game", "bin/game", "--trust",
        dir / "keys/release-key.pub", "--product", "Tervala", "--skip-shortcut"});
    ASSERT_EQ(written.exitCode, 0) << written.errors;
    const std::string shown = Packwright({"--show"}).output;
    EXPECT_NE(shown.find("serverUrl=http://127.0.0.1:9/\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find("gamePath=bin\\game\nskipShortcut=1\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find("\ntrustedProduct=Tervala\n"), std::string::npos) << shown;
    EXPECT_EQ(ResourceArchive::ReadFrom(exe).Find(ResourceKey::Raw(TrustedKeyResourceId))->size(), 32u);

    // Now the key comes first and --server last, and both --skip-shortcut and --product are left
    // out to see what becomes of their old values.
    ASSERT_EQ(Packwright({"--trust", dir / "keys/release-key.pub", "--game", "game", "--server", "https://other/"}).exitCode, 0);
    const std::string again = Packwright({"--show"}).output;
    EXPECT_NE(again.find("serverUrl=https://other/\n"), std::string::npos) << again;
    // What stays when it is not named is a whole resource, not a single setting. The settings are
    // one record, so a call that gives --server and --game without --skip-shortcut sets that flag
    // back to 0.
    EXPECT_NE(again.find("skipShortcut=0\n"), std::string::npos) << "the record is written whole";
    EXPECT_NE(again.find("\ntrustedProduct=\n"), std::string::npos) << "trusting without a product removes it";
    // The sense is reversed here: an empty trustedKey line must not be found, which means that
    // some key is shown.
    EXPECT_EQ(again.find("\ntrustedKey=\n"), std::string::npos) << "the key stays";
}

// The website alone, or with the rest; the updater's default until one is stored.
TEST_F(PackwrightTest, StoresTheStudiosWebsite)
{
    ASSERT_EQ(Packwright({"--server", "http://127.0.0.1:9/", "--game", "game"}).exitCode, 0);
    // No website has been stored yet, so --show gives the default.
    EXPECT_NE(Packwright({"--show"}).output.find("\nwebsite=https://tervala.example.com/\n"), std::string::npos);
    // The website needs neither --server nor --game, unlike the settings.
    const ProcessResult stores = Packwright({"--website", "https://studio.example/tervala"});
    ASSERT_EQ(stores.exitCode, 0) << stores.errors;
    const std::string shown = Packwright({"--show"}).output;
    EXPECT_NE(shown.find("serverUrl=http://127.0.0.1:9/\n"), std::string::npos) << "the settings stay";
    EXPECT_NE(shown.find("\nwebsite=https://studio.example/tervala\n"), std::string::npos) << shown;
    // A snapshot of the executable at this moment, kept in a variable so that the pointer from
    // Find is not used after its archive is gone.
    const ResourceArchive written = ResourceArchive::ReadFrom(exe);
    const std::string* stored = written.Find(ResourceKey::Raw(WebsiteResourceId));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(DecodeWebsite(*stored), u"https://studio.example/tervala");

    ASSERT_EQ(Packwright({"--website", "http://news.example/", "--server", "https://other/", "--game", "game"}).exitCode, 0);
    EXPECT_NE(Packwright({"--show"}).output.find("serverUrl=https://other/\n"), std::string::npos);
    EXPECT_NE(Packwright({"--show"}).output.find("\nwebsite=http://news.example/\n"), std::string::npos);
    // Writes the settings again without --website. The website is a resource of its own, so it
    // must outlast this.
    ASSERT_EQ(Packwright({"--server", "https://other/", "--game", "game"}).exitCode, 0);
    EXPECT_NE(Packwright({"--show"}).output.find("\nwebsite=http://news.example/\n"), std::string::npos) << "the website stays";

    // A damaged address is refused like a damaged key.
    ResourceArchive archive = ResourceArchive::ReadFrom(exe);
    // packwright refuses an address of this scheme, so it is put in directly to see what the
    // updater does when it meets one.
    archive.Put(ResourceKey::Raw(WebsiteResourceId), "file:///etc/passwd");
    archive.WriteTo(exe);
    const ProcessResult run = RunProgram({exe}, dir.Path());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.errors.find("Tervala: The website address is damaged."), std::string::npos) << run.errors;
    EXPECT_EQ(Packwright({"--show"}).exitCode, 1);
}

TEST_F(PackwrightTest, RefusesBadArgumentsWithoutTouchingTheExecutable)
{
    // The bytes of the untouched copy. Every case must leave exactly these, so no case depends on
    // another, and the plain --show case still finds no settings.
    const std::string before = ReadTextFile(exe);
    // Exit code 2 stands for a command line of the wrong shape: a missing value, an unexpected
    // argument, or options that do not go together. Exit code 1 stands for a well-formed request
    // that is refused for its content, such as a bad address or an unreadable key. Some cases sit
    // right at a limit: 101 bytes of product name against 100 allowed. The bytes C2 85 are the
    // UTF-8 form of the control character U+0085, so checking single ASCII bytes would not catch
    // it.
    const struct {
        // What follows the executable's path; Packwright adds the program and that path.
        std::vector<std::string> args;
        int exitCode;
        // Only a fragment of the expected error text, so the wording around it may change.
        const char* message;
    } cases[] = {
        {{"--server", "http://host", "--game", "g"}, 1, "must end with \"/\""},
        {{"--server", "ftp://host/", "--game", "g"}, 1, "http:// or https://"},
        {{"--server", "host/", "--game", "g"}, 1, "http:// or https://"},
        {{"--server", "file:///etc/", "--game", "g"}, 1, "http:// or https://"},
        {{"--server", "gopher://host/", "--game", "g"}, 1, "http:// or https://"},
        // A shortcut name that would leave the desktop folder or break the entry's lines.
        {{"--server", "http://host/", "--game", "g", "--shortcut", "../.config/autostart/Tervala"}, 1, "shortcut name"},
        {{"--server", "http://host/", "--game", "g", "--shortcut", "a/b"}, 1, "shortcut name"},
        {{"--server", "http://host/", "--game", "g", "--shortcut", "a\\b"}, 1, "shortcut name"},
        {{"--server", "http://host/", "--game", "g", "--shortcut", ".."}, 1, "shortcut name"},
        {{"--server", "http://host/", "--game", "g", "--shortcut", "Tervala\nExec=sh"}, 1, "shortcut name"},
        {{"--server", "http://host/", "--game", "g", "--shortcut", "Tervala\x7f"}, 1, "shortcut name"},
        {{"--server", "http://host/", "--game", "g", "--shortcut", "Tervala\xc2\x85"}, 1, "shortcut name"},
        {{"--server", "http://host/"}, 2, "--server and --game are required"},
        {{"--server", "http://host/", "--game", "g", "--colour"}, 2, "unexpected argument"},
        {{"--server"}, 2, "needs a value"},
        {{"--show"}, 1, "holds no settings"},
        {{"--trust"}, 2, "--trust needs a value"},
        {{"--trust", dir / "key.pub", "--show"}, 2, "--show goes alone"},
        {{"--trust", dir / "nothing.pub"}, 1, "nothing.pub"},
        {{"--trust", dir / "keys/release-key.pem"}, 1, "not an Ed25519 public key"},
        {{"--trust", dir / "keys/release-key.pub", "--product"}, 2, "--product needs a value"},
        {{"--trust", dir / "keys/release-key.pub", "--product", "a", "b"}, 2, "unexpected argument b"},
        {{"--trust", dir / "keys/release-key.pub", "--show", "Tervala"}, 2, "unexpected argument Tervala"},
        {{"--trust", dir / "keys/release-key.pub", "--shortcut", "Tervala"}, 2, "--server and --game are required"},
        // One call writes all of it or nothing: a part that is refused keeps the others out.
        {{"--server", "http://host/", "--game", "g", "--trust", dir / "nothing.pub"}, 1, "nothing.pub"},
        {{"--server", "http://host", "--game", "g", "--trust", dir / "keys/release-key.pub"}, 1, "must end with \"/\""},
        {{"--server", "http://host/", "--game", "g", "--trust", dir / "keys/release-key.pub", "--product", ""}, 1,
            "the product name is empty"},
        {{"--server", "http://host/", "--game", "g", "--product", "Tervala"}, 2, "--product goes with --trust"},
        {{"--website"}, 2, "--website needs a value"},
        {{"--website", "ftp://studio.example/"}, 1, "http:// or https://"},
        {{"--website", "https://"}, 1, "names no host"},
        {{"--website", "https://studio.example/a b"}, 1, "blanks or control characters"},
        {{"--server", "http://host/", "--game", "g", "--website", "file:///etc/"}, 1, "http:// or https://"},
        {{"--website", "https://studio.example/", "--show"}, 2, "--show goes alone"},
        {{"--channel"}, 2, "--channel needs a value"},
        {{"--channel", "Beta"}, 1, "may hold only a-z"},
        {{"--channel", "-beta"}, 1, "must start with a letter or a digit"},
        {{"--trust", dir / "keys/release-key.pub", "--product", ""}, 1, "the product name is empty"},
        {{"--trust", dir / "keys/release-key.pub", "--product", std::string(101, 'p')}, 1, "longer than 100 bytes"},
        {{"--trust", dir / "keys/release-key.pub", "--product", "Ter'vala"}, 1, "quotes or angle brackets"},
        {{"--trust", dir / "keys/release-key.pub", "--product", "Ter\x7Fvala"}, 1, "control characters"},
        {{"--trust", dir / "keys/release-key.pub", "--product", "Tervala "}, 1, "blank"},
    };
    // The table above holds only paths, so the keys may be created after it, but they must exist
    // before the loop. Without release-key.pem, for example, its case would meet a missing file
    // instead of one that is not a public key.
    ASSERT_EQ(RunProgram({BuiltProgram("Tools/publish/publish"), "--keygen", dir / "keys"}).exitCode, 0);
    for (const auto& c : cases) {
        const ProcessResult result = Packwright(c.args);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.message;
        EXPECT_NE(result.errors.find(c.message), std::string::npos) << result.errors;
        // Compares the whole file after each case, so even a write that leaves the same settings
        // readable would show.
        EXPECT_EQ(ReadTextFile(exe), before);
    }
    // Calls the program directly because Packwright would pass the existing copy. A missing target
    // must be an error and must not be created.
    const ProcessResult missing = RunProgram({BuiltProgram("Tools/packwright/packwright"), dir / "nothing", "--server", "http://h/", "--game", "g"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_FALSE(std::filesystem::exists(dir / "nothing"));
    EXPECT_EQ(RunProgram({BuiltProgram("Tools/packwright/packwright"), "--help"}).exitCode, 0);
}

} // namespace
