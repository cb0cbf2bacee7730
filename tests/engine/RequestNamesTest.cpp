/*
 * Checks how file names become download addresses and batch request bodies, and the bzip2 packing
 * used along the way. The parameterised cases compare both address forms of one path with literal
 * text. The batch test takes a body apart in reverse order, unescaping and then unpacking it, and
 * Bunzip2 calls libbz2 directly so that the way back does not depend on the code under test.
 */
#include "Units/engine/transfer/CompressString.h"
#include "Units/engine/transfer/RequestNames.h"

#include <gtest/gtest.h>

#include <bzlib.h>
#include <curl/curl.h>

namespace {

const std::string Base = "http://127.0.0.1:8080/game/";

std::string Bunzip2(const std::string& data)
{
    // libbz2 cannot grow this buffer: length goes in as its capacity, 1 MiB, and comes out as the
    // bytes written. Test data that unpacks to more fails the expectation.
    std::string out(1 << 20, '\0');
    unsigned int length = static_cast<unsigned int>(out.size());
    EXPECT_EQ(BZ2_bzBuffToBuffDecompress(out.data(), &length, const_cast<char*>(data.data()),
                                         static_cast<unsigned int>(data.size()), 0, 0),
              BZ_OK);
    out.resize(length);
    return out;
}

} // namespace

struct NameCase {
    std::string path;
    std::string single;
    std::string self;
};

class RequestNamesTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(RequestNamesTest, SingleAndSelfUrls)
{
    EXPECT_EQ(SingleFileUrl(Base, GetParam().path), Base + GetParam().single);
    EXPECT_EQ(SelfFileUrl(Base, GetParam().path), Base + GetParam().self);
}

// Backslashes become slashes, which the single form keeps and the self form escapes as %2F. A
// percent sign is escaped as well, so odd%2Fname gives odd%252Fname.
INSTANTIATE_TEST_SUITE_P(
    Paths, RequestNamesTest,
    ::testing::Values(NameCase{"game.bin", "game.bin.bz2", "game.bin.bz2"},
                      NameCase{"data\\maps\\a.bin", "data/maps/a.bin.bz2", "data%2Fmaps%2Fa.bin.bz2"},
                      NameCase{"my data\\\xC5\xBC\xC3\xB3\xC5\x82w.pak", "my%20data/%C5%BC%C3%B3%C5%82w.pak.bz2",
                               "my%20data%2F%C5%BC%C3%B3%C5%82w.pak.bz2"},
                      NameCase{"a-b_c~d.e+f&g=h%i", "a-b_c~d.e%2Bf%26g%3Dh%25i.bz2", "a-b_c~d.e%2Bf%26g%3Dh%25i.bz2"},
                      NameCase{"odd%2Fname", "odd%252Fname.bz2", "odd%252Fname.bz2"}));

TEST(BatchBodyTest, IsTheEscapedBzip2OfTheNames)
{
    const std::string names = "data\\a.bin.bz2;data\\b c.bin.bz2;top.txt.bz2";
    const std::string body = BatchBody(names);
    ASSERT_EQ(body.rfind("files=", 0), 0u);
    EXPECT_EQ(body.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~%", 6),
              std::string::npos);
    int length = 0;
    char* raw = curl_easy_unescape(nullptr, body.data() + 6, static_cast<int>(body.size() - 6), &length);
    ASSERT_NE(raw, nullptr);
    const std::string compressed(raw, static_cast<size_t>(length));
    curl_free(raw);
    EXPECT_EQ(compressed.rfind("BZh9", 0), 0u) << "block size 9";
    EXPECT_EQ(Bunzip2(compressed), names);
}

TEST(CompressStringTest, EmptyAndIncompressibleInput)
{
    EXPECT_EQ(Bunzip2(CompressString("", 0, 9, 0, 0)), "");
    // Noise like this hardly compresses, so its bzip2 form is longer than the input and an output
    // buffer of only the input's size would not hold it.
    std::string noise(300000, '\0');
    unsigned seed = 7;
    for (char& c : noise) {
        seed = seed * 1103515245 + 12345;
        c = static_cast<char>(seed >> 16);
    }
    EXPECT_EQ(Bunzip2(CompressString(noise.data(), static_cast<unsigned int>(noise.size()), 9, 0, 0)), noise);
}
