/*
 * Adds up what the transfer phase will write and compares it with the free space, so that a run
 * short of room ends with a message before its first write.
 */
#include "Units/engine/run/DownloaderThreadSpace.h"

#include "Platform/FreeSpace.h"
#include "Units/engine/texts/AmountText.h"
#include "Units/engine/texts/FillText.h"
#include "Units/engine/texts/PlayerMessages.h"

#include <algorithm>
#include <limits>

uint64_t BytesToWrite(const std::vector<File>& list)
{
    uint64_t total = 0;
    // An entry with bytes 500 and size 200 counts 500, one without bytes counts 200, and a
    // negative size counts 0 instead of wrapping to a huge unsigned number.
    for (const File& entry : list)
        if (!IsEndMarker(entry))
            total += entry.bytes ? *entry.bytes : static_cast<uint64_t>(std::max<int64_t>(entry.size, 0));
    return total;
}

bool EnoughDiskSpace(RunReport& report, const std::vector<File>& list, FolderHandles& installation)
{
    const uint64_t needed = BytesToWrite(list);
    const uint64_t free = FreeSpace(installation);
    // The first comparison protects the unsigned subtraction, which would wrap when less is free
    // than needed. For 100 MiB to write, 164 MiB free is just enough.
    if (free >= needed && free - needed >= DiskSpaceMargin)
        return true;
    // The amounts as the download line shows them; the margin is the updater's own caution,
    // not part of the update.
    const auto amount = [](uint64_t bytes) { return SizeText(static_cast<int64_t>(std::min<uint64_t>(bytes, std::numeric_limits<int64_t>::max()))); };
    report.Tell({FillText(report.Str(MsgNotEnoughSpace), {amount(needed), amount(free)}), report.Caption(), MsgIcon::Error});
    report.SetStatus(MsgCouldNotUpdate);
    report.Publish();
    return false;
}
