/*
 * Compares the text AmountText builds from a received and a total byte count with the exact line
 * expected, converted from UTF-16 to UTF-8 for the comparison. Each of the two amounts picks its
 * own unit, so one line can read "1000.0 MB of 2.5 GB". SizeText, which formats a single amount,
 * is held to the same units at the end.
 */
#include "Units/engine/texts/AmountText.h"

#include <gtest/gtest.h>

struct AmountCase {
    int64_t received;
    int64_t total;
    const char* text;
};

class AmountTextTest : public ::testing::TestWithParam<AmountCase> {};

// Amounts round to the nearest step but the percentage is cut: 999999 of 1000000 reads "1000 kB"
// and 99%. A total of 0 gives 100% instead of a division by zero.
TEST_P(AmountTextTest, Formats)
{
    EXPECT_EQ(Utf16ToUtf8(AmountText(GetParam().received, GetParam().total)), GetParam().text);
}

// Megabytes with one decimal, kilobytes below 1 MB, gigabytes above 1 000 000 000 bytes.
INSTANTIATE_TEST_SUITE_P(Cases, AmountTextTest,
                         ::testing::Values(AmountCase{0, 300000000, "0 kB of 300.0 MB (0%)"},
                                           AmountCase{12345678, 300000000, "12.3 MB of 300.0 MB (4%)"},
                                           AmountCase{12400000, 150000000, "12.4 MB of 150.0 MB (8%)"},
                                           AmountCase{512000, 800000, "512 kB of 800 kB (64%)"},
                                           AmountCase{999999, 1000000, "1000 kB of 1.0 MB (99%)"},
                                           AmountCase{1000000000, 2500000000, "1000.0 MB of 2.5 GB (40%)"},
                                           AmountCase{1000000001, 2500000000, "1.0 GB of 2.5 GB (40%)"},
                                           AmountCase{1000000000, 1000000000, "1000.0 MB of 1000.0 MB (100%)"},
                                           AmountCase{999, 1000, "1 kB of 1 kB (99%)"},
                                           AmountCase{0, 0, "0 kB of 0 kB (100%)"}));

TEST(SizeText, FormatsOneAmountAsTheLineDoes)
{
    EXPECT_EQ(SizeText(512000), u"512 kB");
    EXPECT_EQ(SizeText(12345678), u"12.3 MB");
    EXPECT_EQ(SizeText(2500000000), u"2.5 GB");
}
