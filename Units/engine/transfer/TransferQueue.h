#pragma once
// The requests of one transfer phase, handed to its transfers in order, no more at a time
// than the connections the phase may hold.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

// One request of a download list: the entries from `first` to `last`, a single large
// entry's object or a batch through "download.php".
struct TransferRequest {
    size_t first = 0;
    size_t last = 0;
    bool single = false;
    bool bundle = false; // a range of a bundle (BundleRequest.h)
    bool deltas = false; // of a delta bundle (DeltaBundleRequest.h)
};

class TransferQueue {
public:
    TransferQueue(std::deque<TransferRequest> requests, unsigned connections);

    // The next request, once fewer than the allowed connections are under way (waits
    // until then); nothing when none is left or the queue was closed.
    std::optional<TransferRequest> Take();
    // A request that Take handed out has ended, whatever its outcome.
    void Finished();
    // The server asked for patience (503, 429): from now on one request at a time. Those
    // under way go on; no other starts until they have ended.
    void OneConnection();
    // No further request is handed out; every Take returns nothing.
    void Close();

private:
    std::mutex FMutex;
    std::condition_variable FChanged;
    std::deque<TransferRequest> FRequests;
    unsigned FConnections;
    unsigned FUnderWay = 0;
    bool FClosed = false;
};
