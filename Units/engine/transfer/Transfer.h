#pragma once
// One transfer: a libcurl handle of its own and the state of what it receives, from the
// entry being written to its decoder and output. A run makes one for the list and the
// self-update, and the transfer phase one per connection; what the transfers of a phase
// share (the byte counters, the speed, the message boxes) is their TransferPhase.
#include "Units/engine/manifest/FileRecord.h"
#include "Units/engine/transfer/CertificateAuthorities.h"
#include "Units/engine/transfer/DownloadDecoder.h"
#include "Units/engine/transfer/RequestFailure.h"

#include <curl/curl.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class RunReport;
class TransferPhase;
struct DownloadSettings;

struct EasyCleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlHandle = std::unique_ptr<CURL, EasyCleanup>;

class Transfer {
public:
    // report and settings belong to the run and outlive the transfer; stopRequested tells
    // whether the run was asked to stop. phase: the transfer phase this transfer belongs
    // to, if any (every transfer that receives entries has one). The handle may be missing
    // when libcurl cannot make one (see Handle).
    Transfer(RunReport& report, const DownloadSettings& settings, std::function<bool()> stopRequested = {},
             TransferPhase* phase = nullptr);
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    // The transfer's handle; null when it could not be made or has been freed.
    CURL* Handle() const { return FHandle.get(); }
    void FreeHandle() { FHandle.reset(); }
    // The options every request of the run carries (http and https only, verification, the
    // proxy), on handle. Throws Exception when libcurl cannot be limited to those schemes.
    void SetCommonOptions(CURL* handle);
    // Whether the run was asked to stop (its window is going away).
    bool RunStopRequested() const { return FStopRequested && FStopRequested(); }
    const std::function<bool()>& RunStopFunction() const { return FStopRequested; }
    // Whether this transfer must end its request: the run is stopping, or another request
    // of its phase has failed.
    bool StopRequested() const;
    // A request of this transfer failed for good (its cause in Failure()): the phase's other
    // transfers stop, and the phase keeps the first cause.
    void RequestFailed();

    // What happened to one attempt of a request, as the callbacks saw it.
    struct Attempt {
        int number = 0;             // 0 for the first attempt of a request
        CURL* handle = nullptr;     // the handle performing it
        bool responseStarted = false;
        long httpStatus = 0;        // of the response being received; 0 before one
        bool declinedStatus = false; // an answer of status 400 or more: its body is not read
        bool stalled = false;       // no byte arrived for the stall time-out
        bool failed = false;        // an error already shown that ends the request
        bool entryFailed = false;   // the current entry was given up (the phase holds why)
        bool refused = false;       // the answer cannot be used: the request ends, not retried
        bool retry = false;         // the answer's bytes were damaged: made again, as after a cut
        bool outOfTime = false;     // the request's ride-out ended while the attempt was in flight
        bool answered = false;      // a header of an answer arrived
        int64_t bodyBytes = 0;      // of the answer's body, so far
        int64_t wireBytes = 0;      // of it on the wire, drawn from the run's speed limit
        int64_t rangeStart = 0;     // the entry's offset asked for with a range, or 0
        bool batch = false;         // a request of the batch endpoint
        bool notServed = false;     // the batch endpoint is not there (404 or 405)
        std::string declinedAnswer; // the first bytes of an answer declined for its status
        // Whether the answer says that the batch endpoint is not there.
        bool EndpointMissing() const { return batch && (httpStatus == 404 || httpStatus == 405); }
        char errorText[CURL_ERROR_SIZE] = {};
    };
    // The attempt under way (or the last one): Perform and the sinks tell each other on it
    // what became of it.
    Attempt& ThisAttempt() { return attempt; }
    const Attempt& ThisAttempt() const { return attempt; }

    // A request begins: its URL is the one in progress, and no failure is known yet.
    void BeginRequest(const std::string& url);
    // Starts attempt `number` of a request on handle.
    void BeginAttempt(int number, CURL* handle);
    // Bytes of a response have arrived: the connection is not silent.
    void BytesArrived();
    // Counter when the last bytes arrived.
    int64_t LastByteTime() const { return lastByteTime; }
    // Whether the speed line is to show the silence now: true once per silence.
    bool BeginShowingStall();
    // n bytes of a response have arrived: waits until the run's speed limit lets them
    // through (at once without one). False when the transfer must stop meanwhile. The wait
    // holds the connection's reading, so the server is held back too.
    bool KeepToRateLimit(size_t n);

