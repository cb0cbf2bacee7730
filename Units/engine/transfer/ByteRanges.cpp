/*
 * Plans partial requests: nearby ranges are joined first, then written out in groups as text.
 */
#include "Units/engine/transfer/ByteRanges.h"

#include <algorithm>

std::vector<ByteRange> MergeRanges(std::vector<ByteRange> ranges, uint64_t gap)
{
    std::erase_if(ranges, [](const ByteRange& r) { return r.length == 0; });
    std::sort(ranges.begin(), ranges.end(), [](const ByteRange& a, const ByteRange& b) { return a.first < b.first; });
    std::vector<ByteRange> merged;
    for (const ByteRange& r : ranges) {
        // With gap 10, 0-99 and a range starting at 110 join, since 110 <= 100 + 10. The larger
        // end counts because a range may lie wholly inside the previous one.
        if (!merged.empty() && r.first <= merged.back().End() + gap) {
            ByteRange& last = merged.back();
            last.length = std::max(last.End(), r.End()) - last.first;
        } else {
            merged.push_back(r);
        }
    }
    return merged;
}

std::vector<std::string> RangeLists(const std::vector<ByteRange>& ranges, size_t perRequest)
{
    std::vector<std::string> lists;
    // A step of 0 would keep the loop from advancing.
    const size_t step = std::max<size_t>(perRequest, 1);
    for (size_t start = 0; start < ranges.size(); start += step) {
        std::string list;
        for (size_t i = start; i < std::min(ranges.size(), start + step); ++i) {
            if (!list.empty())
                list += ',';
            // The last byte is inclusive, so ranges must not be empty here.
            list += std::to_string(ranges[i].first) + '-' + std::to_string(ranges[i].End() - 1);
        }
        lists.push_back(std::move(list));
    }
    return lists;
}
