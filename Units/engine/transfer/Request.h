#pragma once
// One request of the run as a value, and the one function that performs it. Perform owns
// what every request needs, whatever it fetches: the run's stop request, its speed limit,
// the stall time-out and the low-speed floor, the bytes that arrive (the connection is not
// silent, the answer keeps to its budget), the outage clock with its retries and countdown,
// and taking up a cut answer where the sink keeps what came. What the bytes are is the
// sink's: the list's body, the entries' decoder, a pack's assembler, the news.
//
//   ListSink sink(transfer);
//   Request request{.url = base + "files.xml", .policy = RetryPolicy::Of(options), .sink = &sink};
//   if (!Perform(transfer, request)) ... transfer.Failure() says why (empty: told already)
#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

class Transfer;
struct TransferOptions;
struct Request;

// An attempt that kept less than this of a cut answer did not come further: a server that
// trickles a byte at a time must not keep the outage clock from running out.
constexpr int64_t MinimumProgress = 64 * 1024;

// How far a request has come: the parts it ended (entries, a pack's chunks) and the bytes of
// the part under way that the next attempt keeps.
struct RequestProgress {
    int64_t parts = 0;
    int64_t keptBytes = 0;
};

// How patient a request is. Every request of the run rides out an outage on one clock: its
// failed attempts and the pauses between them, since it last came further, for rideOut.
struct RetryPolicy {
    std::chrono::milliseconds rideOut{0};
    // The ride-out holds from the first attempt on and ends an attempt in flight too, until
    // the first byte of an answer arrives: the start-up list, whose run must end soon when
    // the server is down, so that the player can play.
    bool fromFirstAttempt = false;
    // Whether the status and speed lines tell this request's waits (the news is quiet).
    bool shown = true;

    // The run's own patience (TransferOptions::retryFor).
    static RetryPolicy Of(const TransferOptions& options);
};

// Where the answer of a request goes, attempt by attempt.
class RequestSink {
public:
    virtual ~RequestSink() = default;
    // Attempt `number` (0 first) begins: the sink says what to ask for this time (the rest of
    // a cut entry, the batch's names from the interrupted entry on...).
    virtual void Begin(int number, Request& request) = 0;
    // A header line of the answer (status line included).
    virtual void Header(std::string_view) {}
    // The first bytes of the answer's body arrive after its headers: false ends the attempt
    // (the sink has said why on transfer.ThisAttempt(): declined, refused, failed...).
    virtual bool Starts(long status) = 0;
    // Bytes of the body; false ends the attempt in the same way.
    virtual bool Write(std::string_view bytes) = 0;
    // Whether the request is done after an attempt ended with rc.
    virtual bool Complete(CURLcode rc) = 0;
    // How far the request has come.
    virtual RequestProgress Progress() const { return {}; }
};

struct Request {
    std::string url{};
    // POST fields; empty with post false: a GET.
    bool post = false;
    std::string body{};
    // The byte ranges asked for ("0-99,200-299"); empty: the whole object.
    std::string range{};
    // Every encoding libcurl decodes is offered (the list: text that shrinks).
    bool acceptEncoding = false;
    // The most bytes an answer's body may bring (0: no bound); beyond it the answer is
    // refused, as one that cannot be used.
    int64_t byteBudget = 0;
    // An answer refused for its status (400 or more, no outage) fails the request's entries
    // only, and the phase goes on; otherwise the request has failed.
    bool statusFailsEntries = false;
    // The caller has another way to the bytes (a pack's entry has its object): a ride-out
    // that ends while the server answers, but never whole, refuses the request instead of
    // failing the phase. An outage fails it all the same.
    bool hasOtherWay = false;
    RetryPolicy policy;
    RequestSink* sink = nullptr;
};

// Performs request on transfer's handle until an attempt completes it (sink->Complete).
// True when it is done: its entries installed or failed one by one (the phase holds why).
// False after a stop request, an answer the sink refused (ThisAttempt().refused), a
// failure a sink already told (ThisAttempt().failed), a batch endpoint that is not there
// (ThisAttempt().notServed), or a cause that stays or outlasted the ride-out, left in
// transfer.Failure() (the phase then fails).
bool Perform(Transfer& transfer, Request& request);

// The pause before retry `retry` (0 first) of an outage.
std::chrono::milliseconds RetryPause(const TransferOptions& options, int retry);
