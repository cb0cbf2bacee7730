/*
 * Checks how the updater's settings are decoded from a scrambled resource and how the values kept
 * beside them are read. Field and Resource build such a resource by hand, so decoding is tested
 * against bytes laid out here as well as against EncodeSettings. Tests then feed it to
 * Settings::FromResource, which throws on damage, or to LoadSettingsInto, which returns false
 * instead and also reads the timestamp from data.dat. The remaining tests cover the rollback
 * floor, the trusted product and the website address, where an absent value is accepted but a
 * damaged product or address throws.
 */
#include "Units/engine/run/Settings.h"

#include "Platform/Exception.h"
#include "Units/engine/run/RollbackFloor.h"

#include "tests/support/EnvironmentOverride.h"
#include "tests/support/RecordingViews.h"
#include "tests/support/ReleaseServer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The boxes of the settings read here go to the test's recording presenter.
PresentedBoxes shown;

// Encodes one text as a 16-bit count followed by its UTF-16 units, both low byte first. The count
// is in units, not bytes: u"Game" becomes 04 00 and then eight bytes. It holds at most 65535
// units; a longer text would lose the high bits of its length.
std::string Field(const std::u16string& text)
{
    std::string out;
    out.push_back(static_cast<char>(text.size() & 0xFF));
    out.push_back(static_cast<char>(text.size() >> 8));
    for (char16_t c : text) {
        out.push_back(static_cast<char>(c & 0xFF));
        out.push_back(static_cast<char>(c >> 8));
    }
    return out;
}

// The order of the six fields is the format itself, since nothing in the bytes names a field:
// spare text, server address, shortcut name, the two switches, game path.
std::string Resource(const std::u16string& skip, const std::u16string& backup, const std::u16string& spare = u"spare")
{
    // The fields are joined before scrambling because the scrambling depends on a byte's offset in
    // the whole resource; scrambling them one by one would restart the table at each field.
    return ScrambleSettings(Field(spare) + Field(u"http://host/") + Field(u"Game") + Field(skip) + Field(backup) + Field(u"bin\\game"));
}

TEST(Settings, SwitchIsFalseOnlyForTheSingleCharacterZero)
{
    // The whole text is compared, not its first character or its numeric value, so "00", " 0" and
    // even an empty text count as true.
    const struct {
        std::u16string text;
        bool expected;
    } cases[] = {{u"0", false}, {u"1", true}, {u"00", true}, {u" 0", true}, {u"", true}};
    for (const auto& c : cases) {
        const Settings s = Settings::FromResource(Resource(c.text, c.text), 7, shown);
        EXPECT_EQ(s.skipShortcut, c.expected) << Utf16ToUtf8(c.text);
        EXPECT_EQ(s.makeBackup, c.expected) << Utf16ToUtf8(c.text);
        // The timestamp is not part of the resource: the 7 passed in comes back unchanged.
        EXPECT_EQ(s.lastTimestamp, 7);
    }
}

TEST(Settings, FieldsInResourceOrderAndEmptyFieldsAndTrailingBytes)
{
    // An empty field is just its two count bytes, so the next field starts right after them. What
    // follows the sixth field is ignored.
    const std::string plain = Field(u"") + Field(u"http://h/") + Field(u"") + Field(u"0") + Field(u"1") + Field(u"g.exe") + "trailing junk";
    const Settings s = Settings::FromResource(ScrambleSettings(plain), 0, shown);
    EXPECT_EQ(s.spareText, u"");
    EXPECT_EQ(s.serverUrl, u"http://h/");
    EXPECT_EQ(s.shortcutName, u"");
    EXPECT_FALSE(s.skipShortcut);
    EXPECT_TRUE(s.makeBackup);
    EXPECT_EQ(s.gamePath, u"g.exe");
}

TEST(Settings, ScramblingWrapsTheTableAt512Bytes)
{
    // The same bytes scramble alike 512 bytes apart, and differently within the table.
    const std::string plain(600, 'A');
    const std::string scrambled = ScrambleSettings(plain);
    // 600 - 512 = 88, so the last 88 bytes meet the same table positions as the first 88.
    EXPECT_EQ(scrambled.substr(512), scrambled.substr(0, 88));
    EXPECT_NE(scrambled.substr(0, 88), plain.substr(0, 88));
    // Scrambling twice restores the input, which is why one function serves both directions.
    EXPECT_EQ(ScrambleSettings(scrambled), plain);

    // The spare field takes 2 + 300 * 2 = 602 bytes, so its own text crosses the wrap and the
    // server address starts at offset 602.
    const std::u16string longSpare(300, u'x'); // pushes later fields past byte 512
    const Settings s = Settings::FromResource(Resource(u"0", u"1", longSpare), 0, shown);
    EXPECT_EQ(s.spareText, longSpare);
    EXPECT_EQ(s.gamePath, u"bin\\game");
    EXPECT_FALSE(s.skipShortcut);
    EXPECT_TRUE(s.makeBackup);
}

