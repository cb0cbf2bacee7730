#include "Units/engine/transfer/Request.h"

#include "Platform/Counter.h"
#include "Platform/Strings.h"
#include "Units/engine/report/DownloadSettings.h"
#include "Units/engine/report/RunReport.h"
#include "Units/engine/texts/MessageTexts.h"
#include "Units/engine/texts/PlayerMessages.h"
#include "Units/engine/texts/SpeedText.h"
#include "Units/engine/transfer/RequestFailure.h"
#include "Units/engine/transfer/Transfer.h"
#include "Units/engine/transfer/TransferPhase.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>

namespace {

using std::chrono::milliseconds;

// Ticks of the run's counter, as milliseconds and back.
milliseconds Milliseconds(int64_t ticks)
{
    return milliseconds(ticks / (CounterFrequency() / 1000));
}

int64_t Ticks(milliseconds duration)
{
    return duration.count() * (CounterFrequency() / 1000);
}

// What libcurl's callbacks need of the request under way.
struct Call {
    Transfer& transfer;
    Request& request;
    // Counter value at which an attempt in flight ends (RetryPolicy::fromFirstAttempt); 0: none.
    int64_t deadline = 0;
};

// Whether a request that failed with rc may succeed on a later attempt: the server or the
// line may answer then.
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

// Whether an answer of this status may be different on a later attempt.
bool TransientStatus(long status)
{
    return status >= 500 || status == 408 || status == 429;
}

size_t HeaderLine(char* line, size_t size, size_t count, void* userdata)
{
    auto& call = *static_cast<Call*>(userdata);
    call.transfer.ThisAttempt().answered = true;
    call.request.sink->Header(std::string_view(line, size * count));
    return size * count;
}

// An attempt after a wait is under way: the status line says so until its answer comes
// (Tag MsgConnecting), and then shows again what it showed before the wait. A window going
// away is left alone.
void ShowConnecting(Transfer& transfer, bool connecting)
{
    if (transfer.RunStopRequested())
        return;
    transfer.Report().Change([&](ViewChanges& v) {
        if (connecting) {
            v.statusId.Set(MsgConnecting);
            v.statusText.Set(transfer.Report().Str(MsgConnecting));
            v.speedText.Set(String());
        } else {
            v.RestoreStatus();
        }
    });
    if (connecting)
        transfer.Report().Publish();
    else
        transfer.Report().TryPublish();
}

// Every byte of every answer passes here: the run's stop request and speed limit, the
// connection's liveliness, the answer's budget, then the sink.
size_t BodyBytes(char* data, size_t size, size_t count, void* userdata)
{
    auto& call = *static_cast<Call*>(userdata);
    Transfer& transfer = call.transfer;
    Transfer::Attempt& a = transfer.ThisAttempt();
    const size_t n = size * count;
    // The limit is the line's: it counts the bytes on the wire, as the low-speed floor does
    // (a compressed list arrives larger than it travels).
    curl_off_t onWire = 0;
    curl_easy_getinfo(a.handle, CURLINFO_SIZE_DOWNLOAD_T, &onWire);
    const int64_t wireBytes = std::max<int64_t>(static_cast<int64_t>(onWire) - a.wireBytes, 0);
    a.wireBytes = std::max<int64_t>(static_cast<int64_t>(onWire), a.wireBytes);
    if (transfer.StopRequested() || !transfer.KeepToRateLimit(static_cast<size_t>(wireBytes)))
        return 0;
    transfer.BytesArrived();
    a.bodyBytes += static_cast<int64_t>(n);
    if (call.request.byteBudget > 0 && a.bodyBytes > call.request.byteBudget) {
        std::snprintf(a.errorText, sizeof a.errorText, "The answer brought more than the %lld bytes it may",
                      static_cast<long long>(call.request.byteBudget));
        a.refused = true;
        return 0;
    }
    if (!a.responseStarted) {
        a.responseStarted = true;
        curl_easy_getinfo(a.handle, CURLINFO_RESPONSE_CODE, &a.httpStatus);
        if (!call.request.sink->Starts(a.httpStatus)) {
            // The page of an answer refused for its status: the box that tells it, once its
            // retries are spent, shows it.
            if (a.declinedStatus)
                a.declinedAnswer.assign(data, n);
            return 0;
        }
        if (a.number > 0 && call.request.policy.shown)
            ShowConnecting(transfer, false);
    }
    return call.request.sink->Write(std::string_view(data, n)) ? n : 0;
}

// Called by libcurl at least once a second, also while nothing arrives: a run asked to
// stop ends its request here, a silent connection shows a speed of 0, and one silent for
// the whole stall time-out is given up (and retried).
int AttemptProgress(void* userdata, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto& call = *static_cast<Call*>(userdata);
    Transfer& transfer = call.transfer;
    if (transfer.StopRequested())
        return 1;
    const int64_t now = QueryCounter();
    const int64_t silent = now - transfer.LastByteTime();
    if (call.request.policy.shown) {
        if (transfer.Phase()) {
            // Transfers of a phase show the silence of all of them.
            if (transfer.Phase()->ShowSilence())
                transfer.Report().Publish();
        } else if (silent > CounterFrequency() && transfer.BeginShowingStall()) {
            transfer.Report().Change([](ViewChanges& v) { v.speedText.Set(FormatSpeed(0)); });
            transfer.Report().Publish();
        }
    }
    if (call.deadline != 0 && !transfer.ThisAttempt().responseStarted && now >= call.deadline) {
        transfer.ThisAttempt().outOfTime = true;
        return 1;
    }
    const auto stallTimeout = transfer.Settings().transferOptions.stallTimeout;
    if (silent > CounterFrequency() * stallTimeout.count()) {
        std::snprintf(transfer.ThisAttempt().errorText, sizeof transfer.ThisAttempt().errorText, "No data received for %lld seconds",
                      static_cast<long long>(stallTimeout.count()));
        transfer.ThisAttempt().stalled = true;
        return 1;
    }
    return 0;
}

// The options of one attempt: the run's common ones, the request's, and the callbacks above.
void SetAttemptOptions(CURL* handle, Call& call)
{
    Transfer& transfer = call.transfer;
    const Request& request = call.request;
    const TransferOptions& o = transfer.Settings().transferOptions;
    curl_easy_reset(handle);
    transfer.SetCommonOptions(handle);
    curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
    if (request.post) {
        curl_easy_setopt(handle, CURLOPT_POST, 1L);
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.c_str());
    }
    if (!request.range.empty())
        curl_easy_setopt(handle, CURLOPT_RANGE, request.range.c_str());
    if (request.acceptEncoding)
        curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, HeaderLine);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &call);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, BodyBytes);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &call);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(o.connectTimeout.count()));
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, o.lowSpeedFloor);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(o.lowSpeedTime.count()));
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, transfer.ThisAttempt().errorText);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, AttemptProgress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &call);
}

