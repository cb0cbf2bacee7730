#include "Units/engine/run/DownloaderThreadManifest.h"

#include "Platform/Counter.h"
#include "Platform/Dialogs.h"
#include "Platform/Digits.h"
#include "Units/engine/report/RunReport.h"
#include "Units/engine/texts/AmountText.h"
#include "Units/engine/texts/SpeedText.h"
#include "Units/engine/transfer/RequestAttempts.h"
#include "Units/engine/transfer/Transfer.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

namespace {

// The signed decimal number after the line's first ":", blanks skipped.
int64_t ContentLength(std::string_view line)
{
    size_t i = line.find(':') + 1;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < line.size() && (line[i] == '+' || line[i] == '-'))
        negative = line[i++] == '-';
    return SaturatedInt64(negative, ReadDigits(line.substr(i)));
}

} // namespace

size_t HeaderCallback(char* line, size_t size, size_t count, void* userdata)
{
    auto& transfer = *static_cast<Transfer*>(userdata);
    const std::string_view text(line, size * count);
    // The length of an answer refused for its status is not the list's.
    long status = 0;
    curl_easy_getinfo(transfer.attempt.handle, CURLINFO_RESPONSE_CODE, &status);
    const auto isDate = [](std::string_view line) {
        return line.size() > 5 && std::equal(line.begin(), line.begin() + 5, "date:", [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == b;
        });
    };
    if (isDate(text)) {
        // The server's clock decides when a next release goes live, not the player's alone.
        const std::string date(text.substr(5));
        if (const time_t seconds = curl_getdate(date.c_str(), nullptr); seconds > 0)
            transfer.serverDate = static_cast<int64_t>(seconds);
    }
    if (status < 400 && text.find("Content-Length:") != std::string_view::npos) {
        const int64_t n = ContentLength(text);
        transfer.report.Change([&](ViewChanges& v) {
            v.filePosition.Set(0);
            v.fileMax.Set(n);
            v.totalPosition.Set(0);
            v.totalMax.Set(n);
        });
        transfer.report.Publish();
    }
    return size * count;
}

size_t ManifestWriteCallback(char* data, size_t size, size_t count, void* userdata)
{
    auto& transfer = *static_cast<Transfer*>(userdata);
    if (!transfer.KeepToRateLimit(size * count))
        return 0;
    transfer.BytesArrived();
    Transfer::Attempt& a = transfer.attempt;
    if (!a.responseStarted) {
        a.responseStarted = true;
        curl_easy_getinfo(a.handle, CURLINFO_RESPONSE_CODE, &a.httpStatus);
        // An answer of status 400 or more is no list: its status is the cause.
        if (a.httpStatus >= 400) {
            a.declinedStatus = true;
            return 0;
        }
        if (a.number > 0)
            transfer.report.SetStatus(MsgDownloadingList);
    }
    if (static_cast<int64_t>(transfer.manifestBody.size() + size * count) > ManifestLimit) {
        MessageBox(u"The update list is larger than 64 MiB.", transfer.report.Caption(), MsgIcon::Error);
        a.failed = true;
        return 0;
    }
    transfer.manifestBody.append(data, size * count);
    // The bars count the bytes on the wire, as the announced length does: a compressed list
    // is longer once decoded.
    curl_off_t onWire = 0;
    curl_easy_getinfo(a.handle, CURLINFO_SIZE_DOWNLOAD_T, &onWire);
    const auto received = static_cast<int64_t>(onWire);

    // Without an announced length only what came is known.
    const int64_t total = transfer.report.TotalBarMax();
    const String amount = total >= received && total > 0 ? ListAmountText(received, total) : SizeText(received);
    const double seconds = static_cast<double>(QueryCounter() - transfer.sampleTime) / static_cast<double>(transfer.counterFrequency);
    transfer.report.Change([&](ViewChanges& v) {
        v.downloadText.Set(amount);
        v.filePosition.Set(received);
        v.totalPosition.Set(received);
        v.speedText.Set(FormatSpeed(static_cast<double>(received) / seconds));
    });
    transfer.report.Publish();
    return size * count;
}

bool RequestManifest(Transfer& transfer, const std::string& name)
{
    CURL* handle = transfer.Handle();
    transfer.requestUrl = Utf16ToUtf8(transfer.settings.address) + name;
    const auto prepare = [&](int) {
        transfer.manifestBody.clear();
        transfer.sampleTime = QueryCounter();
        curl_easy_reset(handle);
        curl_easy_setopt(handle, CURLOPT_URL, transfer.requestUrl.c_str());
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, ManifestWriteCallback);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
        curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, HeaderCallback);
        curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
        // Every encoding this libcurl decodes is offered: the list is text, and shrinks.
        curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
        transfer.SetCommonOptions(handle);
    };
    transfer.report.Change([](ViewChanges& v) { v.speedText.Set(String()); });
    transfer.report.Publish();
    const bool done = PerformRequest(transfer, handle, prepare, [](CURLcode rc) { return rc == CURLE_OK; });
    curl_easy_reset(handle);
    return done;
}
