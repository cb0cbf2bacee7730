/*
 * Checks how a release list turns into the entries a run downloads, from single attribute texts up
 * to whole XML bodies. The helpers build small lists in memory, parse them and compare the entries
 * taken, together with the message boxes shown on the way. The list is read by two routes, the
 * whole parse and the parse in slices, and one test holds both to the same text. The last tests
 * cover the fixed-size text conversions and the order in which files are downloaded. A test that
 * counts boxes creates its RecordingPresenter before the call that may show them.
 */
#include "Units/engine/manifest/Manifest.h"

#include "Platform/Exception.h"
#include "Units/engine/manifest/EntryPath.h"
#include "Units/engine/manifest/ManifestSlices.h"
#include "Units/engine/manifest/PackAttributes.h"
#include "Units/engine/manifest/Utf8Buffers.h"
#include "Units/engine/run/DownloaderThread.h"
#include "Units/engine/transfer/DownloadOrder.h"

#include "tests/support/RecordingViews.h"
#include "tests/support/ReleaseServer.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>
#include <sstream>
#include <cmath>
#include <limits>

namespace {

// The boxes of what reads a list here go to the test's recording presenter.
PresentedBoxes shown;

// 32 digits for 16 bytes, in mixed case, so each entry that uses it also relies on both cases
// being read. The first byte is 0x01 and the last 0xEF.
constexpr const char* Hash = "0123456789abcdef0123456789ABCDEF";

// Reading is lenient: leading blanks, a sign and a 0x prefix are taken, reading stops at the first
// character that does not fit, and text without a number gives 0. So "12abc" is 12. Values out of
// range clamp to the nearest limit instead of wrapping, and "010" is ten because a leading zero
// does not mean octal.
TEST(Manifest, SizeReadsLikeASigned64BitInteger)
{
    const struct {
        const char* text;
        int64_t expected;
    } cases[] = {
        {"12abc", 12}, {" 0x10", 16}, {"", 0}, {"abc", 0}, {"-5", -5}, {"+7", 7}, {"0X1f", 31},
        {"9223372036854775807", INT64_MAX}, {"9223372036854775808", INT64_MAX},
        {"-9223372036854775808", INT64_MIN}, {"-99999999999999999999", INT64_MIN},
        {"0x7FFFFFFFFFFFFFFF", INT64_MAX}, {"0x10000000000000000", INT64_MAX}, {"010", 10},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseSize(c.text), c.expected) << '"' << c.text << '"';
}

// Unlike a size, a timestamp is read strictly: bare hex digits with no prefix, sign or blanks, and
// anything else throws.
TEST(Manifest, TimestampAcceptsUpTo16HexDigitsAfterLeadingZeros)
{
    EXPECT_EQ(ParseTimestamp("0"), 0);
    EXPECT_EQ(ParseTimestamp("ff"), 255);
    EXPECT_EQ(ParseTimestamp("FF"), 255);
    // 26 digits, but the zeros in front do not count towards the 16, so only the final 1 matters.
    EXPECT_EQ(ParseTimestamp("00000000000000000000000001"), 1);
    // The 64 bits are kept as they are and read as signed, so sixteen F digits give -1 and are no
    // overflow.
    EXPECT_EQ(ParseTimestamp("FFFFFFFFFFFFFFFF"), -1);
    EXPECT_EQ(ParseTimestamp("41DAC7E173EBC911"), static_cast<int64_t>(0x41DAC7E173EBC911));
    // "1FFFFFFFFFFFFFFFF" has 17 significant digits, one more than 64 bits hold.
    for (const char* bad : {"", "1FFFFFFFFFFFFFFFF", "0x10", " 1", "1 ", "-1", "g"}) {
        try {
            ParseTimestamp(bad);
            // Reached only when nothing was thrown; without it, an accepted bad text would pass
            // unnoticed.
            ADD_FAILURE() << "accepted \"" << bad << '"';
        } catch (const Exception& error) {
            // The message puts 0x in front of the text as given, so the input "0x10" is reported
            // as '0x0x10'.
            EXPECT_EQ(error.what(), "'0x" + std::string(bad) + "' is not a valid integer value");
        }
    }
}

// A timestamp is an int64_t that carries the bit pattern of a double. The comparison has to turn
// it back into a double, which is why the values here are made with bit_cast and not with a
// numeric conversion.
TEST(Manifest, NewerComparesAsDoublesAndNeverWithNaN)
{
    const auto bits = [](double d) { return std::bit_cast<int64_t>(d); };
    const int64_t nan = bits(std::numeric_limits<double>::quiet_NaN());
    EXPECT_TRUE(ManifestIsNewer(bits(2.0), bits(1.0)));
    EXPECT_FALSE(ManifestIsNewer(bits(1.0), bits(1.0)));
    // Zero bits are the double 0.0, the starting point of a run that has stored no time; equal
    // times are not newer.
    EXPECT_FALSE(ManifestIsNewer(0, 0));
    EXPECT_TRUE(ManifestIsNewer(bits(1.0), 0));
    // NaN compares false on either side, so a list with such a timestamp is not newer, and a
    // stored NaN does not make another list newer.
    EXPECT_FALSE(ManifestIsNewer(nan, bits(1.0)));
    EXPECT_FALSE(ManifestIsNewer(bits(1.0), nan));
}

// Each path gets exactly one fault, so the table also fixes which one wins when several apply.
TEST(Manifest, PathRule)
{
    using enum EntryPathFault;
    const std::string longest(255, 'n');
    // A path of `bytes` bytes made of names of 99 bytes.
    const auto pathOf = [](size_t bytes) {
        // Every hundredth character is a separator. For 4095 and 4096 bytes the last one is a 'p'
        // (4094 % 100 is 94, 4095 % 100 is 95), so the path does not end in an empty name and only
        // its total length is tested.
        std::string path;
        while (path.size() < bytes)
            path += path.size() % 100 == 99 ? '\\' : 'p';
        return path;
    };
    // Both slashes separate names. Leaving the folder comes before an empty name: "a\\..\x" has
    // both and gives LeavesFolder, as does a lone "\". A ".." is refused even where it would stay
    // inside, as in "data\..", while "..x" and "a.." are ordinary names. A colon anywhere counts
    // as leaving. The limits are inclusive: 255 bytes for a name and 4095 for a path. The text
    // with a zero byte needs its explicit length, or the string would end after "a".
    const struct {
        std::string path;
        EntryPathFault fault;
    } cases[] = {
        {"game.exe", None}, {"data\\a.bin", None}, {"data\\..x\\a.bin", None}, {"a..\\b", None}, {"data/a.bin", None},
        {".hidden", None}, {"a.", None}, {"\xC3\xA9.txt", None}, {longest, None}, {"d\\" + longest, None},
        {pathOf(4095), None},
        {"..\\game.exe", LeavesFolder}, {"C:\\game.exe", LeavesFolder}, {"\\etc\\passwd", LeavesFolder},
        {"/etc/passwd", LeavesFolder}, {"data\\..\\..\\x", LeavesFolder}, {"data/../../x", LeavesFolder},
        {"data\\../x", LeavesFolder}, {"..", LeavesFolder}, {"data\\..", LeavesFolder}, {"a:b", LeavesFolder},
        {"a\\\\..\\x", LeavesFolder}, {"\\", LeavesFolder},
        {"", EmptyName}, {"data\\", EmptyName}, {"data/", EmptyName}, {"data\\\\x", EmptyName}, {"data//x", EmptyName},
        {".", DotName}, {"data\\.", DotName}, {".\\x", DotName}, {"data\\.\\x", DotName},
        {"a;b", ReservedCharacter}, {"data\\x;", ReservedCharacter}, {"a\tb", ReservedCharacter},
        {"a\nb", ReservedCharacter}, {std::string("a\0b", 3), ReservedCharacter}, {"\x1F", ReservedCharacter},
        {"a\x7F", ReservedCharacter},
        {longest + "n", NameTooLong}, {"d\\" + longest + "n\\x", NameTooLong},
        {pathOf(4096), PathTooLong},
    };
    // The path in the failure text is cut to 80 bytes because the length cases run to thousands.
    for (const auto& c : cases)
        EXPECT_EQ(CheckEntryPath(c.path), c.fault) << c.path.substr(0, 80);
}

TEST(Manifest, HashTextInEitherCase)
{
    Md5Digest lower{}, upper{};
    ASSERT_TRUE(HashFromText("0123456789abcdef0123456789abcdef", lower));
    ASSERT_TRUE(HashFromText("0123456789ABCDEF0123456789ABCDEF", upper));
    EXPECT_EQ(lower, upper);
    EXPECT_EQ(lower[0], 0x01);
    // Two digits make a byte, so digits 15 and 16, "ef", land in byte 7.
    EXPECT_EQ(lower[7], 0xef);
    Md5Digest ignored{};
    // Only the first 32 characters are read and what follows them is ignored. The rejected texts
    // below are one digit short, end in a non-digit, or begin with a blank.
    EXPECT_TRUE(HashFromText(std::string(Hash) + "trailing", ignored));
    EXPECT_FALSE(HashFromText("0123456789abcdef0123456789abcde", ignored));
    EXPECT_FALSE(HashFromText("0123456789abcdef0123456789abcdeg", ignored));
    EXPECT_FALSE(HashFromText(" 123456789abcdef0123456789abcdef", ignored));
}

// Wraps the children in a minimal list and takes the entries of one set. Taking starts at the
// sibling after the release element, as that one is not an entry. The document dies on return, so
// the result has to be File values that do not lean on its nodes.
std::vector<File> Entries(const std::string& children, int32_t entrySet)
{
    pugi::xml_document document;
    ParseManifest("<files><release timestamp=\"1\"/>" + children + "</files>", document, shown);
    return TakeEntries(document.document_element().first_child().next_sibling(), entrySet, shown);
}

std::string Entry(const std::string& name, const std::string& attributes)
{
    return "<" + name + " " + attributes + "/>";
}

// An entry is critical only if its element is named "critical" in exactly that case; the other
// spellings fall into the other set. "once" counts by being present, whatever its value, so
// once="0" sets it too.
TEST(Manifest, EntrySetsAndFlags)
{
    const std::string h = std::string(" hash=\"") + Hash + "\"";
    const std::string children = Entry("critical", "path=\"a\" size=\"1\"" + h) + Entry("Critical", "path=\"b\"" + h)
        + Entry("CRITICAL", "path=\"c\" once=\"0\"" + h) + Entry("file", "path=\"d\" once=\"\"" + h)
        + Entry("critical", "path=\"e\" once=\"\"" + h);
    const std::vector<File> critical = Entries(children, CriticalEntries);
    ASSERT_EQ(critical.size(), 2u);
    EXPECT_EQ(critical[0].path, u"a");
    EXPECT_EQ(critical[0].size, 1);
    EXPECT_FALSE(critical[0].once);
    EXPECT_TRUE(critical[1].once);
    const std::vector<File> other = Entries(children, OtherEntries);
    ASSERT_EQ(other.size(), 3u);
    EXPECT_EQ(other[0].path, u"b");
    EXPECT_FALSE(other[0].critical);
    EXPECT_TRUE(other[1].once);
    EXPECT_TRUE(other[2].once);
    // A set number that is neither of the two selects nothing, not everything.
    EXPECT_TRUE(Entries(children, 2).empty());
}

// An entry's pack is read all or nothing, strictly; a bad one never costs the entry itself.
TEST(Manifest, PackAttributesAreReadWholeOrNotAtAll)
{
    const std::string sha = "sha256=\"" + std::string(64, 'a') + "\" ";
    const std::string name = "pack=\"" + std::string(64, 'a') + "\" ";
    const std::string index = "packindexsha256=\"" + std::string(63, 'b') + "c\" ";
    const std::string lengths = "packsize=\"5000\" packindex=\"68\" ";
    const struct {
        std::string attributes;
        bool hasPack;
    } cases[] = {
        {sha + name + index + lengths, true},
        {sha + "pack=\"" + std::string(64, 'A') + "\" " + index + lengths, true},
        {sha + name + index + "packsize=\"68\" packindex=\"68\" ", true},
        {sha + name + index, false},
        {sha + name + lengths, false},
        {sha + index + lengths, false},
        {name + index + lengths, false},
        {"sha256=\"" + std::string(64, 'b') + "\" " + name + index + lengths, false},
        {sha + "pack=\"" + std::string(63, 'a') + "\" " + index + lengths, false},
        {sha + name + "packindexsha256=\"" + std::string(63, 'b') + "g\" " + lengths, false},
        {sha + name + index + "packsize=\"5000\" packindex=\"5001\" ", false},
        {sha + name + index + "packsize=\"0x10\" packindex=\"1\" ", false},
        {sha + name + index + "packsize=\" 5000\" packindex=\"68\" ", false},
        {sha + name + index + "packsize=\"+5000\" packindex=\"68\" ", false},
        {sha + name + index + "packsize=\"5000\" packindex=\"-68\" ", false},
        {sha + name + index + "packsize=\"18446744073709551616\" packindex=\"68\" ", false},
    };
    const std::string h = std::string(" hash=\"") + Hash + "\"";
    for (const auto& c : cases) {
        RecordingPresenter presenter;
        const std::vector<File> entries = Entries(Entry("critical", "path=\"a\" " + c.attributes + h), CriticalEntries);
        // Checked for the bad rows as well: the entry stays in the list and merely has no pack.
        ASSERT_EQ(entries.size(), 1u) << c.attributes;
        EXPECT_EQ(entries[0].pack != nullptr, c.hasPack) << c.attributes;
        EXPECT_TRUE(presenter.Messages().empty());
    }
    // Copied out because the vector is a temporary that is gone at the end of this statement.
    const File entry = Entries(Entry("critical", "path=\"a\" " + cases[0].attributes + h), CriticalEntries)[0];
    ASSERT_TRUE(entry.pack);
    EXPECT_EQ(entry.pack->name, entry.sha256);
    EXPECT_EQ(entry.pack->size, 5000u);
    EXPECT_EQ(entry.pack->indexBytes, 68u);
    // The index hash text ends in "b" and "c", which make byte 31.
    EXPECT_EQ(entry.pack->indexSha256[31], 0xbc);
    EXPECT_EQ(PackPath(*entry.pack), "packs/" + std::string(64, 'a'));
}

// "bytes" is well formed or absent: a malformed one reads like none, as a malformed "sha256"
// does, and no box is shown for either (older lists have neither).
TEST(Manifest, BytesAreDecimalDigitsWithin64Bits)
{
    const struct {
        const char* text; // nullptr: no attribute
        std::optional<uint64_t> bytes;
    } cases[] = {
        {nullptr, std::nullopt},
        {"0", 0},
        {"20000", 20000},
        {"007", 7},
        {"18446744073709551615", UINT64_MAX},
        {"18446744073709551616", std::nullopt},
        {"", std::nullopt},
        {"-1", std::nullopt},
        {"+1", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"0x10", std::nullopt},
        {"1e3", std::nullopt},
    };
    RecordingPresenter presenter;
    for (const auto& c : cases) {
        // A null text leaves the attribute out, while an empty one writes bytes="". The two reach
        // the reader differently and must both give no value.
        const std::string bytes = c.text ? std::string(" bytes=\"") + c.text + "\"" : "";
        const std::vector<File> list = Entries(Entry("critical", "path=\"a\" hash=\"" + std::string(Hash) + "\"" + bytes), CriticalEntries);
        ASSERT_EQ(list.size(), 1u) << (c.text ? c.text : "-");
        EXPECT_EQ(list[0].bytes, c.bytes) << (c.text ? c.text : "-");
        EXPECT_EQ(BytesFromText(c.text ? c.text : ""), c.bytes);
    }
    EXPECT_TRUE(presenter.Messages().empty());
}

// A path that would leave the folder is dropped without a box, but a bad hash is reported with the
// path as the list wrote it. Neither stops the reading, which "z" at the end proves.
TEST(Manifest, UnsafePathsAreSkippedSilentlyBadHashesReported)
{
    RecordingPresenter presenter;
    const std::string h = std::string(" hash=\"") + Hash + "\"";
    const std::vector<File> list = Entries(Entry("critical", "path=\"a\"" + h) + Entry("critical", "path=\"..\\x\"" + h)
            + Entry("critical", "path=\"data/../../x\"" + h) + Entry("critical", "path=\"bad\\hash\" hash=\"xyz\"")
            + Entry("critical", "path=\"z\"" + h),
        CriticalEntries);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].path, u"a");
    EXPECT_EQ(list[1].path, u"z");
    const auto messages = presenter.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].caption, "Error in XML file!");
    EXPECT_EQ(messages[0].text, "Invalid hash of bad\\hash");
}

