// The checks of a signed release list: what its signature covers, its time and its product.
#include "Units/engine/manifest/ReleaseSignature.h"
#include "Units/engine/manifest/OpenSsl.h"
#include "Units/engine/manifest/ReleaseProduct.h"
#include "Units/engine/news/NewsSignature.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <bit>
#include <cmath>

namespace {

// Signs text with a key pair made for the test and feeds it, whole or altered, to the checks that
// decide whether a release list or news page is accepted. The fixture makes a fresh Ed25519 pair
// for each test that uses it; Signed() appends a signature comment, and the tests pass the result
// to SignedLength or SignedNewsPage with the public half. The checks of times, product names and
// Base64 need no key and run through tables of cases.
class ReleaseSignatureTest : public ::testing::Test {
protected:
    ReleaseSignatureTest()
    {
        // The length goes in as the room in the buffer, so publicKey must already have its full
        // size here; its member initializer sees to that before this body runs.
        size_t length = publicKey.size();
        EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char*>(publicKey.data()), &length);
    }

    // The signature covers exactly the bytes of the list and its comment follows them, so
    // substr(list.size()) of the result is the comment alone.
    std::string Signed(const std::string& list) const
    {
        OpenSslPtr<EVP_MD_CTX> context(EVP_MD_CTX_new());
        unsigned char signature[64];
        size_t length = sizeof signature;
        // Ed25519 does its own hashing: the digest argument must be null, and the data must be
        // signed in one EVP_DigestSign call, not in pieces.
        EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get());
        EVP_DigestSign(context.get(), signature, &length, reinterpret_cast<const unsigned char*>(list.data()), list.size());
        return list + SignatureComment(std::string_view(reinterpret_cast<const char*>(signature), length));
    }

    OpenSslPtr<EVP_PKEY> key{EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")};
    std::string publicKey = std::string(ReleaseKeySize, '\0');
};

} // namespace

TEST_F(ReleaseSignatureTest, TheLastCommentSignsEveryByteBeforeIt)
{
    const std::string list = "<files>\n  <release timestamp=\"1\" />\n</files>\n";
    const std::string signedList = Signed(list);
    // The result counts the signed bytes, without the comment. An ASSERT, because the refusals
    // below would prove nothing if the unaltered text were refused too.
    ASSERT_EQ(SignedLength(signedList, publicKey), list.size());

    // Each text differs from the accepted one in one respect. The 64 bytes of 'x' have the length
    // of a real Ed25519 signature, so length alone cannot refuse them; the verification has to.
    const struct {
        const char* name;
        std::string text;
    } refused[] = {
        {"no signature", list},
        {"something after the signature", signedList + "<!-- -->\n"},
        {"a second, unsigned copy after it", signedList + list},
        {"an unclosed comment", signedList.substr(0, signedList.size() - 5)},
        {"a blank inside the base64", signedList.substr(0, list.size() + 30) + " " + signedList.substr(list.size() + 30)},
        {"a list signed, then one more line", list + "<!-- x -->\n" + SignatureComment(std::string(64, 'x'))},
        {"an empty signature", list + SignatureComment("")},
    };
    for (const auto& c : refused)
        EXPECT_EQ(SignedLength(c.text, publicKey), std::nullopt) << c.name;
    EXPECT_EQ(SignedLength(signedList + " \r\n\t\n", publicKey), list.size()) << "blank space may follow";

    // While a studio moves to a new key, both sign the bytes before the first comment.
    const std::string other = SignatureComment(std::string(64, 'x'));
    // Either order of the two comments gives the same length, since a signature covers the bytes
    // before the first comment and not those before its own. One comment that verifies is enough;
    // two that don't are refused.
    EXPECT_EQ(SignedLength(signedList + other, publicKey), list.size());
    EXPECT_EQ(SignedLength(list + other + "\n" + signedList.substr(list.size()), publicKey), list.size());
    EXPECT_EQ(SignedLength(list + other + other, publicKey), std::nullopt);
    EXPECT_EQ(SignedLength(signedList, publicKey.substr(1)), std::nullopt) << "a key of the wrong size";
    EXPECT_EQ(SignedLength(signedList, std::string(ReleaseKeySize, '\0')), std::nullopt);
}

