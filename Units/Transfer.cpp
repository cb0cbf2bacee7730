/*
 * Gives a transfer its own libcurl handle and applies the run's verification switches to a handle;
 * when a switch is off, libcurl's default stays in force.
 */
#include "Units/Transfer.h"

#include "Platform/Counter.h"
#include "Units/DownloadSettings.h"

Transfer::Transfer(RunReport& report, const DownloadSettings& settings)
    : report(report), settings(settings), counterFrequency(CounterFrequency()), FHandle(curl_easy_init())
{
}

void Transfer::SetCommonOptions(CURL* handle) const
{
    if (settings.skipPeerVerification)
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 0L);
    if (settings.skipHostVerification)
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 0L);
}