// Entries no file could be written for: each is reported once, by its path, and skipped,
// whatever else is wrong with it.
TEST(Manifest, InvalidPathsAreReportedOnceAndSkipped)
{
    // The working directory must hold a real folder named "data", since the bare path "data" below
    // is invalid only because a folder already stands there.
    TempFolder dir;
    WriteTextFile(dir / "data/inside.txt", "a folder named by an entry");
    WorkingDirectory cwd(dir.Path());
    RecordingPresenter presenter;
    const std::string h = std::string(" hash=\"") + Hash + "\"";
    const std::string tooLong(256, 'n');
    // The order matters, as the messages are checked by index. The character references are
    // decoded by the parser, so the path that is checked, and later shown, holds a real tab or
    // bell.
    const std::vector<std::string> invalid = {
        "", ".", "data\\", "data\\\\x", "data\\.\\x", "a;b", "tab&#9;x", "bell&#7;", "data", tooLong, "x\\" + tooLong,
    };
    std::string children = Entry("critical", "path=\"first\"" + h);
    // The hash is bad as well, so a second box per entry would show up in the count of messages.
    for (const std::string& path : invalid)
        children += Entry("critical", "path=\"" + path + "\" hash=\"xyz\"");
    children += Entry("critical", "size=\"3\"" + h) + Entry("critical", "path=\"last\"" + h);
    // A file where another entry needs a folder, in either order.
    children += Entry("critical", "path=\"maps\"" + h) + Entry("critical", "path=\"maps\\a\\b\"" + h)
        + Entry("critical", "path=\"maps/a\"" + h);
    const std::vector<File> list = Entries(children, CriticalEntries);
    // Of the three "maps" entries only the deepest survives. "maps" and "maps/a" would each be a
    // file where "maps\a\b" needs a folder, and the mixed slashes show that both separators name
    // the same folder.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].path, u"first");
    EXPECT_EQ(list[1].path, u"last");
    EXPECT_EQ(list[2].path, u"maps\\a\\b");
    const auto messages = presenter.Messages();
    // One box for each of the 11 invalid paths, then one for the entry without a path, one for
    // "maps" and one for "maps/a": 14 in total.
    ASSERT_EQ(messages.size(), invalid.size() + 3);
    for (const auto& message : messages)
        EXPECT_EQ(message.caption, "Error in XML file!");
    EXPECT_EQ(messages[0].text, "Invalid path of ");
    EXPECT_EQ(messages[1].text, "Invalid path of .");
    EXPECT_EQ(messages[6].text, "Invalid path of tab\tx");
    EXPECT_EQ(messages[8].text, "Invalid path of data");
    EXPECT_EQ(messages[invalid.size()].text, "Invalid path of ") << "a missing path is an empty one";
    EXPECT_EQ(messages[invalid.size() + 1].text, "Invalid path of maps");
    EXPECT_EQ(messages[invalid.size() + 2].text, "Invalid path of maps/a");
}

