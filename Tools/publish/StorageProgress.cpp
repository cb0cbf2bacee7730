/*
 * Counts finished objects and bytes under one mutex and shows them as a status line, at limited
 * intervals while threads report and once more at the end.
 */
#include "StorageProgress.h"

#include "Platform/Counter.h"
#include "Platform/Terminal.h"
#include "Platform/Text.h"
#include "Units/engine/texts/AmountText.h"

#include <cstdio>

StorageProgress::StorageProgress(size_t objects, uint64_t bytes)
    : FObjects(objects), FBytes(bytes), FLastPrint(QueryCounter()), FTerminal(StandardOutputIsTerminal())
{
}

// Takes no lock itself: both callers already hold FMutex, and locking it again here would
// deadlock.
void StorageProgress::Print()
{
    const std::string done = Utf16ToUtf8(SizeText(static_cast<int64_t>(FBytesDone)));
    const std::string all = Utf16ToUtf8(SizeText(static_cast<int64_t>(FBytes)));
    // On a terminal the carriage return goes back over the old line and the escape sequence clears
    // what a longer one would leave behind.
    std::printf(FTerminal ? "\rpublish: uploaded %zu of %zu objects, %s of %s\033[K" : "publish: uploaded %zu of %zu objects, %s of %s\n",
        FObjectsDone, FObjects, done.c_str(), all.c_str());
    std::fflush(stdout);
    FPrinted = true;
}

void StorageProgress::Done(uint64_t bytes)
{
    const std::lock_guard lock(FMutex);
    ++FObjectsDone;
    FBytesDone += bytes;
    const int64_t now = QueryCounter();
    const int64_t every = FTerminal ? CounterFrequency() / 10 : 2 * CounterFrequency();
    // FLastPrint starts at construction, so an upload shorter than one interval prints from Finish
    // alone.
    if (now - FLastPrint >= every) {
        FLastPrint = now;
        Print();
    }
}

void StorageProgress::Finish()
{
    const std::lock_guard lock(FMutex);
    if (FObjects > 0)
        Print();
    if (FTerminal && FPrinted)
        std::printf("\n");
}