TEST(Settings, EncodeThenDecodeGivesTheSameRecord)
{
    Settings s;
    s.spareText = u"ünïcode";
    s.serverUrl = u"https://updates.example/";
    s.shortcutName = u"My Game";
    s.gamePath = u"bin\\game";
    // One switch is set and the other left at its default, so both values make the round trip.
    s.skipShortcut = true;
    const Settings back = Settings::FromResource(EncodeSettings(s), 0, shown);
    EXPECT_EQ(back.spareText, s.spareText);
    EXPECT_EQ(back.serverUrl, s.serverUrl);
    EXPECT_EQ(back.shortcutName, s.shortcutName);
    EXPECT_EQ(back.gamePath, s.gamePath);
    EXPECT_TRUE(back.skipShortcut);
    EXPECT_FALSE(back.makeBackup);
}

TEST(Settings, MissingOrTooShortResourceIsReportedAndFails)
{
    // The last text announces 8 units, 16 bytes; cutting one byte off leaves 15. Scrambling keeps
    // length and positions, so the cut can be made on the scrambled bytes.
    const std::string complete = Resource(u"0", u"0");
    const std::optional<std::string> cases[] = {
        std::nullopt,
        std::string(),
        complete.substr(0, complete.size() - 1), // the last text runs past the end
        ScrambleSettings(std::string("\x05\x00", 2)),  // a count without its text
    };
    for (const auto& resource : cases) {
        // A new presenter for each case keeps the expected count of one box from adding up over
        // the loop.
        RecordingPresenter presenter;
        Settings target;
        EXPECT_FALSE(LoadSettingsInto(target, resource, "/nonexistent/", shown));
        ASSERT_EQ(presenter.Messages().size(), 1u);
        EXPECT_EQ(presenter.Messages()[0].text, "No settings. Please use Packwright.exe");
        EXPECT_EQ(presenter.Messages()[0].caption, "Error");
        EXPECT_EQ(presenter.Messages()[0].icon, MsgIcon::Error);
        // The same damage seen one level down: the decoder throws, and LoadSettingsInto turns that
        // into the box and a false result.
        EXPECT_THROW(Settings::FromResource(resource, 0, shown), Exception);
    }
}

TEST(Settings, StateFileLiesInTheGameExecutablesFolder)
{
    // Backslashes in the game path become slashes and its last part gives way to data.dat; the
    // folder passed in already ends with a slash.
    EXPECT_EQ(StateFilePath("/opt/u/", u"game"), "/opt/u/data.dat");
    EXPECT_EQ(StateFilePath("/opt/u/", u"bin\\game"), "/opt/u/bin/data.dat");
    EXPECT_EQ(StateFilePath("/opt/u/", u"bin\\x64\\game"), "/opt/u/bin/x64/data.dat");
}

TEST(Settings, StateFileContentCases)
{
    TempFolder dir;
    // The first 8 bytes are a little-endian number holding the bits of a double. Shorter content
    // is filled up with zeros (01 00 00 00 reads as 1), and bytes after the eighth are ignored.
    const struct {
        std::string content;
        int64_t expected;
    } cases[] = {
        {std::string("\x01\x00\x00\x00", 4), 1},
        {std::string("\x01\x02\x03\x04\x05\x06\x07\x08\xFF\xFF\xFF\xFF", 12), 0x0807060504030201},
        {std::string(), 0},
        // Not a time: a NaN (quiet, signalling, negative) or an infinity reads as no file.
        {std::string("\x00\x00\x00\x00\x00\x00\xF8\x7F", 8), 0},
        {std::string("\x01\x00\x00\x00\x00\x00\xF0\x7F", 8), 0},
        {std::string("\x00\x00\x00\x00\x00\x00\xF8\xFF", 8), 0},
        {std::string("\x00\x00\x00\x00\x00\x00\xF0\x7F", 8), 0},
        {std::string("\x00\x00\x00\x00\x00\x00\xF0\xFF", 8), 0},
        {std::string("\xFF\xFF\xFF\xFF\xFF\xFF\xEF\x7F", 8), 0x7FEFFFFFFFFFFFFF}, // the largest finite time
    };
    for (const auto& c : cases) {
        // The file goes under bin because Resource names bin\game as the game path.
        WriteTextFile(dir / "bin/data.dat", c.content);
        Settings target;
        ASSERT_TRUE(LoadSettingsInto(target, Resource(u"0", u"0"), dir.Path() + "/", shown));
        EXPECT_EQ(target.lastTimestamp, c.expected);
        // Tells two zeros apart: an empty file has the value 0, while 8 bytes of NaN or infinity
        // give no value, though both load as timestamp 0.
        EXPECT_EQ(ReadStateFile(dir / "bin/data.dat").has_value(), c.expected != 0 || c.content.size() < 8) << c.expected;
    }
    // A missing file is no failure: loading succeeds with timestamp 0, unlike a file that exists
    // but cannot be read.
    std::remove((dir / "bin/data.dat").c_str());
    Settings target;
    ASSERT_TRUE(LoadSettingsInto(target, Resource(u"0", u"0"), dir.Path() + "/", shown));
    EXPECT_EQ(target.lastTimestamp, 0);
}

