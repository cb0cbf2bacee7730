#pragma once
// A request made again when it fails for a transient cause: a connection that cannot be
// made, is reset, cut or stalls, or an HTTP 5xx answer. Up to RetryCount retries per
// request, whatever an attempt achieved, after growing pauses; the status line says so.
#include "Platform/Text.h"

#include <curl/curl.h>

#include <chrono>
#include <functional>

class Transfer;

// Performs the request on handle until an attempt is complete(rc). prepare(number) sets up
// attempt `number` (0 first) after transfer.BeginAttempt. True when an attempt completed.
// False after a failure already shown by a callback (transfer.attempt.failed), an answer
// saying the batch endpoint is not there (transfer.attempt.notServed, shown nowhere), a stop
// request, or a failure that stays or cannot pass by waiting, which is shown here with its
// cause.
bool PerformRequest(Transfer& transfer, CURL* handle, const std::function<void(int number)>& prepare,
                    const std::function<bool(CURLcode rc)>& complete);

// Whether a request that failed with rc may succeed on a later attempt: the server or the
// line may answer then.
bool TransientCause(CURLcode rc);

// Waits `pause`, waking early for a stop request.
void PauseUnlessStopped(const Transfer& transfer, std::chrono::milliseconds pause);

// The status line's text while a request waits to be made again: attempt `number` of
// RetryCount is next.
String RetryText(const Transfer& transfer, int number);