// Each signature comment costs a pass over the whole list: a list may end with a few, each
// once. One with more is refused before any is verified (the stop is asked before each
// verification, so it tells how many were made), however many it holds and wherever the
// genuine one stands among them.
TEST_F(ReleaseSignatureTest, AListWithMoreSignaturesThanAFewIsRefusedWithoutVerifyingThem)
{
    const std::string list = "<files>\n  <release timestamp=\"1\" />\n</files>\n";
    const std::string genuine = Signed(list).substr(list.size());
    // Writes the number over the first characters, keeping 64 bytes: 12 gives "12" and 62 times
    // 'x'. Were all fakes alike, they would be refused as repeats and the limit on their number
    // would go untested.
    const auto Fake = [](size_t i) {
        std::string bytes(64, 'x');
        bytes.replace(0, std::to_string(i).size(), std::to_string(i));
        return SignatureComment(bytes);
    };
    // The fakes after the genuine comment go on counting where those before it stopped, so no fake
    // occurs twice in one text. The repeats in the table are added by hand: WithFakes(0, 1)
    // already holds Fake(0).
    const auto WithFakes = [&](size_t before, size_t after) {
        std::string text = list;
        for (size_t i = 0; i < before; ++i)
            text += Fake(i);
        text += genuine;
        for (size_t i = 0; i < after; ++i)
            text += Fake(before + i);
        return text;
    };
    const struct {
        const char* name;
        std::string text;
        bool accepted;
        // An upper bound on the verifications. The values expect the last comment to be tried
        // first: a genuine one at the end is found with 1, one at the front may take them all, and
        // a refused list takes 0.
        size_t mostVerified;
    } cases[] = {
        {"the most comments, the genuine one first", WithFakes(0, MaxSignatureComments - 1), true, MaxSignatureComments},
        {"the most comments, the genuine one last", WithFakes(MaxSignatureComments - 1, 0), true, 1},
        {"one comment more", WithFakes(0, MaxSignatureComments), false, 0},
        {"10 000 comments, the genuine one first", WithFakes(0, 9999), false, 0},
        {"10 000 comments, the genuine one last", WithFakes(9999, 0), false, 0},
        {"a fake comment twice", WithFakes(0, 1) + Fake(0), false, 0},
        {"the genuine comment twice", WithFakes(0, 0) + genuine, false, 0},
    };
    for (const auto& c : cases) {
        size_t verified = 0;
        // Returning false lets the verification go on; the callback is there to count.
        const std::optional<size_t> length = SignedLength(c.text, publicKey, [&verified] {
            ++verified;
            return false;
        });
        EXPECT_EQ(length, c.accepted ? std::optional<size_t>(list.size()) : std::nullopt) << c.name;
        EXPECT_LE(verified, c.mostVerified) << c.name;
    }

    // A stop asked for ends the verification before the next comment.
    const std::string rotated = WithFakes(MaxSignatureComments - 1, 0);
    size_t asked = 0;
    // The genuine comment is last and the table above shows such a list accepted, so the empty
    // result comes from the stop alone.
    EXPECT_EQ(SignedLength(rotated, publicKey, [&asked] { return ++asked == 1; }), std::nullopt);
    EXPECT_EQ(asked, 1u);
}