TEST(Settings, RollbackFloorIsOneFileInTheStateFolderPerInstallationAndKey)
{
    TempFolder dir;
    // The fallback path is built from HOME, so it must point into the temporary folder before the
    // cases below.
    const EnvironmentOverride home("HOME", dir / "home");
    const std::string key(32, 'k');
    {
        const EnvironmentOverride state("XDG_STATE_HOME", dir / "state");
        EXPECT_TRUE(RollbackFloorPath("/games/a/", key).starts_with(dir / "state/tervala-updater/rollback-"));
        EXPECT_EQ(RollbackFloorPath("/games/a/", key), RollbackFloorPath("/games/a/", key));
        EXPECT_NE(RollbackFloorPath("/games/a/", key), RollbackFloorPath("/games/b/", key));
        EXPECT_NE(RollbackFloorPath("/games/a/", key), RollbackFloorPath("/games/a/", std::string(32, 'j')));
    }
    // Unset, relative and empty values are all passed over in favour of .local/state under HOME.
    for (const std::optional<std::string>& unusable : {std::optional<std::string>(), std::optional<std::string>("state"), std::optional<std::string>("")}) {
        const EnvironmentOverride state("XDG_STATE_HOME", unusable);
        EXPECT_TRUE(RollbackFloorPath("/games/a/", key).starts_with(dir / "home/.local/state/tervala-updater/rollback-"));
    }

    const std::string floor = RollbackFloorPath("/games/a/", key);
    // No file yet reads as floor 0.
    EXPECT_EQ(ReadRollbackFloor(floor), 0);
    RecordRollbackFloor(floor, 0x41D0000000000010);
    EXPECT_EQ(ReadRollbackFloor(floor), 0x41D0000000000010);
    WriteTextFile(floor, std::string("\x00\x00\x00\x00\x00\x00\xF8\x7F", 8));
    EXPECT_EQ(ReadRollbackFloor(floor), 0) << "a NaN is no floor";
}

TEST(Settings, TrustedProductIsANameBesideAKey)
{
    const std::string key(32, 'k');
    // An absent product is valid with or without a key and gives an empty name; a product that is
    // present but empty is damage.
    EXPECT_EQ(DecodeTrustedProduct(std::nullopt, key), "");
    EXPECT_EQ(DecodeTrustedProduct(std::nullopt, ""), "");
    EXPECT_EQ(DecodeTrustedProduct(std::string("Tervala"), key), "Tervala");
    // Damaged: the updater must not fall back to taking lists for any product.
    for (const auto& [product, trustedKey] : {std::pair<std::string, std::string>{"Tervala", ""}, {"", key}, {"Ter\nvala", key}})
        EXPECT_THROW(DecodeTrustedProduct(product, trustedKey), Exception) << product;
}

TEST(Settings, WebsiteIsAnHttpAddressOrTheDefault)
{
    EXPECT_EQ(DecodeWebsite(std::nullopt), DefaultWebsiteAddress);
    EXPECT_EQ(Settings().website, DefaultWebsiteAddress);
    // The scheme is matched without regard to case, and port, query, fragment and a bracketed IPv6
    // host are kept as written.
    for (const char* address : {"https://studio.example/", "HTTP://studio.example:8080/tervala?lang=pl#news", "http://[::1]/"})
        EXPECT_EQ(DecodeWebsite(std::string(address)), Utf8ToUtf16(address)) << address;
    const struct {
        const char* address;
        const char* fault;
    } damaged[] = {
        {"", "must start with http:// or https://"},
        {"ftp://studio.example/", "must start with http:// or https://"},
        {"file:///etc/passwd", "must start with http:// or https://"},
        {"javascript:alert(1)", "must start with http:// or https://"},
        {"https://", "names no host"},
        {"https:///path", "names no host"},
        {"https://studio.example/a b", "blanks or control characters"},
        {"https://studio.example/\n", "blanks or control characters"},
        {"https://studio.example/\x7f", "blanks or control characters"},
    };
    for (const auto& c : damaged) {
        // Searching for part of the message also proves that a fault was reported, as an empty
        // text would contain none of these.
        EXPECT_NE(WebsiteAddressFault(c.address).find(c.fault), std::string::npos) << c.address;
        EXPECT_THROW(DecodeWebsite(std::string(c.address)), Exception) << c.address;
    }
}

TEST(Settings, UnreadableStateFileFailsSilently)
{
    // Root passes over permission bits, so mode 0 would not make the read fail.
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads any file";
    TempFolder dir;
    // Eight ordinary bytes form a valid timestamp, so the permissions alone cause the failure.
    WriteTextFile(dir / "bin/data.dat", "12345678");
    chmod((dir / "bin/data.dat").c_str(), 0);
    RecordingPresenter presenter;
    Settings target;
    EXPECT_FALSE(LoadSettingsInto(target, Resource(u"0", u"0"), dir.Path() + "/", shown));
    EXPECT_TRUE(presenter.Messages().empty());
}

} // namespace