// Whether an attempt came further: it ended a part, or kept enough of the one under way.
bool CameFurther(const RequestProgress& before, const RequestProgress& after)
{
    return after.parts > before.parts || (after.parts == before.parts && after.keptBytes >= before.keptBytes + MinimumProgress);
}

// The entries left to this request (from the transfer's current entry to its last) fail:
// the page the server answered with stands where their stream should be, told as a stream
// that cannot be decoded would be (its text under "BZ_Error: -5", the decoder's word for
// data without the bzip2 signature; the status when the page is empty). The phase goes on
// with its other requests.
void EntriesFailed(Transfer& transfer)
{
    const std::string& page = transfer.ThisAttempt().declinedAnswer;
    transfer.Report().Tell({page.empty() ? Utf8ToUtf16(HttpStatusName(transfer.ThisAttempt().httpStatus)) : Utf8ToUtf16(page),
                            MsgTextBzError + Utf8ToUtf16(std::to_string(BZ_DATA_ERROR_MAGIC)), MsgIcon::None});
    for (size_t i = transfer.CurrentIndex(); i <= transfer.LastIndex() && !transfer.Entry(i).path.empty(); ++i)
        if (transfer.Entry(i).size != -1)
            transfer.Phase()->EntryFailed(transfer.Entry(i), transfer.Failure(), true);
    transfer.EndEntries();
}

// Waits `pause`, waking early for a stop request.
void PauseUnlessStopped(const Transfer& transfer, milliseconds pause)
{
    const int64_t end = QueryCounter() + Ticks(pause);
    for (int64_t now = QueryCounter(); !transfer.StopRequested() && now < end; now = QueryCounter())
        std::this_thread::sleep_for(std::min(milliseconds(50), Milliseconds(end - now) + milliseconds(1)));
}

// Waits `pause` before the next attempt; the status line counts the seconds down (Tag
// -MsgRetrying, the seconds its value).
void CountDown(Transfer& transfer, milliseconds pause)
{
    const int64_t end = QueryCounter() + Ticks(pause);
    while (!transfer.StopRequested()) {
        const int64_t left = end - QueryCounter();
        if (left <= 0)
            break;
        const int64_t second = CounterFrequency();
        const int64_t seconds = (left + second - 1) / second;
        transfer.Report().Change([&](ViewChanges& v) {
            v.statusId.Set(-MsgRetrying);
            // As the window rebuilds it at a language switch.
            v.statusText.Set(FormatStr(transfer.Report().Str(MsgRetrying), Utf8ToUtf16(std::to_string(seconds))));
            v.speedText.Set(String());
        });
        transfer.Report().Publish();
        PauseUnlessStopped(transfer, Milliseconds(left - (seconds - 1) * second) + milliseconds(1));
    }
}

} // namespace

