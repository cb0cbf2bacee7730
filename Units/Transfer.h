#pragma once
// One transfer: a libcurl handle of its own and the state of what it receives, from the
// entry being written to the byte counters and the speed sample. A run makes one for its
// requests; nothing in it is shared, so several can exist side by side.
#include "Units/DownloadDecoder.h"
#include "Units/FileRecord.h"

#include <curl/curl.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class RunReport;
struct DownloadSettings;

struct EasyCleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlHandle = std::unique_ptr<CURL, EasyCleanup>;

class Transfer {
public:
    // report and settings belong to the run and outlive the transfer. The handle may be
    // missing when libcurl cannot make one (see Handle).
    Transfer(RunReport& report, const DownloadSettings& settings);
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    // The transfer's handle; null when it could not be made or has been freed.
    CURL* Handle() const { return FHandle.get(); }
    void FreeHandle() { FHandle.reset(); }
    // The options every request of the run carries, on handle (this transfer's or one
    // made for a single request).
    void SetCommonOptions(CURL* handle) const;

    RunReport& report;
    const DownloadSettings& settings;

    // The entry whose data is being received.
    std::vector<File>::iterator currentFile{};
    // URL of the request in progress; libcurl keeps only a pointer to it.
    std::string requestUrl;
    std::string manifestBody;
    // Compressed bytes received in this transfer phase, expected in it, and received at the
    // last speed sample.
    int64_t receivedBytes = 0;
    int64_t totalBytes = 0;
    int64_t sampleBytes = 0;
    // Counter at the start of a request or at the last speed sample; its ticks per second.
    int64_t sampleTime = 0;
    int64_t counterFrequency = 0;
    // The output of the entry being received, with its bzip2 stream and MD5 context.
    DownloadDecoder outputFile;
    int decodeStatus = 0;
    // An entry of this transfer phase ended with a digest other than its hash.
    bool digestMismatch = false;

private:
    CurlHandle FHandle;
};
