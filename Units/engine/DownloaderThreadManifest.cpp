/*
 * Downloads files.xml into run.manifestBody over the shared TransferHandle. RequestManifest sets
 * the options and blocks in curl_easy_perform; meanwhile libcurl calls HeaderCallback, which sizes
 * the bars, and ManifestWriteCallback, which appends the body and publishes amount and speed. Both
 * run on the run's thread.
 */
#include "Units/engine/DownloaderThreadManifest.h"

#include "Platform/Counter.h"
#include "Units/engine/DownloaderThread.h"
#include "Units/engine/SpeedText.h"

#include <cstdio>
#include <string_view>

namespace {

// The signed decimal number after the line's first ":", blanks skipped.
int64_t ContentLength(std::string_view line)
{
    // The caller has already found "Content-Length:", so a colon exists. "Content-Length: 1234"
    // followed by CR LF gives 1234, as the scan stops at the first non-digit.
    size_t i = line.find(':') + 1;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < line.size() && (line[i] == '+' || line[i] == '-'))
        negative = line[i++] == '-';
    int64_t value = 0;
    for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
        // Tested before multiplying, so the value saturates and cannot overflow: after
        // 922337203685477580 a digit 7 still fits, while an 8 returns the limit.
        if (value > (INT64_MAX - (line[i] - '0')) / 10)
            return negative ? INT64_MIN : INT64_MAX;
        value = value * 10 + (line[i] - '0');
    }
    return negative ? -value : value;
}

void SetVerificationOptions(const TDownloaderThread& run)
{
    if (run.settings.skipPeerVerification)
        curl_easy_setopt(TransferHandle, CURLOPT_SSL_VERIFYPEER, 0L);
    if (run.settings.skipHostVerification)
        curl_easy_setopt(TransferHandle, CURLOPT_SSL_VERIFYHOST, 0L);
}

} // namespace

size_t HeaderCallback(char* line, size_t size, size_t count, void* userdata)
{
    auto& run = *static_cast<TDownloaderThread*>(userdata);
    const std::string_view text(line, size * count);
    if (text.find("Content-Length:") != std::string_view::npos) {
        const int64_t n = ContentLength(text);
        run.viewChanges.filePosition.Set(0);
        run.viewChanges.fileMax.Set(n);
        run.viewChanges.totalPosition.Set(0);
        run.viewChanges.totalMax.Set(n);
        run.Publish();
    }
    // libcurl ends the transfer unless the full count is returned.
    return size * count;
}

size_t ManifestWriteCallback(char* data, size_t size, size_t count, void* userdata)
{
    auto& run = *static_cast<TDownloaderThread*>(userdata);
    run.manifestBody.append(data, size * count);
    const auto received = static_cast<int64_t>(run.manifestBody.size());

    int64_t total = 0;
    // The maximum that HeaderCallback published is read back on the window thread, which owns the
    // bar; without a bar it stays 0. 1,500,000 of 3,000,000 bytes reads "1.5 MB of 3.0 MB".
    TThread::Synchronize([&] {
        if (run.settings.totalBar)
            total = run.settings.totalBar->Max();
    });
    char text[128];
    std::snprintf(text, sizeof text, "%.1lf MB of %.1f MB", received * 1e-6, total * 1e-6);
    run.viewChanges.downloadText.Set(Utf8ToUtf16(text));
    run.viewChanges.filePosition.Set(received);
    run.viewChanges.totalPosition.Set(received);

    // An average since the request began, because sampleTime is set just before curl_easy_perform
    // and not moved here.
    const double seconds = static_cast<double>(QueryCounter() - run.sampleTime) / static_cast<double>(run.counterFrequency);
    run.viewChanges.speedText.Set(FormatSpeed(static_cast<double>(received) / seconds));
    run.Publish();
    return size * count;
}

bool RequestManifest(TDownloaderThread& run)
{
    run.requestUrl = Utf16ToUtf8(run.settings.address) + "files.xml";
    run.manifestBody.clear();
    curl_easy_setopt(TransferHandle, CURLOPT_URL, run.requestUrl.c_str());
    curl_easy_setopt(TransferHandle, CURLOPT_WRITEFUNCTION, ManifestWriteCallback);
    curl_easy_setopt(TransferHandle, CURLOPT_WRITEDATA, &run);
    curl_easy_setopt(TransferHandle, CURLOPT_HEADERFUNCTION, HeaderCallback);
    curl_easy_setopt(TransferHandle, CURLOPT_HEADERDATA, &run);
    SetVerificationOptions(run);
    run.viewChanges.speedText.Set(String());
    run.Publish();
    run.sampleTime = QueryCounter();
    const CURLcode result = curl_easy_perform(TransferHandle);
    // Clears the callbacks and the pointer to run, so a later request on this handle sets its own;
    // open connections are kept for reuse.
    curl_easy_reset(TransferHandle);
    return result == CURLE_OK;
}
