#include "Units/engine/transfer/Transfer.h"

#include "Platform/Counter.h"
#include "Platform/Exception.h"
#include "Units/engine/report/DownloadSettings.h"
#include "Units/engine/report/RunReport.h"
#include "Units/engine/transfer/TransferPhase.h"

#include <utility>

Transfer::Transfer(RunReport& report, const DownloadSettings& settings, std::function<bool()> stopRequested,
                   TransferPhase* phase)
    : report(report), settings(settings), phase(phase),
      FStopRequested(std::move(stopRequested)), FHandle(curl_easy_init())
{
}

bool Transfer::StopRequested() const
{
    return RunStopRequested() || (phase && phase->Failed());
}

void Transfer::RequestFailed()
{
    if (phase)
        phase->Fail(failure);
}

void Transfer::BeginRequest(const std::string& url)
{
    requestUrl = url;
    failure = {};
}

void Transfer::BeginAttempt(int number, CURL* handle)
{
    attempt = Attempt{};
    attempt.number = number;
    attempt.handle = handle;
    BytesArrived();
}

void Transfer::BytesArrived()
{
    lastByteTime = QueryCounter();
    showingStall = false;
}

bool Transfer::BeginShowingStall()
{
    if (showingStall)
        return false;
    showingStall = true;
    return true;
}

void Transfer::ReceiveEntries(size_t first, size_t last)
{
    currentFile = firstFile + static_cast<std::ptrdiff_t>(first);
    lastFile = firstFile + static_cast<std::ptrdiff_t>(last);
}

bool Transfer::NextEntry()
{
    ++currentFile;
    while (currentFile->size == -1 && !currentFile->path.empty())
        ++currentFile;
    // The entries after the request's last belong to other requests, maybe under way.
    return !IsEndMarker(*currentFile) && currentFile <= lastFile;
}

void Transfer::RestartManifest()
{
    manifestBody.clear();
    sampleTime = QueryCounter();
}

std::string Transfer::TakeManifestBody()
{
    std::string body;
    body.swap(manifestBody);
    return body;
}

DownloadDecoder::Outcome Transfer::Decode(const char* data, size_t n, const DownloadDecoder::EntryEnd& atEnd,
                                          const DownloadDecoder::EntryCheck& check)
{
    const DownloadDecoder::Outcome outcome = outputFile.Decode(data, n, atEnd, check);
    decodeStatus = outputFile.Status();
    return outcome;
}

bool Transfer::KeepToRateLimit(size_t n)
{
    return !settings.rateLimit || settings.rateLimit->Draw(static_cast<int64_t>(n), [this] { return StopRequested(); });
}

void Transfer::SetCommonOptions(CURL* handle)
{
    if (settings.skipPeerVerification)
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 0L);
    if (settings.skipHostVerification)
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 0L);
    // The system's authorities wherever its distribution keeps them (an empty text: none).
    const auto location = [](const std::optional<std::string>& path) { return path->empty() ? nullptr : path->c_str(); };
    if (FCaLocations.file)
        curl_easy_setopt(handle, CURLOPT_CAINFO, location(FCaLocations.file));
    if (FCaLocations.folder)
        curl_easy_setopt(handle, CURLOPT_CAPATH, location(FCaLocations.folder));
    // Only the update server's own schemes: an address (or a libcurl default) naming
    // file:, ftp:, dict: or any other protocol would let a setting read local files or reach
    // other services. Redirects stay off (libcurl's default); their schemes are limited all
    // the same.
    if (curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https") != CURLE_OK
        || curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") != CURLE_OK)
        throw Exception("libcurl cannot be limited to http and https");
    // Without a proxy of its own, the run takes the environment's as libcurl reads it
    // (http_proxy, https_proxy, ALL_PROXY, no_proxy): nothing here may turn that off. One
    // given explicitly carries every request, whatever no_proxy says (libcurl would apply
    // it to any proxy; an empty list has no exception).
    if (!settings.proxy.empty()) {
        curl_easy_setopt(handle, CURLOPT_PROXY, settings.proxy.c_str());
        curl_easy_setopt(handle, CURLOPT_NOPROXY, "");
    }
}
