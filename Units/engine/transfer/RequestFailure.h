#pragma once
// Why a request failed for good, told twice: in the player's words (a reason that fits
// into "Could not download the update: %s.") and in the libraries' (libcurl's text and
// code, for the box's details line).
#include "Platform/Text.h"

#include <curl/curl.h>

#include <string>

class Transfer;

struct RequestFailure {
    String reason;
    String details;
};

// "503 (Service Unavailable)"; the number alone for a status without a common name.
std::string HttpStatusName(long status);

// The failure of transfer's last attempt, which ended with rc (CURLE_OK for an answer that
// ended short, or one whose status refused it).
RequestFailure FailureOf(const Transfer& transfer, CURLcode rc);
