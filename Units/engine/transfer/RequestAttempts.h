#pragma once
// A request made again when it fails for a transient cause: a connection that cannot be
// made, is reset, cut or stalls, or an answer of status 5xx, 408 or 429. It rides out such
// an outage for TransferOptions::retryFor (its failed attempts and the pauses between them,
// counted since it last made progress), after growing pauses (1, 2, 4, 8, 15, 15... s); the
// status line counts the seconds down. An answer of status 400 or more never reaches the
// decoder: once the retries are spent, the entries it was for fail with that status.
#include "Platform/Text.h"

#include <curl/curl.h>

#include <chrono>
#include <functional>

class Transfer;
struct TransferOptions;

// Performs the request on handle until an attempt is complete(rc). prepare(number) sets up
// attempt `number` (0 first) after transfer.BeginAttempt. An entry given up by a callback
// (transfer.attempt.entryFailed) is skipped: the request goes on as a new one for the
// entries after it. True when the request is done: its entries are installed or failed one
// by one (the phase holds why). False after a failure already shown by a callback
// (transfer.attempt.failed), an answer saying the batch endpoint is not there
// (transfer.attempt.notServed, shown nowhere), a stop request, or a failure that stays or outlasted the
// outage allowed, whose cause is left in transfer.failure.
bool PerformRequest(Transfer& transfer, CURL* handle, const std::function<void(int number)>& prepare,
                    const std::function<bool(CURLcode rc)>& complete);

// Whether a request that failed with rc may succeed on a later attempt: the server or the
// line may answer then.
bool TransientCause(CURLcode rc);
// Whether an answer of this status may be different on a later attempt.
bool TransientStatus(long status);

// The pause before retry `retry` (0 first) of an outage.
std::chrono::milliseconds RetryPause(const TransferOptions& options, int retry);

// Waits `pause`, waking early for a stop request.
void PauseUnlessStopped(const Transfer& transfer, std::chrono::milliseconds pause);

// The status line's text while a request waits `seconds` to be made again.
String RetryText(const Transfer& transfer, long long seconds);
