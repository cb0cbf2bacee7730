#include "Units/engine/transfer/DownloadSink.h"

#include "Units/engine/transfer/DownloadFiles.h"
#include "Units/engine/transfer/KeptStream.h"
#include "Units/engine/transfer/RequestNames.h"
#include "Units/engine/transfer/Transfer.h"
#include "Units/engine/transfer/TransferPhase.h"

#include <cctype>
#include <cstddef>
#include <optional>
#include <string>

namespace {

// The value of a header line named name (any letter case), without its blanks; nullopt for
// a line of another header.
std::optional<std::string> HeaderValue(std::string_view line, std::string_view name)
{
    if (line.size() <= name.size() || line[name.size()] != ':')
        return std::nullopt;
    for (size_t i = 0; i < name.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(line[i])) != name[i])
            return std::nullopt;
    std::string_view value = line.substr(name.size() + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ' || value.back() == '\t'))
        value.remove_suffix(1);
    return std::string(value);
}

} // namespace

DownloadSink::DownloadSink(Transfer& transfer, const std::vector<File>& list, size_t last, Resume resume)
    : FTransfer(transfer), FList(list), FLast(last), FResume(resume)
{
}

DownloadSink::~DownloadSink()
{
    // The request ended in the middle of its entry, which neither came nor failed (the run
    // stops, the connection failed for good): its kept bytes are the next run's.
    if (FResume == Resume::Rest && FTransfer.OutputFile().Active() && FTransfer.CurrentIndex() <= FLast)
        FTransfer.OutputFile().Suspend();
}

void DownloadSink::Header(std::string_view line)
{
    // A new answer (a redirect's, an interim one's) brings validators of its own.
    if (line.starts_with("HTTP/")) {
        FEtag.clear();
        FDate.clear();
    } else if (const auto etag = HeaderValue(line, "etag")) {
        // A weak one says nothing of the bytes.
        FEtag = etag->starts_with("W/") ? std::string() : *etag;
    } else if (const auto date = HeaderValue(line, "last-modified")) {
        FDate = *date;
    }
}

void DownloadSink::Begin(int number, Request& request)
{
    Transfer& transfer = FTransfer;
    switch (FResume) {
    case Resume::Rest:
        request.range.clear();
        if (number == 0 && !transfer.OutputFile().Active() && KeepsItsStream(transfer.CurrentFile()))
            TakeUpEntry(transfer, transfer.CurrentFile());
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

bool DownloadSink::Starts(long status)
{
    Transfer& transfer = FTransfer;
    DownloadDecoder& decoder = transfer.OutputFile();
    const std::string validator = !FEtag.empty() ? "ETag " + FEtag : !FDate.empty() ? "Last-Modified " + FDate : std::string();
    // The rest of kept bytes must be of the same object: another one starts over, from its
    // first byte.
    if (status == 206 && decoder.Active() && !decoder.KeptValidator().empty() && decoder.KeptValidator() != validator) {
        transfer.Phase()->Dropped(decoder.StreamBytesIn());
        decoder.Abort();
        transfer.ThisAttempt().retry = true;
        return false;
    }
    if (!ResponseStarts(transfer, transfer.CurrentFile()))
        return false;
    // An object that begins now, whose server tells what it is, has its bytes kept as they
    // come; one that cannot be kept simply comes without.
    if (FResume == Resume::Rest && decoder.Active() && decoder.StreamBytesIn() == 0 && decoder.KeptValidator().empty() &&
        !validator.empty() && KeepsItsStream(transfer.CurrentFile()))
        decoder.KeepStream(transfer.CurrentFile(), validator);
    return true;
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
