#pragma once
// Numbers written as digits, read with overflow detection. Each reader keeps its own syntax
// (blanks, a sign, a prefix, what may follow the digits) and its own answer to a number that
// does not fit; what they share is here: the digits' value and whether it fits.
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <type_traits>

// The run of digits at the start of a text, in base 10 or 16 (either case of a to f).
struct DigitRun {
    uint64_t value = 0; // the largest uint64_t when the digits overflow
    size_t length = 0; // the number of digits; 0 when the text does not start with one
    bool overflow = false; // the value does not fit in 64 bits
};
DigitRun ReadDigits(std::string_view text, unsigned base = 10);

// The digits' value with a sign, held at the lowest or highest int64_t when it does not fit.
int64_t SaturatedInt64(bool negative, const DigitRun& digits);

// A text that is one decimal number and nothing else: digits, after a '-' where T is signed
// (std::from_chars's syntax). Nothing for any other text and for a value outside T.
template <std::integral T>
std::optional<T> ParseDecimal(std::string_view text)
{
    const bool negative = std::is_signed_v<T> && text.starts_with('-');
    const std::string_view digitsText = text.substr(negative ? 1 : 0);
    const DigitRun digits = ReadDigits(digitsText);
    if (digits.length == 0 || digits.length != digitsText.size() || digits.overflow)
        return std::nullopt;
    // The lowest value of a signed type is one further from zero than the highest.
    const uint64_t limit = static_cast<uint64_t>(std::numeric_limits<T>::max()) + (negative ? 1 : 0);
    if (digits.value > limit)
        return std::nullopt;
    if constexpr (std::is_signed_v<T>)
        return static_cast<T>(SaturatedInt64(negative, digits));
    else
        return static_cast<T>(digits.value);
}