// data.dat is writable by whoever can write the installation: a time in it past what the
// server's clock or the newest list verified allows would refuse every list as older.
TEST(StoredTime, ATimePastTheServersClockOrTheNewestListVerifiedIsNotTaken)
{
    // Times are kept as the bits of a double in an int64_t, while the server's clock is in whole
    // seconds. A plain 0 is also the bits of 0.0 and stands for no time.
    const auto Time = [](double seconds) { return std::bit_cast<int64_t>(seconds); };
    const int64_t now = 1'800'000'000;
    // The margin past the server's clock is a day, 86400 seconds: 86000 ahead is believed, 87000
    // is not. The newest verified list gives no margin: with it at now - 10, a stored now - 5 is
    // refused although the clock has passed it. A 0 in newestVerified or serverTime means that
    // bound is missing.
    const struct {
        const char* name;
        int64_t stored, newestVerified, serverTime;
        bool believed;
    } cases[] = {
        {"an hour ago", Time(now - 3600.0), 0, now, true},
        {"within a day of the server's clock", Time(now + 86000.0), 0, now, true},
        {"more than a day past it", Time(now + 87000.0), 0, now, false},
        {"the largest finite time", Time(1.7976931348623157e308), 0, now, false},
        {"without a Date, only the newest list verified bounds it", Time(1.7976931348623157e308), 0, 0, true},
        {"the newest list verified", Time(now - 10.0), Time(now - 10.0), now, true},
        {"past the newest list verified", Time(now - 5.0), Time(now - 10.0), now, false},
        {"past it, without a Date", Time(now - 5.0), Time(now - 10.0), 0, false},
        {"not a time (read as none)", Time(std::nan("")), Time(now - 10.0), now, true},
        {"no data.dat", 0, Time(now - 10.0), now, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StoredTimeBelievable(c.stored, c.newestVerified, c.serverTime), c.believed) << c.name;
}

TEST_F(ReleaseSignatureTest, ANewsPageIsShownOnlySignedAndItsPicturesOnlyListed)
{
    Sha256Digest banner{};
    banner.fill(0xAB);
    const std::string page = NewsPageWithPictures("<h1>Patch 2</h1><img src=\"pics/banner one.png\">",
        {{"pics/banner one.png", banner}, {"logo.jpg", Sha256Digest{}}});
    const std::string signedPage = Signed(page);

    const std::optional<std::string> shown = SignedNewsPage(signedPage, publicKey);
    // What comes back is the page without its signature comment. The ASSERT also guards the
    // dereferences of shown below.
    ASSERT_EQ(shown, page);
    EXPECT_EQ(ListedPictureSha256(*shown, "pics/banner one.png"), banner);
    // A digest of zeros is still a listed one, distinct from nullopt for a picture that isn't
    // listed. The next check shows that the beginning of a listed name doesn't match.
    EXPECT_EQ(ListedPictureSha256(*shown, "logo.jpg"), Sha256Digest{});
    EXPECT_EQ(ListedPictureSha256(*shown, "pics/banner"), std::nullopt);
    EXPECT_EQ(ListedPictureSha256(*shown, "other.png"), std::nullopt);
    EXPECT_EQ(SignedNewsPage(page, publicKey), std::nullopt) << "an unsigned page";
    // Text put before a signed page becomes part of the signed bytes, so the genuine signature no
    // longer fits.
    EXPECT_EQ(SignedNewsPage("<h1>Free gold</h1>" + signedPage, publicKey), std::nullopt);
}

TEST(ReleaseTime, OlderListsAndExpiredOnesAreRefused)
{
    const int64_t now = 1800000000;
    // Read as doubles, times ending in 10 and 11 differ by the smallest step, 2^-22 of a second
    // near 2^30. An equal time passes, so the same list can be taken again. The expiry must lie
    // after now: 1800000001 passes, 1800000000 has expired. Text that isn't plain digits or is too
    // large counts as expired, even where a looser reading would give a future time.
    const struct {
        int64_t manifestTime;
        int64_t storedTime;
        const char* expires; // nullptr: no attribute
        ListRefusal expected;
    } cases[] = {
        {0x41D0000000000010, 0x41D0000000000010, nullptr, ListRefusal::None},
        {0x41D0000000000010, 0x41D0000000000011, nullptr, ListRefusal::Older},
        {0x41D0000000000011, 0x41D0000000000010, nullptr, ListRefusal::None},
        {0x41D0000000000010, 0, "1800000001", ListRefusal::None},
        {0x41D0000000000010, 0, "1800000000", ListRefusal::Expired},
        {0x41D0000000000010, 0, "", ListRefusal::Expired},
        {0x41D0000000000010, 0, "+1900000000", ListRefusal::Expired},
        {0x41D0000000000010, 0, "1900000000.5", ListRefusal::Expired},
        {0x41D0000000000010, 0, "99999999999999999999", ListRefusal::Expired},
        {0x41D0000000000010, 0x41D0000000000011, "1900000000", ListRefusal::Older},
    };
    for (const auto& c : cases) {
        pugi::xml_document document;
        pugi::xml_node release = document.append_child("release");
        // Added only when the case has one, so that "" makes an attribute that is present but
        // empty, which is refused, unlike a missing one.
        if (c.expires)
            release.append_attribute("expires") = c.expires;
        EXPECT_EQ(CheckReleaseTime(release, c.manifestTime, c.storedTime, now), c.expected)
            << std::hex << c.manifestTime << " " << c.storedTime << " " << (c.expires ? c.expires : "-");
    }
    EXPECT_EQ(RefusalText(ListRefusal::Expired), u"The update list has expired.");
}

TEST(ReleaseProduct, NamesArePrintableWithoutQuotesOrAngleBracketsAndOfASaneLength)
{
    // The bytes C2 85 are valid UTF-8 but encode a control character; C3 before a 'v' is a cut
    // sequence, and FF occurs nowhere in UTF-8. The accepted accented name is split into two
    // literals because the 'd' after \xA9 would be read as another hex digit.
    const struct {
        std::string name;
        bool valid;
    } cases[] = {
        {"Tervala", true},
        {"Tervala: Winter & Spring (EU) 2", true},
        {"Tervala \xC3\xA9" "dition", true},
        {std::string(MaxProductNameLength, 'p'), true},
        {std::string(MaxProductNameLength + 1, 'p'), false},
        {"", false},
        {" Tervala", false},
        {"Tervala ", false},
        {"Ter\"vala", false},
        {"Ter'vala", false},
        {"Ter<vala", false},
        {"Ter>vala", false},
        {"Ter\nvala", false},
        {"Ter\tvala", false},
        {"Ter\x7Fvala", false},
        {"Ter\xC2\x85vala", false},
        {"Ter\xC3vala", false},
        {"Ter\xFFvala", false},
    };
    // ProductNameFault gives the reason as text, and an empty text means the name is valid.
    for (const auto& c : cases)
        EXPECT_EQ(ProductNameFault(c.name).empty(), c.valid) << c.name;
    EXPECT_EQ(ProductNameFault(""), "the product name is empty");
}

TEST(ReleaseProduct, AnUpdaterExpectingAProductTakesOnlyAListForIt)
{
    // The names must match byte for byte: another case or a trailing blank is refused. An updater
    // that expects a product refuses a list naming none, while one that expects nothing takes
    // either.
    const struct {
        const char* listed; // nullptr: no attribute
        const char* expected; // "": the updater expects none
        bool taken;
    } cases[] = {
        {nullptr, "", true},
        {"Tervala", "", true},
        {"Tervala", "Tervala", true},
        {"Other", "Tervala", false},
        {"tervala", "Tervala", false},
        {"Tervala ", "Tervala", false},
        {"", "Tervala", false},
        {nullptr, "Tervala", false},
    };
    for (const auto& c : cases) {
        pugi::xml_document document;
        pugi::xml_node release = document.append_child("release");
        if (c.listed)
            release.append_attribute("product") = c.listed;
        EXPECT_EQ(ForProduct(release, c.expected), c.taken) << (c.listed ? c.listed : "-") << " / " << c.expected;
    }
}

TEST(Base64, RoundTripsAndRefusesWhatIsNotBase64)
{
    // Lengths 0 to 3 cover each form of padding: "a" needs two '=', "ab" one, "abc" none. The \xFF
    // bytes would show a mistake in handling char values above 127.
    for (const std::string& bytes : {std::string(), std::string("a"), std::string("ab"), std::string("abc"), std::string(64, '\xFF')})
        EXPECT_EQ(Base64Decode(Base64Encode(bytes)), bytes);
    EXPECT_EQ(Base64Encode("abcd"), "YWJjZA==");
    // Blanks and line ends are refused, not skipped as some decoders do.
    EXPECT_EQ(Base64Decode("YW Jj"), std::nullopt);
    EXPECT_EQ(Base64Decode("YWJj\n"), std::nullopt);
    EXPECT_EQ(Base64Decode("Y*Jj"), std::nullopt);
}