RetryPolicy RetryPolicy::Of(const TransferOptions& options)
{
    RetryPolicy policy;
    policy.rideOut = options.retryFor;
    return policy;
}

milliseconds RetryPause(const TransferOptions& options, int retry)
{
    if (retry < RetryCount)
        return options.retryPauses[static_cast<size_t>(retry)];
    auto pause = options.retryPauses.back();
    for (int i = RetryCount - 1; i < retry && pause < options.longestRetryPause; ++i)
        pause *= 2;
    return std::min(pause, options.longestRetryPause);
}

bool Perform(Transfer& transfer, Request& request)
{
    const TransferOptions& options = transfer.Settings().transferOptions;
    CURL* handle = transfer.Handle();
    RequestSink& sink = *request.sink;
    // The outage clock: when the outage began (the start of the first attempt that failed
    // since the request last came further), and how often the request was retried since.
    // A ride-out from the first attempt holds until an answer's first byte.
    std::optional<int64_t> outageStart;
    bool fromFirstAttempt = request.policy.fromFirstAttempt;
    milliseconds rideOut = request.policy.rideOut;
    if (fromFirstAttempt)
        outageStart = QueryCounter();
    int retry = 0;
    transfer.BeginRequest(request.url);
    for (int number = 0;; ++number) {
        const int64_t started = QueryCounter();
        transfer.BeginAttempt(number, handle);
        sink.Begin(number, request);
        Call call{transfer, request, fromFirstAttempt ? *outageStart + Ticks(rideOut) : 0};
        SetAttemptOptions(handle, call);
        if (number > 0 && request.policy.shown)
            ShowConnecting(transfer, true);
        const RequestProgress before = sink.Progress();
        const CURLcode rc = curl_easy_perform(handle);
        Transfer::Attempt& a = transfer.ThisAttempt();
        if (a.httpStatus == 0)
            curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &a.httpStatus);
        // An answer refused for its status often has no body: the sink hears of it all the same.
        if (!a.responseStarted && a.httpStatus >= 400 && !transfer.StopRequested()) {
            a.responseStarted = true;
            sink.Starts(a.httpStatus);
        }
        if (transfer.StopRequested() || a.failed || a.notServed || a.refused)
            return false;
        if (a.responseStarted && a.httpStatus < 400 && fromFirstAttempt) {
            fromFirstAttempt = false;
            rideOut = options.retryFor;
            outageStart.reset();
        }
        if (a.entryFailed) {
            // The rest of the request is a new one: the entry's failure says nothing of the
            // connection.
            transfer.NextEntry();
            if (sink.Complete(CURLE_OK))
                return true;
            number = -1;
            continue;
        }
        // A stalled attempt is ended by the progress callback, as a stop request would be.
        const CURLcode cause = a.stalled || a.outOfTime ? CURLE_OPERATION_TIMEDOUT : rc;
        if (sink.Complete(cause))
            return true;
        // An empty answer never reached the body's callback, which looks for this too.
        if (a.EndpointMissing()) {
            a.notServed = true;
            return false;
        }
        const long status = a.httpStatus;
        const bool transient = a.retry || (status >= 400 ? TransientStatus(status) : cause == CURLE_OK || TransientCause(cause));
        // An attempt that came further ended an outage: a new one began with its last byte.
        if (!fromFirstAttempt && CameFurther(before, sink.Progress())) {
            outageStart = transfer.LastByteTime();
            retry = 0;
        }
        if (!outageStart)
            outageStart = started;
        const milliseconds outage = Milliseconds(QueryCounter() - *outageStart);
        if (!transient || outage >= rideOut || a.outOfTime) {
            transfer.SetFailure(FailureOf(transfer, cause));
            // A server that answers, but never whole, leaves a caller with another way to
            // the bytes free to take it.
            if (request.hasOtherWay && a.responseStarted && status < 400) {
                a.refused = true;
                return false;
            }
            // An answer refused for its status is the entries' own failure: the phase's
            // other requests go on. No answer at all ends the phase.
            if (status >= 400 && request.statusFailsEntries && transfer.Phase()) {
                EntriesFailed(transfer);
                return true;
            }
            transfer.RequestFailed();
            return false;
        }
        const milliseconds pause = std::min(RetryPause(options, retry++), rideOut - outage);
        if (request.policy.shown)
            CountDown(transfer, pause);
        else
            PauseUnlessStopped(transfer, pause);
        if (transfer.StopRequested())
            return false;
    }
}
