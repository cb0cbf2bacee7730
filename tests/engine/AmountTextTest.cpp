#include "Units/engine/texts/AmountText.h"

#include <gtest/gtest.h>

struct AmountCase {
    int64_t received;
    int64_t total;
    const char* text;
};

class AmountTextTest : public ::testing::TestWithParam<AmountCase> {};

TEST_P(AmountTextTest, Formats)
{
    EXPECT_EQ(Utf16ToUtf8(AmountText(GetParam().received, GetParam().total)), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Cases, AmountTextTest,
                         ::testing::Values(AmountCase{0, 300000000, "0 MB of 300 MB (0%)"},
                                           AmountCase{12345678, 300000000, "12 MB of 300 MB (4%)"},
                                           AmountCase{1000000000, 2500000000, "1000 MB of 2.5 GB (40%)"},
                                           AmountCase{1000000001, 2500000000, "1.0 GB of 2.5 GB (40%)"},
                                           AmountCase{1000000000, 1000000000, "1000 MB of 1000 MB (100%)"},
                                           AmountCase{999, 1000, "0 MB of 0 MB (99%)"},
                                           AmountCase{0, 0, "0 MB of 0 MB (100%)"}));

TEST(AmountOfBytes, FormatsOneAmountAsTheLineDoes)
{
    EXPECT_EQ(AmountOfBytes(12345678), u"12 MB");
    EXPECT_EQ(AmountOfBytes(1000000000), u"1000 MB");
    EXPECT_EQ(AmountOfBytes(2500000000), u"2.5 GB");
}