// The two bytes C3 A9 are one character in UTF-8. Had a declared single-byte encoding been
// followed, the path would start with two characters instead.
TEST(Manifest, IsReadAsUtf8WhateverItsDeclarationSays)
{
    for (const char* encoding : {"ISO-8859-1", "windows-1252", "UTF-16", "latin1"}) {
        pugi::xml_document document;
        RecordingPresenter presenter;
        ParseManifest(std::string("<?xml version=\"1.0\" encoding=\"") + encoding
                + "\"?><files><release timestamp=\"1\"/><critical path=\"\xC3\xA9.txt\" hash=\"" + Hash + "\"/></files>",
            document, shown);
        const std::vector<File> list = TakeEntries(document.document_element().first_child().next_sibling(), CriticalEntries, shown);
        ASSERT_EQ(list.size(), 1u) << encoding;
        EXPECT_EQ(list[0].path, u"\u00e9.txt") << encoding;
        EXPECT_TRUE(presenter.Messages().empty());
    }
}

// After a failed parse there is no root element, so code that walks on from the document meets
// only null nodes.
TEST(Manifest, ParseErrorShowsTheParsersDescriptionAndLeavesTheDocumentEmpty)
{
    RecordingPresenter presenter;
    pugi::xml_document document;
    ParseManifest("<html><body>Not Found</html>", document, shown);
    EXPECT_FALSE(document.document_element());
    const auto messages = presenter.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].caption, "Error in XML file!");
    EXPECT_EQ(messages[0].text, "Start-end tags mismatch");
    EXPECT_EQ(messages[0].icon, MsgIcon::Error);
}

