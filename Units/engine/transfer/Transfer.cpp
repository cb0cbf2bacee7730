#include "Units/engine/transfer/Transfer.h"

#include "Platform/Counter.h"
#include "Platform/Exception.h"
#include "Units/engine/report/DownloadSettings.h"
#include "Units/engine/report/RunReport.h"
#include "Units/engine/texts/SpeedText.h"
#include "Units/engine/transfer/TransferPhase.h"

#include <cstdio>
#include <utility>

namespace {

// Called by libcurl at least once a second, also while nothing arrives: a run asked to
// stop ends its request here, a silent connection shows a speed of 0, and one silent for
// the whole stall time-out is given up (and retried).
int ProgressCallback(void* userdata, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto& transfer = *static_cast<Transfer*>(userdata);
    if (transfer.StopRequested())
        return 1;
    const int64_t silent = QueryCounter() - transfer.lastByteTime;
    if (transfer.phase) {
        // Transfers of a phase show the silence of all of them.
        if (transfer.phase->ShowSilence())
            transfer.report.Publish();
    } else if (!transfer.showingStall && silent > transfer.counterFrequency) {
        transfer.showingStall = true;
        transfer.report.Change([](ViewChanges& v) { v.speedText.Set(FormatSpeed(0)); });
        transfer.report.Publish();
    }
    const auto stallTimeout = transfer.settings.transferOptions.stallTimeout;
    if (silent > transfer.counterFrequency * stallTimeout.count()) {
        std::snprintf(transfer.attempt.errorText, sizeof transfer.attempt.errorText, "No data received for %lld seconds",
                      static_cast<long long>(stallTimeout.count()));
        transfer.attempt.stalled = true;
        return 1;
    }
    return 0;
}

} // namespace

Transfer::Transfer(RunReport& report, const DownloadSettings& settings, std::function<bool()> stopRequested,
                   TransferPhase* phase)
    : report(report), settings(settings), phase(phase), counterFrequency(CounterFrequency()),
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
    const TransferOptions& o = settings.transferOptions;
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(o.connectTimeout.count()));
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, o.lowSpeedFloor);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(o.lowSpeedTime.count()));
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, attempt.errorText);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, ProgressCallback);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, this);
}