    RunReport& Report() const { return report; }
    const DownloadSettings& Settings() const { return settings; }
    TransferPhase* Phase() const { return phase; }

    // Why the last request failed for good (empty while it has not, or when a box told it).
    const RequestFailure& Failure() const { return failure; }
    void SetFailure(RequestFailure cause) { failure = std::move(cause); }

    // The entries of a download list (closed by its end marker): the list this transfer's
    // requests receive, from its first entry on.
    void UseList(std::vector<File>& list) { firstFile = list.begin(); }
    // The next request receives the list's entries from index first to index last.
    void ReceiveEntries(size_t first, size_t last);
    // The entry whose data is being received, and its index in the list.
    File& CurrentFile() const { return *currentFile; }
    size_t CurrentIndex() const { return static_cast<size_t>(currentFile - firstFile); }
    // The index of the request's last entry.
    size_t LastIndex() const { return static_cast<size_t>(lastFile - firstFile); }
    // The list's entry at index i, and whether entry is the list's first.
    File& Entry(size_t i) const { return firstFile[static_cast<std::ptrdiff_t>(i)]; }
    bool IsFirstEntry(const File& entry) const { return &entry == &*firstFile; }
    // The current entry has ended (or was given up): the next one, past the folders after
    // it, is current. False when it is the end marker or beyond the request's last entry.
    bool NextEntry();
    // The request's entries that are left end at once: none is current any more.
    void EndEntries() { currentFile = lastFile + 1; }

    // The list's bytes as received so far.
    const std::string& ManifestBody() const { return manifestBody; }
    void AppendToManifest(std::string_view bytes) { manifestBody.append(bytes); }
    // Empties the list's bytes for an attempt that starts it over; its speed is sampled
    // from now on.
    void RestartManifest();
    // Hands the list's bytes over, leaving none here.
    std::string TakeManifestBody();
    // Counter at the start of the list's attempt.
    int64_t SampleTime() const { return sampleTime; }

    // The server's clock (its Date header) when it answered the last list request, in
    // seconds since 1970; 0 when it sent none.
    int64_t ServerDate() const { return serverDate; }
    void SetServerDate(int64_t seconds) { serverDate = seconds; }

    // The output of the entry being received, with its bzip2 stream and MD5 context.
    DownloadDecoder& OutputFile() { return outputFile; }
    const DownloadDecoder& OutputFile() const { return outputFile; }
    // Decodes the n bytes at data into the output (DownloadDecoder::Decode); the decoder's
    // result is kept as decodeStatus.
    DownloadDecoder::Outcome Decode(const char* data, size_t n, const DownloadDecoder::EntryEnd& atEnd,
                                    const DownloadDecoder::EntryCheck& check);
    // The last result of the decoder.
    int DecodeStatus() const { return decodeStatus; }

private:
    Attempt attempt;
    // Counter when the last bytes arrived; whether the speed line shows the silence.
    int64_t lastByteTime = 0;
    bool showingStall = false;

    RunReport& report;
    const DownloadSettings& settings;
    TransferPhase* const phase;

    // The entry whose data is being received, the first entry of the download list, and
    // the last entry of the request in progress (its stream ends the request's entries).
    std::vector<File>::iterator currentFile{};
    std::vector<File>::iterator firstFile{};
    std::vector<File>::iterator lastFile{};
    RequestFailure failure;
    // URL of the request in progress.
    std::string requestUrl;
    std::string manifestBody;
    int64_t serverDate = 0;
    // Counter at the start of the list's request (its ticks per second: CounterFrequency).
    int64_t sampleTime = 0;
    DownloadDecoder outputFile;
    int decodeStatus = 0;

    std::function<bool()> FStopRequested;
    CurlHandle FHandle;
    // Found once per transfer: a phase's requests all use the same.
    const CaLocations FCaLocations = SystemCaLocations();
};

// The manifest may not be larger than this.
constexpr int64_t ManifestLimit = 64 * 1024 * 1024;
