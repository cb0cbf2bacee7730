#include "Units/engine/texts/AmountText.h"

#include <gtest/gtest.h>

struct AmountCase {
    bool list; // the list's line, else the files'
    int64_t received;
    int64_t total;
    const char* text;
};

class AmountTextTest : public ::testing::TestWithParam<AmountCase> {};

TEST_P(AmountTextTest, Formats)
{
    const AmountCase& c = GetParam();
    EXPECT_EQ(Utf16ToUtf8(c.list ? ListAmountText(c.received, c.total) : AmountText(c.received, c.total)), c.text);
}

// The files: whole megabytes up to 1 000 000 000 bytes, gigabytes with one decimal above,
// each amount on its own, and the truncated percentage. The list: megabytes with one decimal.
INSTANTIATE_TEST_SUITE_P(Cases, AmountTextTest,
                         ::testing::Values(AmountCase{false, 0, 300000000, "0 MB of 300 MB (0%)"},
                                           AmountCase{false, 12345678, 300000000, "12 MB of 300 MB (4%)"},
                                           AmountCase{false, 12500001, 150000000, "13 MB of 150 MB (8%)"},
                                           AmountCase{false, 512000, 800000, "1 MB of 1 MB (64%)"},
                                           AmountCase{false, 1000000000, 2500000000, "1000 MB of 2.5 GB (40%)"},
                                           AmountCase{false, 1000000001, 2500000000, "1.0 GB of 2.5 GB (40%)"},
                                           AmountCase{false, 1000000000, 1000000000, "1000 MB of 1000 MB (100%)"},
                                           AmountCase{false, 1000000001, 1000000001, "1.0 GB of 1.0 GB (100%)"},
                                           AmountCase{false, 0, 0, "0 MB of 0 MB (100%)"},
                                           AmountCase{true, 0, 1200000, "0.0 MB of 1.2 MB"},
                                           AmountCase{true, 345678, 1234567, "0.3 MB of 1.2 MB"},
                                           AmountCase{true, 2500000000, 2500000000, "2500.0 MB of 2500.0 MB"}));

// Where no total is known (a list without its length), and in the project's own boxes.
TEST(SizeText, FormatsOneAmount)
{
    EXPECT_EQ(SizeText(512000), u"512 kB");
    EXPECT_EQ(SizeText(12345678), u"12.3 MB");
    EXPECT_EQ(SizeText(2500000000), u"2.5 GB");
}
