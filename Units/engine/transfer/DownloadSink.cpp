#include "Units/engine/transfer/DownloadSink.h"

#include "Units/engine/transfer/DownloadFiles.h"
#include "Units/engine/transfer/RequestNames.h"
#include "Units/engine/transfer/Transfer.h"

#include <string>

DownloadSink::DownloadSink(Transfer& transfer, const std::vector<File>& list, size_t last, Resume resume)
    : FTransfer(transfer), FList(list), FLast(last), FResume(resume)
{
}

void DownloadSink::Begin(int number, Request& request)
{
    Transfer& transfer = FTransfer;
    switch (FResume) {
    case Resume::Rest:
        request.range.clear();
        if (transfer.OutputFile().Active() && transfer.OutputFile().StreamBytesIn() > 0) {
            transfer.ThisAttempt().rangeStart = transfer.OutputFile().StreamBytesIn();
            request.range = std::to_string(transfer.ThisAttempt().rangeStart) + "-";
        }
        break;
    case Resume::Names: {
        if (number > 0)
            DropPartialEntry(transfer);
        std::string names;
        for (size_t i = transfer.CurrentIndex(); i <= FLast; ++i)
            names += Utf16ToUtf8(FList[i].path) + ".bz2;";
        names.pop_back();
        request.post = true;
        request.body = BatchBody(names);
        transfer.ThisAttempt().batch = true;
        break;
    }
    case Resume::Again:
        if (number > 0)
            DropPartialEntry(transfer);
        break;
    }
}

bool DownloadSink::Starts(long)
{
    return ResponseStarts(FTransfer, FTransfer.CurrentFile());
}

bool DownloadSink::Write(std::string_view bytes)
{
    return DownloadWriteCallback(bytes.data(), bytes.size(), FTransfer) == bytes.size();
}

bool DownloadSink::Complete(CURLcode)
{
    return EntriesComplete(FTransfer, FLast);
}

RequestProgress DownloadSink::Progress() const
{
    RequestProgress p;
    p.parts = static_cast<int64_t>(FTransfer.CurrentIndex());
    if (FResume == Resume::Rest && FTransfer.OutputFile().Active())
        p.keptBytes = FTransfer.OutputFile().StreamBytesIn();
    return p;
}
