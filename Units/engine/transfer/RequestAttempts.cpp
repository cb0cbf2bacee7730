#include "Units/engine/transfer/RequestAttempts.h"

#include "Platform/Counter.h"
#include "Units/engine/report/RunReport.h"
#include "Units/engine/transfer/Transfer.h"

#include <chrono>
#include <string>
#include <thread>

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

void PauseUnlessStopped(const Transfer& transfer, std::chrono::milliseconds pause)
{
    const auto end = std::chrono::steady_clock::now() + pause;
    while (!transfer.StopRequested() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(std::chrono::milliseconds(50), end - std::chrono::steady_clock::now()));
}

namespace {

// Why the request failed, in the words of libcurl and of the server.
std::string Cause(const Transfer& transfer, CURLcode rc)
{
    std::string text;
    if (rc == CURLE_OK)
        text = "The server's answer ended before it was complete";
    else if (transfer.attempt.errorText[0] != '\0')
        text = transfer.attempt.errorText;
    else
        text = curl_easy_strerror(rc);
    if (rc != CURLE_OK)
        text += " (libcurl error " + std::to_string(rc) + ")";
    if (transfer.attempt.httpStatus != 0)
        text += "; HTTP status " + std::to_string(transfer.attempt.httpStatus);
    return text;
}

} // namespace

String RetryText(const Transfer& transfer, int number)
{
    String text = transfer.report.Str(MsgRetrying);
    const size_t at = text.find(u"%d");
    if (at != String::npos)
        text.replace(at, 2, Utf8ToUtf16(std::to_string(number)));
    return text;
}

bool PerformRequest(Transfer& transfer, CURL* handle, const std::function<void(int number)>& prepare,
                    const std::function<bool(CURLcode rc)>& complete)
{
    for (int number = 0;; ++number) {
        transfer.BeginAttempt(number, handle);
        prepare(number);
        const CURLcode rc = curl_easy_perform(handle);
        if (transfer.StopRequested() || transfer.attempt.failed || transfer.attempt.notServed)
            return false;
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
        const bool transient = cause == CURLE_OK || transfer.attempt.declinedStatus || TransientCause(cause);
        if (!transient || number == RetryCount) {
            // The others of its phase stop before the box waits for the player.
            if (transfer.RequestFailed())
                transfer.ShowMessage(Utf8ToUtf16(Cause(transfer, cause)), u"Connection error", MsgIcon::Error);
            return false;
        }
        transfer.report.Change([&](ViewChanges& v) {
            v.statusText.Set(RetryText(transfer, number + 1));
            v.speedText.Set(String());
        });
        transfer.report.Publish();
        PauseUnlessStopped(transfer, transfer.settings.transferOptions.retryPauses[static_cast<size_t>(number)]);
        if (transfer.StopRequested())
            return false;
    }
}