TEST(Manifest, BodyIsCutAtItsFirstZeroByte)
{
    RecordingPresenter presenter;
    pugi::xml_document document;
    // The length is given because the text runs past the zero byte: 39 characters of list, the
    // zero, then 8 of garbage. The open "<" at the end would be a parse error if it were read.
    ParseManifest(std::string("<files><release timestamp=\"2\"/></files>\0garbage<", 48), document, shown);
    EXPECT_TRUE(presenter.Messages().empty());
    EXPECT_STREQ(document.document_element().first_child().attribute("timestamp").value(), "2");
}

// What the run reads of a list: the release's timestamp, the self entry's path, the entries
// of one set and the messages shown, as one text.
std::string RunsView(const pugi::xml_document& document, const std::function<std::vector<File>(pugi::xml_node)>& take,
    const RecordingPresenter& presenter)
{
    std::ostringstream out;
    pugi::xml_node element = document.document_element().first_child();
    out << "release " << element.attribute("timestamp").value() << "\n";
    element = element.next_sibling();
    // The self element is optional. If present it comes right after the release and is stepped
    // over, so that taking starts at the first entry.
    if (std::strcmp(element.name(), "self") == 0) {
        out << "self " << element.attribute("path").value() << "\n";
        element = element.next_sibling();
    }
    // The entries are taken before the messages are read, because taking them is what shows the
    // boxes for bad entries.
    for (const File& e : take(element)) {
        out << Utf16ToUtf8(e.path) << " " << e.critical << e.once << " " << e.size << " " << int(e.hash[0]) << int(e.hash[15])
            << " " << (e.sha256 ? int((*e.sha256)[31]) : -1) << "\n";
    }
    for (const auto& message : presenter.Messages())
        out << "box " << message.caption << ": " << message.text << "\n";
    return out.str();
}

