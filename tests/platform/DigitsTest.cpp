// The one reader of written numbers: the digits' value, where they end, and whether they fit.
#include "Platform/Digits.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace {

// Tables of texts and expected results for three ways of reading numbers. ReadDigits takes the
// digits at the start of a text and reports value, length and overflow; SaturatedInt64 joins such
// a run with a sign and clamps it; ParseDecimal accepts a whole text or gives nothing. The first
// two return a value even for input that does not fit, so there the overflow flag is what tells a
// clamped value from a real one.
TEST(Digits, ReadsTheDigitsAtTheStartAndSaysWhetherTheyFit)
{
    // Reading stops at the first character that is no digit in the base: "1f" gives 1 with length
    // 1 in base 10, but 31 with length 2 in base 16. Length 0 tells a text without digits from
    // "0", as both have value 0. After an overflow the value stays at UINT64_MAX while the length
    // goes on counting. Leading zeros count in the length but never cause an overflow.
    const struct {
        std::string_view text;
        unsigned base;
        uint64_t value;
        size_t length;
        bool overflow;
    } cases[] = {
        {"", 10, 0, 0, false},
        {"x1", 10, 0, 0, false},
        {"-1", 10, 0, 0, false},
        {"0", 10, 0, 1, false},
        {"007", 10, 7, 3, false},
        {"12abc", 10, 12, 2, false},
        {"12 3", 10, 12, 2, false},
        {"1f", 10, 1, 1, false},
        {"1fG", 16, 31, 2, false},
        {"aBcD", 16, 0xABCD, 4, false},
        {"18446744073709551615", 10, UINT64_MAX, 20, false},
        {"18446744073709551616", 10, UINT64_MAX, 20, true},
        {"99999999999999999999999x", 10, UINT64_MAX, 23, true},
        {"000000000000000000000018446744073709551615", 10, UINT64_MAX, 42, false},
        {"FFFFFFFFFFFFFFFF", 16, UINT64_MAX, 16, false},
        {"10000000000000000", 16, UINT64_MAX, 17, true},
    };
    for (const auto& c : cases) {
        const DigitRun run = ReadDigits(c.text, c.base);
        EXPECT_EQ(run.value, c.value) << '"' << c.text << "\" base " << c.base;
        EXPECT_EQ(run.length, c.length) << '"' << c.text << "\" base " << c.base;
        EXPECT_EQ(run.overflow, c.overflow) << '"' << c.text << "\" base " << c.base;
    }
}

TEST(Digits, ASignedValueIsHeldAtTheLimitsOf64Bits)
{
    // The range reaches one further below zero than above: 9223372036854775808 is clamped to
    // INT64_MAX with a plus but is exactly INT64_MIN with a minus. The rows of nines overflow
    // already in ReadDigits, and the sign alone then picks the limit.
    const struct {
        bool negative;
        std::string_view digits;
        int64_t expected;
    } cases[] = {
        {false, "0", 0},
        {true, "0", 0},
        {false, "9223372036854775807", INT64_MAX},
        {false, "9223372036854775808", INT64_MAX},
        {true, "9223372036854775807", -INT64_MAX},
        {true, "9223372036854775808", INT64_MIN},
        {true, "9223372036854775809", INT64_MIN},
        {false, "99999999999999999999", INT64_MAX},
        {true, "99999999999999999999", INT64_MIN},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SaturatedInt64(c.negative, ReadDigits(c.digits)), c.expected)
            << (c.negative ? "-" : "+") << c.digits;
}

TEST(Digits, AWholeDecimalNumberFitsItsTypeOrIsRefused)
{
    // A text must be an optional minus and at least one digit, with nothing before or after. The
    // unsigned type refuses the minus itself, so "-0" is 0 for the signed types and nothing for
    // uint32_t.
    const struct {
        std::string_view text;
        std::optional<int32_t> asInt32;
        std::optional<uint32_t> asUnsigned;
        std::optional<int64_t> asInt64;
    } cases[] = {
        {"0", 0, 0u, 0},
        {"-0", 0, std::nullopt, 0},
        {"42", 42, 42u, 42},
        {"0042", 42, 42u, 42},
        {"-42", -42, std::nullopt, -42},
        {"2147483647", INT32_MAX, 2147483647u, INT32_MAX},
        {"2147483648", std::nullopt, 2147483648u, 2147483648},
        {"-2147483648", INT32_MIN, std::nullopt, INT32_MIN},
        {"-2147483649", std::nullopt, std::nullopt, -2147483649},
        {"4294967295", std::nullopt, UINT32_MAX, 4294967295},
        {"4294967296", std::nullopt, std::nullopt, 4294967296},
        {"9223372036854775807", std::nullopt, std::nullopt, INT64_MAX},
        {"9223372036854775808", std::nullopt, std::nullopt, std::nullopt},
        {"-9223372036854775808", std::nullopt, std::nullopt, INT64_MIN},
        {"-9223372036854775809", std::nullopt, std::nullopt, std::nullopt},
        {"18446744073709551616", std::nullopt, std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt, std::nullopt},
        {"-", std::nullopt, std::nullopt, std::nullopt},
        {"+1", std::nullopt, std::nullopt, std::nullopt},
        {" 1", std::nullopt, std::nullopt, std::nullopt},
        {"1 ", std::nullopt, std::nullopt, std::nullopt},
        {"12abc", std::nullopt, std::nullopt, std::nullopt},
        {"0x10", std::nullopt, std::nullopt, std::nullopt},
        {"--1", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        // One text goes through all three types to show where each range ends: 4294967295 is too
        // large for int32_t but fits the other two. An empty optional never equals 0, so a refusal
        // cannot pass for a zero.
        EXPECT_EQ(ParseDecimal<int32_t>(c.text), c.asInt32) << '"' << c.text << '"';
        EXPECT_EQ(ParseDecimal<uint32_t>(c.text), c.asUnsigned) << '"' << c.text << '"';
        EXPECT_EQ(ParseDecimal<int64_t>(c.text), c.asInt64) << '"' << c.text << '"';
    }
}

} // namespace
