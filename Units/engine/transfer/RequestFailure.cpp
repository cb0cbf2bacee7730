#include "Units/engine/transfer/RequestFailure.h"

#include "Units/engine/report/RunReport.h"
#include "Units/engine/texts/FillText.h"
#include "Units/engine/texts/PlayerMessages.h"
#include "Units/engine/transfer/Transfer.h"

namespace {

// Null for a status not listed; HttpStatusName then gives the bare number, as "418".
const char* StatusPhrase(long status)
{
    switch (status) {
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 410: return "Gone";
    case 416: return "Range Not Satisfiable";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return nullptr;
    }
}

// The player's words for a connection that failed with rc.
int32_t ConnectionReason(CURLcode rc)
{
    switch (rc) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
        return MsgServerUnreachable;
    case CURLE_OK: // the answer ended before it was complete
    case CURLE_PARTIAL_FILE:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return MsgConnectionLost;
    default:
        return MsgConnectionFailed;
    }
}

} // namespace

std::string HttpStatusName(long status)
{
    const char* phrase = StatusPhrase(status);
    return std::to_string(status) + (phrase ? std::string(" (") + phrase + ")" : std::string());
}

RequestFailure FailureOf(const Transfer& transfer, CURLcode rc)
{
    const RunReport& report = transfer.Report();
    const long status = transfer.ThisAttempt().httpStatus;
    if (status >= 400)
        return {FillText(report.Str(MsgServerAnswered), {Utf8ToUtf16(HttpStatusName(status))}), String()};
    std::string details;
    if (rc == CURLE_OK)
        details = "The server's answer ended before it was complete";
    else if (transfer.ThisAttempt().errorText[0] != '\0')
        details = transfer.ThisAttempt().errorText;
    else
        details = curl_easy_strerror(rc);
    if (rc != CURLE_OK)
        details += " (libcurl error " + std::to_string(rc) + ")";
    if (status != 0)
        details += "; HTTP status " + std::to_string(status);
    // A server that took the connection and sent nothing back did not answer: nothing was
    // interrupted.
    curl_off_t connected = 0;
    if (transfer.ThisAttempt().handle)
        curl_easy_getinfo(transfer.ThisAttempt().handle, CURLINFO_CONNECT_TIME_T, &connected);
    const bool silent = !transfer.ThisAttempt().answered && connected > 0 && (rc == CURLE_OPERATION_TIMEDOUT || rc == CURLE_GOT_NOTHING);
    return {report.Str(silent ? MsgServerSilent : ConnectionReason(rc)), Utf8ToUtf16(details)};
}