// The list read in slices gives the whole parse's entries and messages, whatever the list's
// shape: the plain one is cut, anything else (an error in a later slice included) falls back.
TEST(ManifestSlices, ReadLikeTheWholeDocument)
{
    TempFolder dir;
    WriteTextFile(dir / "data/inside.txt", "a folder named by an entry");
    WorkingDirectory cwd(dir.Path());
    const std::string h = std::string(" hash=\"") + Hash + "\"";
    std::string plain;
    // Entries 0, 3 and 6 are "file" and the other four "critical", so slices hold a mix of both
    // sets.
    for (int i = 0; i < 7; ++i)
        plain += "\r\n  " + Entry(i % 3 ? "critical" : "file", "path=\"d\\f" + std::to_string(i) + "\" size=\"" + std::to_string(i) + "\"" + h);
    // Entries that are hard to cut or to judge alone. The first path is in single quotes and
    // contains "> and references, reading q&A">x. The comment holds something that looks like an
    // entry. "m" and "m\n" clash although they belong to different sets, so a slice cannot settle
    // that by itself.
    const std::string odd = Entry("critical", "path='q&amp;&#x41;\">x' size=\"0x10\" once=\"\"" + h)
        + "<!-- a comment <critical path=\"no\"/> -->" + Entry("critical", "path=\"bad\" hash=\"xyz\"")
        + Entry("critical", "path=\"data\"" + h) + Entry("critical", "path=\"..\\x\"" + h)
        + Entry("critical", "path=\"m\"" + h) + Entry("Critical", "path=\"m\\n\"" + h)
        + Entry("critical", "path=\"s\" sha256=\"" + std::string(64, 'a') + "\"" + h);
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- x -->\n<files a=\"1\"><release timestamp=\"41D0\"/>";
    const std::string self = "<self path=\"updater\"" + h + "/>";
    const std::vector<std::string> bodies = {
        head + self + plain + odd + "\n</files>\n<!-- signature ed25519 AAAA -->\n",
        head + plain + odd + "</files>",
        head + self + plain + "</files>" + std::string(1, '\0') + "<garbage",
        head + self + plain + Entry("critical", "path=\"late\"" + h) + "</critical></files>",
        head + self + plain + "<critical path=\"c\"" + h + "></critical></files>",
        head + self + plain + "text<critical path=\"t\"" + h + "/></files>",
        head + self + plain + "<critical path=\"lt<\"" + h + "/></files>",
        head + self + plain + "<critical path=\"x\"" + h + "/><!-- open </files>",
        head + self + plain + "</file>",
        head + self + plain,
        head + self + "</files>",
        "\xEF\xBB\xBF" + head + self + plain + "</files>",
        "<files><release timestamp=\"1\"/>" + self + "<critical path=\"a\"" + h + "/><critical path=\"b\"" + h + "/></files>",
        "<files/>",
        "",
    };
    for (size_t b = 0; b < bodies.size(); ++b) {
        const std::string& body = bodies[b];
        // Bodies 0, 1, 2, 6 and 12 are cut. The rest give no slices and go through the whole
        // parse, including well-formed ones: an entry with a separate end tag (4), text between
        // entries (5), a leading byte order mark (11) and a list without entries (10).
        EXPECT_EQ(ManifestSlices(body, shown, 2).Slices() > 0, b <= 2 || b == 6 || b == 12) << b << ": " << body;
        for (const int32_t entrySet : {CriticalEntries, OtherEntries}) {
            // The inner block ends this presenter before the sliced reading creates its own, which
            // keeps the boxes of the two readings apart.
            std::string whole;
            {
                RecordingPresenter presenter;
                pugi::xml_document document;
                ParseManifest(body, document, shown);
                whole = RunsView(document, [&](pugi::xml_node e) { return TakeEntries(e, entrySet, shown); }, presenter);
            }
            // One entry per slice puts a cut between all neighbours, while 4096 is more than a
            // body here holds and leaves a single slice.
            for (const size_t perSlice : {1, 2, 4096}) {
                RecordingPresenter presenter;
                const ManifestSlices manifest(body, shown, perSlice);
                const std::string sliced = RunsView(manifest.Head(), [&](pugi::xml_node e) { return manifest.TakeEntries(e, entrySet); }, presenter);
                EXPECT_EQ(sliced, whole) << body << "\nset " << entrySet << ", " << perSlice << " per slice";
            }
        }
    }
}

