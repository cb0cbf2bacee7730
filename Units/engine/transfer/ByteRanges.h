#pragma once
// Byte ranges of an object on the server: which to ask for, and how a request names them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ByteRange {
    uint64_t first = 0;
    uint64_t length = 0;

    uint64_t End() const { return first + length; }
    bool operator==(const ByteRange&) const = default;
};

// The ranges in order of their first byte, empty ones dropped, and those that overlap or
// lie at most `gap` bytes apart joined into one: a few bytes more cost less than another
// part of the answer (each part repeats its headers, some 80 bytes).
std::vector<ByteRange> MergeRanges(std::vector<ByteRange> ranges, uint64_t gap);

// The ranges as libcurl's range option takes them ("0-99,200-299"), at most `perRequest`
// ranges in each, so that no request grows past what servers accept (nginx reads at most
// 8 KiB of headers by default; a range takes up to 41 characters).
std::vector<std::string> RangeLists(const std::vector<ByteRange>& ranges, size_t perRequest);
