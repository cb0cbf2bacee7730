#include "Units/engine/check/CheckerOrder.h"

#include <algorithm>
#include <numeric>

bool ContentChecked(const File& e, bool hashAll)
{
    return !e.once && (hashAll || e.critical);
}

std::vector<size_t> CheckerOrder(const std::vector<File>& list, bool hashAll)
{
    std::vector<size_t> order(list.size());
    std::iota(order.begin(), order.end(), size_t{0});
    // The entry's size is its object's on the server: the file's own size is not known
    // without a look at the disk, and the object's follows it closely enough to balance.
    const auto rank = [&](size_t i) {
        const File& e = list[i];
        const int group = IsEndMarker(e) ? 2 : ContentChecked(e, hashAll) ? 0 : 1;
        return std::make_pair(group, group == 0 ? -e.size : int64_t{0});
    };
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return rank(a) < rank(b); });
    return order;
}
