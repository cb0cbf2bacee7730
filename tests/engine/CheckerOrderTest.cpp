// The order in which the checkers take the entries: the ones whose content is read,
// largest first; then the others in list order; the end marker last.
#include "Units/engine/check/CheckerOrder.h"

#include <gtest/gtest.h>

namespace {

struct Entry {
    bool critical;
    bool once;
    int64_t size;
};

std::vector<File> List(const std::vector<Entry>& entries)
{
    std::vector<File> list;
    for (size_t i = 0; i < entries.size(); ++i)
        list.emplace_back(entries[i].critical, entries[i].once, u"f" + Utf8ToUtf16(std::to_string(i)), Md5Digest{}, entries[i].size);
    list.push_back(endMarker);
    return list;
}

TEST(CheckerOrder, ReadContentLargestFirstThenTheRestInListOrder)
{
    const struct {
        const char* name;
        std::vector<Entry> entries;
        bool hashAll;
        std::vector<size_t> order; // the end marker's index last
    } cases[] = {
        {"the largest files sorted last, as a publisher's list puts them",
            {{true, false, 5}, {true, false, 300}, {true, false, 20}, {true, false, 150000000}, {true, false, 160000000}}, false,
            {4, 3, 1, 2, 0, 5}},
        {"equal sizes keep their order", {{false, false, 7}, {false, false, 9}, {false, false, 7}}, true, {1, 0, 2, 3}},
        {"without hashAll only critical entries are read",
            {{false, false, 900}, {true, false, 5}, {false, false, 3}, {true, false, 700}}, false, {3, 1, 0, 2, 4}},
        {"with hashAll every entry but the once ones is read",
            {{false, false, 900}, {true, true, 800}, {true, false, 5}, {false, true, 1000}}, true, {0, 2, 1, 3, 4}},
        {"an empty list hands out the end marker", {}, true, {0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CheckerOrder(List(c.entries), c.hashAll), c.order);
    }
}

} // namespace
