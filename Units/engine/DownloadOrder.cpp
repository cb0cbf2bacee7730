/*
 * Partitions a download list in place: i0 counts the large entries already in front, and each
 * later one is swapped to that index.
 */
#include "Units/engine/DownloadOrder.h"

#include "Units/engine/DownloadSettings.h"

#include <utility>

void PutLargeFilesFirst(std::vector<File>& list)
{
    size_t i0 = 0;
    while (i0 < list.size() && list[i0].size > LargeFileSize)
        ++i0;
    for (size_t i = i0 + 1; i < list.size(); ++i) {
        if (list[i].size > LargeFileSize) {
            std::swap(list[i0], list[i]);
            ++i0;
        }
    }
}
