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
        if (transfer.outputFile.Active() && transfer.outputFile.StreamBytesIn() > 0) {
            transfer.attempt.rangeStart = transfer.outputFile.StreamBytesIn();
            request.range = std::to_string(transfer.attempt.rangeStart) + "-";
        }
        break;
    case Resume::Names: {
        if (number > 0)
            DropPartialEntry(transfer);
        std::string names;
        for (auto i = static_cast<size_t>(transfer.currentFile - FList.begin()); i <= FLast; ++i)
            names += Utf16ToUtf8(FList[i].path) + ".bz2;";
        names.pop_back();
        request.post = true;
        request.body = BatchBody(names);
        transfer.attempt.batch = true;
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
    return ResponseStarts(FTransfer);
}

bool DownloadSink::Write(std::string_view bytes)
{
    return DownloadWriteCallback(bytes.data(), bytes.size(), FTransfer) == bytes.size();
}

bool DownloadSink::Complete(CURLcode)
{
    return EntriesComplete(FTransfer, FList, FLast);
}

RequestProgress DownloadSink::Progress() const
{
    RequestProgress p;
    p.parts = FTransfer.currentFile - FList.begin();
    if (FResume == Resume::Rest && FTransfer.outputFile.Active())
        p.keptBytes = FTransfer.outputFile.StreamBytesIn();
    return p;
}