// The limit is 8191 UTF-16 units. A text of exactly that length loses nothing but is warned about
// too, as a full buffer looks the same as a cut one; 8190 is the longest silent length.
TEST(Utf8Buffers, FromUtf8WarnsWhenTheBufferIsFullAndCuts)
{
    RecordingPresenter presenter;
    EXPECT_EQ(FromUtf8(std::string(8190, 'a'), shown).size(), 8190u);
    EXPECT_TRUE(presenter.Messages().empty());
    EXPECT_EQ(FromUtf8(std::string(8191, 'a'), shown).size(), 8191u);
    EXPECT_EQ(FromUtf8(std::string(9000, 'a'), shown).size(), 8191u);
    const auto messages = presenter.Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].caption, "Warning");
    EXPECT_EQ(messages[0].icon, MsgIcon::Warning);
    EXPECT_EQ(messages[0].text, "Too long: \"" + std::string(8191, 'a') + "\"");
    // A character outside the BMP is never split.
    std::string pairs;
    for (int i = 0; i < 4096; ++i)
        pairs += "\xF0\x9F\x98\x80";
    // 4096 characters of two units each make 8192. Stopping at 8191 would keep half a pair, so the
    // cut falls back to 8190.
    EXPECT_EQ(FromUtf8(pairs, shown).size(), 8190u);
}

