#include "Units/engine/transfer/RequestAttempts.h"

#include "Platform/Counter.h"
#include "Platform/Dialogs.h"
#include "Platform/Strings.h"
#include "Units/engine/report/DownloadSettings.h"
#include "Units/engine/report/RunReport.h"
#include "Units/engine/texts/MessageTexts.h"
#include "Units/engine/transfer/Transfer.h"
#include "Units/engine/transfer/TransferPhase.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// How far the request has come: the entries it ended, and the bytes of its entry that the
// next attempt keeps.
struct Progress {
    std::ptrdiff_t entries = 0;
    int64_t keptBytes = 0;
    bool operator==(const Progress&) const = default;
};

Progress ProgressOf(const Transfer& transfer)
{
    Progress p;
    if (transfer.phase)
        p.entries = transfer.currentFile - transfer.firstFile;
    if (transfer.resumesEntry && transfer.outputFile.Active())
        p.keptBytes = transfer.outputFile.StreamBytesIn();
    return p;
}

// The entry at transfer.currentFile was given up: the request goes on with the next one.
void SkipEntry(Transfer& transfer)
{
    ++transfer.currentFile;
    while (transfer.currentFile->size == -1 && !transfer.currentFile->path.empty())
        ++transfer.currentFile;
}

// The entries left to this request (from transfer.currentFile to transfer.lastFile) fail:
// the page the server answered with stands where their stream should be, told as a stream
// that cannot be decoded would be (its text under "BZ_Error: -5", the decoder's word for
// data without the bzip2 signature; the status when the page is empty). The phase goes on
// with its other requests.
void EntriesFailed(Transfer& transfer)
{
    const std::string& page = transfer.attempt.declinedAnswer;
    MessageBox(page.empty() ? Utf8ToUtf16(HttpStatusName(transfer.attempt.httpStatus)) : Utf8ToUtf16(page),
               MsgTextBzError + Utf8ToUtf16(std::to_string(BZ_DATA_ERROR_MAGIC)), MsgIcon::None);
    for (auto entry = transfer.currentFile; entry <= transfer.lastFile && !entry->path.empty(); ++entry)
        if (entry->size != -1)
            transfer.phase->EntryFailed(*entry, transfer.failure, true);
    transfer.currentFile = transfer.lastFile + 1;
}

// Waits `pause` before the next attempt; the status line counts the seconds down (Tag
// -MsgRetrying, the seconds its value), then shows again what it showed before.
void CountDown(Transfer& transfer, std::chrono::milliseconds pause)
{
    const auto end = Clock::now() + pause;
    while (!transfer.StopRequested()) {
        const auto left = end - Clock::now();
        if (left <= Clock::duration::zero())
            break;
        const auto seconds = std::chrono::ceil<std::chrono::seconds>(left);
        transfer.report.Change([&](ViewChanges& v) {
            v.statusId.Set(-MsgRetrying);
            v.statusText.Set(RetryText(transfer, seconds.count()));
            v.speedText.Set(String());
        });
        transfer.report.Publish();
        PauseUnlessStopped(transfer, std::chrono::ceil<std::chrono::milliseconds>(left - (seconds - std::chrono::seconds(1))));
    }
    // A window going away is left alone.
    if (transfer.RunStopRequested())
        return;
    transfer.report.Change([](ViewChanges& v) { v.RestoreStatus(); });
    transfer.report.Publish();
}

} // namespace

bool TransientCause(CURLcode rc)
{
    switch (rc) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_HTTP2:
    case CURLE_PARTIAL_FILE:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_HTTP2_STREAM:
        return true;
    default:
        return false;
    }
}

bool TransientStatus(long status)
{
    return status >= 500 || status == 408 || status == 429;
}

std::chrono::milliseconds RetryPause(const TransferOptions& options, int retry)
{
    if (retry < RetryCount)
        return options.retryPauses[static_cast<size_t>(retry)];
    auto pause = options.retryPauses.back();
    for (int i = RetryCount - 1; i < retry && pause < options.longestRetryPause; ++i)
        pause *= 2;
    return std::min(pause, options.longestRetryPause);
}

void PauseUnlessStopped(const Transfer& transfer, std::chrono::milliseconds pause)
{
    const auto end = Clock::now() + pause;
    while (!transfer.StopRequested() && Clock::now() < end)
        std::this_thread::sleep_for(std::min<Clock::duration>(std::chrono::milliseconds(50), end - Clock::now()));
}

String RetryText(const Transfer& transfer, long long seconds)
{
    // As the window rebuilds it at a language switch.
    return FormatStr(transfer.report.Str(MsgRetrying), Utf8ToUtf16(std::to_string(seconds)));
}

bool PerformRequest(Transfer& transfer, CURL* handle, const std::function<void(int number)>& prepare,
                    const std::function<bool(CURLcode rc)>& complete)
{
    const TransferOptions& options = transfer.settings.transferOptions;
    // When the outage began (the start of the first attempt that failed since the request
    // last made progress), and how often the request was retried since.
    std::optional<Clock::time_point> outageStart;
    int retry = 0;
    transfer.failure = {};
    for (int number = 0;; ++number) {
        const auto started = Clock::now();
        transfer.BeginAttempt(number, handle);
        prepare(number);
        const Progress before = ProgressOf(transfer);
        const CURLcode rc = curl_easy_perform(handle);
        if (transfer.StopRequested() || transfer.attempt.failed || transfer.attempt.notServed)
            return false;
        if (transfer.attempt.entryFailed) {
            // The rest of the request is a new one: the entry's failure says nothing of the
            // connection.
            SkipEntry(transfer);
            if (complete(CURLE_OK))
                return true;
            number = -1;
            continue;
        }
        // A stalled attempt is ended by the progress callback, as a stop request would be.
        const CURLcode cause = transfer.attempt.stalled ? CURLE_OPERATION_TIMEDOUT : rc;
        if (complete(cause))
            return true;
        if (transfer.attempt.httpStatus == 0)
            curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &transfer.attempt.httpStatus);
        // An empty answer never reached the write callback, which looks for this too.
        if (transfer.attempt.EndpointMissing()) {
            transfer.attempt.notServed = true;
            return false;
        }
        const long status = transfer.attempt.httpStatus;
        const bool transient = status >= 400 ? TransientStatus(status) : cause == CURLE_OK || TransientCause(cause);
        // An attempt that came further ended an outage: a new one began with its last byte.
        if (!(ProgressOf(transfer) == before)) {
            const int64_t silentTicks = QueryCounter() - transfer.lastByteTime;
            outageStart = Clock::now() - std::chrono::microseconds(silentTicks * 1000000 / transfer.counterFrequency);
            retry = 0;
        }
        if (!outageStart)
            outageStart = started;
        const auto outage = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - *outageStart);
        if (!transient || outage >= options.retryFor) {
            transfer.failure = FailureOf(transfer, cause);
            // An answer refused for its status is the entries' own failure: the phase's
            // other requests go on. No answer at all ends the phase.
            if (status >= 400 && transfer.phase) {
                EntriesFailed(transfer);
                return true;
            }
            transfer.RequestFailed();
            return false;
        }
        CountDown(transfer, std::min(RetryPause(options, retry++), options.retryFor - outage));
        if (transfer.StopRequested())
            return false;
    }
}