// The limit here is 4095 bytes, again with a warning as soon as it is reached.
TEST(Utf8Buffers, ToUtf8CutsAtACharacterBoundary)
{
    RecordingPresenter presenter;
    EXPECT_EQ(ToUtf8(String(4094, u'a'), shown).size(), 4094u);
    EXPECT_TRUE(presenter.Messages().empty());
    EXPECT_EQ(ToUtf8(String(4095, u'a'), shown).size(), 4095u);
    // 3000 characters need 6000 bytes. 4095 is odd and would split one, so 2047 whole characters
    // remain.
    EXPECT_EQ(ToUtf8(String(3000, u'\u00e9'), shown).size(), 4094u); // two bytes each
    EXPECT_EQ(presenter.Messages().size(), 2u);
    EXPECT_EQ(ToUtf8(String(), shown), "");
    EXPECT_EQ(FromUtf8("", shown), u"");
}

// A path that fills the run's UTF-8 buffer is told once, where the list is read; planning
// the requests for it opens no box.
TEST(Utf8Buffers, APathThatFillsTheBufferIsToldWhereTheListIsRead)
{
    // 4095 bytes is the longest path the path rule accepts, so this entry is valid and still fills
    // the buffer.
    std::string path;
    while (path.size() < 4095)
        path += path.size() % 100 == 99 ? '\\' : 'p';
    pugi::xml_document document;
    pugi::xml_node element = document.append_child("critical");
    element.append_attribute("path") = path.c_str();
    element.append_attribute("hash") = std::string(32, '0').c_str();
    element.append_attribute("size") = "10";
    RecordingPresenter presenter;
    const std::optional<File> entry = ReadEntry(element, shown);
    ASSERT_TRUE(entry.has_value());
    ASSERT_EQ(presenter.Messages().size(), 1u);
    EXPECT_EQ(presenter.Messages()[0].text.rfind("Too long: ", 0), 0u);
    // The list is closed with the end marker, which adds no request of its own: one file, one
    // request.
    const std::vector<File> list{*entry, endMarker};
    EXPECT_EQ(PlanRequests(list).size(), 1u);
    EXPECT_EQ(presenter.Messages().size(), 1u) << "planning opens no box";
}

// Large means strictly above LargeFileSize: a file of exactly that size stays with the small ones
// and one byte more moves it up. The large files keep their relative order (12 MiB before 20 MiB,
// as listed) and are not sorted by size. For the small ones only their place behind the large ones
// is checked.
TEST(DownloadOrder, LargeFilesFirstInTheirOrderEndMarkerLast)
{
    constexpr int64_t MiB = 1048576;
    std::vector<File> list;
    for (int64_t size : {5 * MiB, 12 * MiB, 3 * MiB, 20 * MiB, LargeFileSize, LargeFileSize + 1})
        list.push_back(File(true, false, Utf8ToUtf16(std::to_string(size)), Md5Digest{}, size));
    list.push_back(endMarker);
    PutLargeFilesFirst(list);
    ASSERT_EQ(list.size(), 7u);
    EXPECT_EQ(list[0].size, 12 * MiB);
    EXPECT_EQ(list[1].size, 20 * MiB);
    EXPECT_EQ(list[2].size, LargeFileSize + 1);
    for (size_t i = 3; i < 6; ++i)
        EXPECT_LE(list[i].size, LargeFileSize);
    // The marker has to stay last, because it closes the list.
    EXPECT_TRUE(IsEndMarker(list[6]));
}

} // namespace
